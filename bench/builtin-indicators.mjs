// The page's built-in indicators (create_indicator) in headless Chromium, through the page's inbound
// road (`command` events of JSON text, the queue, the handlers):
//  1. ten indicators on a 1,000,000-bar candle series: the time from their ten commands to an idle
//     queue and a painted frame, against the time the bars themselves took to load the same way;
//  2. ticks a second on a 100,000-bar chart (nine ticks replace the last bar, the tenth opens a new
//     one), without indicators and with five.
//
//   cd src-frontend && npm run build && cd .. && node bench/builtin-indicators.mjs [bars] [ticks]
//
// Prints figures and ratios; asserts nothing.
import { startHarness } from '../tests/page/harness.mjs';

const BARS = Number(process.argv[2] ?? 1_000_000);
const TICKS = Number(process.argv[3] ?? 20_000);
const TICK_BARS = 100_000;

const TEN = [
  ['sma', { period: 20 }],
  ['ema', { period: 50 }],
  ['wma', { period: 20 }],
  ['vwap', {}],
  ['bollinger', { period: 20, stddev: 2 }],
  ['rsi', { period: 14 }],
  ['macd', {}],
  ['stochastic', {}],
  ['atr', { period: 14 }],
  ['volume_sma', { period: 20 }],
];

/** In the page: emits `lines` as commands and answers the ms until the queue is idle and a frame has passed. */
function run(lines) {
  const q = window.__velmora.CommandQueue;
  return new Promise((resolve) => {
    const start = performance.now();
    for (const line of lines) window.__harness.emit('command', line);
    const check = () => {
      if (q.queue.length === 0 && !q.isProcessing) requestAnimationFrame(() => resolve(performance.now() - start));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

/** In the page: a columnar set_series_data of `n` candles with volumes, as JSON text. */
function barsLine({ id, n }) {
  const time = new Array(n);
  const open = new Array(n);
  const high = new Array(n);
  const low = new Array(n);
  const close = new Array(n);
  const volume = new Array(n);
  let price = 100;
  let seed = 7;
  for (let i = 0; i < n; i++) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    const o = price;
    price = Math.round(price * (1 + (seed / 2 ** 32 - 0.5) * 0.01) * 100) / 100;
    time[i] = 1_600_000_000 + i * 60;
    open[i] = o;
    high[i] = Math.max(o, price) + 0.05;
    low[i] = Math.min(o, price) - 0.05;
    close[i] = price;
    volume[i] = 100 + (seed % 1000);
  }
  window.__lastBar = { time: time[n - 1], close: price };
  return JSON.stringify({ action: 'set_series_data', chartId: 'chart-0', id, data: { time, open, high, low, close, volume } });
}

async function freshPage(h) {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  await p.page.evaluate(`window.__run = ${run.toString()}; window.__barsLine = ${barsLine.toString()};`);
  return p;
}

const create = (type, params, n = '') =>
  JSON.stringify({ action: 'create_indicator', chartId: 'chart-0', seriesId: 'main', indicator: `${type}${n}`, type, params });

/** Ticks a second: `count` ticks on series main, each tenth opening a new bar. */
function ticks(count) {
  const last = window.__lastBar;
  const lines = [];
  let time = last.time;
  let price = last.close;
  for (let i = 0; i < count; i++) {
    if (i % 10 === 9) time += 60;
    price = Math.round((price + (i % 7) * 0.01 - 0.03) * 100) / 100;
    const bar = { time, open: price, high: price + 0.1, low: price - 0.1, close: price };
    lines.push(JSON.stringify({ action: 'update_series_data', chartId: 'chart-0', id: 'main', data: bar }));
  }
  window.__lastBar = { time: time + 60, close: price };
  return window.__run(lines).then((ms) => (count / ms) * 1000);
}

const h = await startHarness();
try {
  console.log(`built-in indicators, Chromium ${h.browser.version()}`);
  {
    const p = await freshPage(h);
    const load = await p.page.evaluate(async (n) => {
      const series = JSON.stringify({ action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: {} });
      await window.__run([series]);
      return window.__run([window.__barsLine({ id: 'main', n })]);
    }, BARS);
    const ten = await p.page.evaluate(
      (lines) => window.__run(lines),
      TEN.map(([type, params]) => create(type, params)),
    );
    const errors = p.invokes('page_log').filter((i) => i.args.level === 'ERROR');
    console.log(
      `  ${BARS} bars: load ${load.toFixed(0)} ms; ten indicators ${ten.toFixed(0)} ms = ${(ten / load).toFixed(2)}x the load`,
    );
    if (errors.length) console.log('  errors:', errors.map((e) => e.args.message).join('; '));
    await p.page.close();
  }
  {
    const p = await freshPage(h);
    await p.page.evaluate(async (n) => {
      const series = JSON.stringify({ action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: {} });
      await window.__run([series, window.__barsLine({ id: 'main', n })]);
    }, TICK_BARS);
    const install = `window.__ticks = ${ticks.toString()};`;
    await p.page.evaluate(install);
    await p.page.evaluate((n) => window.__ticks(n), Math.min(2000, TICKS)); // warm-up
    const without = await p.page.evaluate((n) => window.__ticks(n), TICKS);
    await p.page.evaluate(
      (lines) => window.__run(lines),
      TEN.slice(4, 9).map(([type, params]) => create(type, params)),
    );
    await p.page.evaluate((n) => window.__ticks(n), Math.min(2000, TICKS)); // warm-up
    const withFive = await p.page.evaluate((n) => window.__ticks(n), TICKS);
    console.log(
      `  ${TICK_BARS} bars, ${TICKS} ticks: ${without.toFixed(0)} ticks/s without indicators, ${withFive.toFixed(0)} with five = ${(withFive / without).toFixed(2)}x`,
    );
    await p.page.close();
  }
} finally {
  await h.close();
}
