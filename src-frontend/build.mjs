// Builds the files the native host embeds into dist/:
//   index.html, terminal.css (styles/*.css joined in name order), app.min.js (src/main.ts bundled
//   and minified as a classic script), lightweight-charts.js (the library's standalone build) and the
//   page's fonts (FONT_FILES: latin subsets in WOFF2, with their licences beside them). The build fails
//   when an import breaks the page's layers or closes a cycle (layers.mjs).
import { build } from 'esbuild';
import { mkdirSync, readdirSync, readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { layerProblems, pageImportGraph } from './layers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, 'dist');
const require = createRequire(import.meta.url);
mkdirSync(dist, { recursive: true });

// The script is bundled first and written last: a layer problem stops the build before any file of
// dist/ is touched, so the next build runs again instead of finding dist/ up to date.
const bundle = await build({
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
  metafile: true,
  write: false,
  absWorkingDir: here,
});
const layerFaults = layerProblems(pageImportGraph(join(here, 'src'), bundle.metafile, here));
if (layerFaults.length > 0) {
  console.error(`The page's layers are broken (see layers.mjs):\n  ${layerFaults.join('\n  ')}`);
  process.exit(1);
}

copyFileSync(join(here, 'index.html'), join(dist, 'index.html'));

// The fonts the style sheet's @font-face rules name, served from the program's own origin: the page
// makes no network request. Keep this list in step with cmake/Page.cmake and styles/05-fonts.css.
const FONT_PACKAGES = {
  inter: ['400', '500', '600', '700'],
  'jetbrains-mono': ['400', '600'],
};
for (const [family, weights] of Object.entries(FONT_PACKAGES)) {
  const dir = dirname(require.resolve(`@fontsource/${family}/package.json`));
  for (const weight of weights) {
    const file = `${family}-latin-${weight}-normal.woff2`;
    copyFileSync(join(dir, 'files', file), join(dist, file));
  }
  copyFileSync(join(dir, 'LICENSE'), join(dist, `${family}-LICENSE.txt`));
}

const styles = readdirSync(join(here, 'styles'))
  .filter((f) => f.endsWith('.css'))
  .sort();
writeFileSync(
  join(dist, 'terminal.css'),
  styles.map((f) => `/* ${f} */\n` + readFileSync(join(here, 'styles', f), 'utf8')).join('\n'),
);

const lwcDir = dirname(require.resolve('lightweight-charts/package.json'));
copyFileSync(join(lwcDir, 'dist', 'lightweight-charts.standalone.production.js'), join(dist, 'lightweight-charts.js'));

for (const file of bundle.outputFiles) writeFileSync(file.path, file.contents);
