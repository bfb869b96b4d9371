// Loads modules of the page (TypeScript under src-frontend/src) into node for unit tests that need no
// browser: esbuild bundles the modules with what they import into one ES module, which is imported from
// a temporary file. Modules loaded in one call share their imports (one `seriesMap`, one queue); two
// calls give two separate copies of the page's state, so load together what must share it.
//
//   import { load } from './load.mjs';
//   const { checkCommand, seriesMap } = await load('core/validate.ts', 'core/state.ts');
import { createRequire } from 'node:module';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const frontend = join(root, 'src-frontend');
const require = createRequire(join(frontend, 'package.json'));
const loaded = new Map();
let folder;

export function load(...modulePaths) {
  const key = modulePaths.join('+');
  if (!loaded.has(key)) loaded.set(key, bundle(modulePaths, key));
  return loaded.get(key);
}

async function bundle(modulePaths, key) {
  let esbuild;
  try {
    esbuild = require('esbuild');
  } catch {
    throw new Error('cannot run: esbuild is not installed in src-frontend (run scripts/install-deps.sh)');
  }
  const out = await esbuild.build({
    stdin: {
      contents: modulePaths.map((path) => `export * from ${JSON.stringify('./' + path)};`).join('\n'),
      resolveDir: join(frontend, 'src'),
      loader: 'ts',
    },
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node18',
    write: false,
    logLevel: 'warning',
  });
  if (!folder) {
    folder = mkdtempSync(join(tmpdir(), 'velmora-unit-'));
    process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  }
  const file = join(folder, `${loaded.size}-${key.replace(/[^\w.-]+/g, '_')}.mjs`);
  writeFileSync(file, out.outputFiles[0].text);
  return import(pathToFileURL(file).href);
}
