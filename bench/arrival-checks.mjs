// Cost of the page's arrival checks alone (src-frontend/src/core/validate.ts), run in node: a tick
// (update_series_data of one candle) and a set_series_data of 100000 candles. Prints figures.
//
//   node bench/arrival-checks.mjs
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'src-frontend', 'package.json'));
const esbuild = require('esbuild');

const entry = `
import { checkCommand, actionChecks } from './src/core/validate';
import { seriesMap } from './src/core/state';
seriesMap.set('main', { seriesType: () => 'Candlestick' });
const candle = (i) => ({ time: 1700000000 + 60 * i, open: 1, high: 2, low: 0.5, close: 1.5 });
const ticks = Array.from({ length: 1000 }, (_, i) => JSON.parse(JSON.stringify({ action: 'update_series_data', chartId: 'chart-0', id: 'main', data: candle(i) })));
const bulk = { action: 'set_series_data', id: 'main', data: Array.from({ length: 100000 }, (_, i) => candle(i)) };
const tick = actionChecks('update_series_data');
const whole = actionChecks('set_series_data');
for (let round = 1; round <= 3; round++) {
  let refused = 0;
  const t0 = performance.now();
  for (let r = 0; r < 1000; r++) for (const c of ticks) if (checkCommand(tick, c.action, c) !== undefined) refused++;
  const t1 = performance.now();
  for (let r = 0; r < 10; r++) if (checkCommand(whole, bulk.action, bulk) !== undefined) refused++;
  const t2 = performance.now();
  console.log('round ' + round + ': tick ' + (((t1 - t0) * 1000) / 1e6).toFixed(3) + ' us per command | set_series_data of 100000 candles ' + ((t2 - t1) / 10).toFixed(1) + ' ms' + (refused ? ' (' + refused + ' refused!)' : ''));
}
`;
const out = await esbuild.build({
  stdin: { contents: entry, resolveDir: join(root, 'src-frontend'), loader: 'js' },
  bundle: true,
  platform: 'node',
  format: 'esm',
  write: false,
  logLevel: 'warning',
});
console.log(`arrival checks, node ${process.version}`);
await import('data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64'));
