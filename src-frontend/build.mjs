// Builds the four files the native host embeds into dist/:
//   index.html, terminal.css (styles/*.css joined in name order), app.min.js (src/main.ts bundled
//   and minified as a classic script) and lightweight-charts.js (the library's standalone build).
import { build } from 'esbuild';
import { mkdirSync, readdirSync, readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, 'dist');
const require = createRequire(import.meta.url);
mkdirSync(dist, { recursive: true });

// Host of the public web-font service the page links to; a build-time setting.
const fontHost = process.env.VELMORA_FONT_HOST ?? 'fonts.googleapis.com';
const fontFileHost = process.env.VELMORA_FONT_FILE_HOST ?? 'fonts.gstatic.com';

const html = readFileSync(join(here, 'index.html'), 'utf8')
  .replaceAll('@FONT_HOST@', fontHost)
  .replaceAll('@FONT_FILE_HOST@', fontFileHost);
writeFileSync(join(dist, 'index.html'), html);

const styles = readdirSync(join(here, 'styles')).filter((f) => f.endsWith('.css')).sort();
writeFileSync(
  join(dist, 'terminal.css'),
  styles.map((f) => `/* ${f} */\n` + readFileSync(join(here, 'styles', f), 'utf8')).join('\n'),
);

const lwcDir = dirname(require.resolve('lightweight-charts/package.json'));
copyFileSync(join(lwcDir, 'dist', 'lightweight-charts.standalone.production.js'), join(dist, 'lightweight-charts.js'));

await build({
  entryPoints: [join(here, 'src', 'main.ts')],
  outfile: join(dist, 'app.min.js'),
  bundle: true,
  minify: true,
  format: 'iife',
  // WebKitGTK 2.4x (Debian 12) and current Chromium.
  target: ['safari16', 'chrome110'],
  sourcemap: false,
  legalComments: 'none',
  logLevel: 'warning',
});
