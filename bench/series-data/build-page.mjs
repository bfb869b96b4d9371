// Builds the bench page into the given directory: the shipped index.html, terminal.css and
// lightweight-charts.js from src-frontend/dist, and app.min.js = the application plus the driver.
//   node bench/series-data/build-page.mjs <out-dir>
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '..', '..', 'src-frontend');
const require = createRequire(join(frontend, 'package.json'));
const { build } = require('esbuild');

const out = resolve(process.argv[2] ?? join(here, '..', '..', 'build', 'bench-page'));
mkdirSync(out, { recursive: true });
for (const file of ['index.html', 'terminal.css', 'lightweight-charts.js']) {
  copyFileSync(join(frontend, 'dist', file), join(out, file));
}
await build({
  entryPoints: [join(here, 'entry.js')],
  outfile: join(out, 'app.min.js'),
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['safari16', 'chrome110'],
  legalComments: 'none',
  logLevel: 'warning',
});
console.log(`bench page built in ${out}`);
