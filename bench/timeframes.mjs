// Timeframes and history on demand in headless Chromium: the page (commands through the fake bridge as
// the host delivers them) against the bare chart library in the same browser. Prints:
//   - one `set_series_data` of N one-minute candles (columnar) to drawn, and `set_timeframe` to 1h (and
//     1D, and back to base) to drawn, with the switch's share of the load (target <= 0.25x)
//   - ticks per second at 1h over the N base bars, 10 per minute bar, whole history and last 150 bars
//     in view (target >= 20,000/s)
//   - `prepend_series_data` of P older candles onto the N-bar chart against one load of P candles into
//     a fresh chart (target <= 0.3x)
//   - the bare library: setData of the N bars, and of their 1h bars made in the page's script
//
//   node bench/timeframes.mjs [--bars N] [--prepend P] [--ticks T]
import { cpus, loadavg } from 'node:os';
import { startHarness } from '../tests/page/harness.mjs';
import { barePage, fmt, pageHelpers, velmoraPage, verdict } from './chromium-pages.mjs';

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const N = Number(option('--bars')) || 1_000_000;
const P = Number(option('--prepend')) || 100_000;
const TICKS = Number(option('--ticks')) || 20_000;

const HELPERS = pageHelpers(`
  function columnsOf(rows) {
    var c = { time: [], open: [], high: [], low: [], close: [] };
    for (var i = 0; i < rows.length; i++) { var r = rows[i]; c.time.push(r.time); c.open.push(r.open); c.high.push(r.high); c.low.push(r.low); c.close.push(r.close); }
    return c;
  }
  // Sends lines as the host does and resolves once the queue is idle and two frames passed (ms).
  function timed(lines) {
    var q = window.__velmora.CommandQueue;
    return new Promise(function (done) {
      var start = performance.now();
      for (var i = 0; i < lines.length; i++) window.__harness.emit('command', lines[i]);
      var wait = function () { if (q.isIdle()) frames(2).then(function () { done(performance.now() - start); }); else requestAnimationFrame(wait); };
      requestAnimationFrame(wait);
    });
  }
  function ticksOf(n, count, start) {
    var out = [];
    for (var k = 0; k < count; k++) out.push({ time: start + (n + Math.floor(k / 10)) * STEP, open: 100, high: 103, low: 97, close: 100 + Math.sin(k) * 2 });
    return out;
  }
`);

/** A page with the N candles that follow `skip` older ones of the walk loaded; the load's time. */
async function loaded(h, n, skip = 0) {
  const p = await velmoraPage(h, HELPERS);
  await p.send({ action: 'create_candlestick_series', id: 's0', options: {} });
  const ms = await p.page.evaluate(
    ({ n, skip }) => {
      const rows = history(n + skip).slice(skip);
      window.__older = skip > 0 ? columnsOf(history(skip)) : null;
      return timed([JSON.stringify({ action: 'set_series_data', id: 's0', data: columnsOf(rows) })]);
    },
    { n, skip },
  );
  return { p, ms };
}

const switchTo = (p, timeframe) =>
  p.page.evaluate((timeframe) => timed([JSON.stringify({ action: 'set_timeframe', timeframe })]), timeframe);

function ticks(p, n, view) {
  return p.page.evaluate(
    ({ n, view, count }) => {
      const chart = window.__velmora.charts.get('chart-0');
      const lines = ticksOf(n, count, T0).map((bar) => JSON.stringify({ action: 'update_series_data', id: 's0', data: bar }));
      const setup =
        view === 'last'
          ? { action: 'set_visible_range', data: { from: T0 + (n - 150 * 60) * STEP, to: T0 + (n - 1) * STEP } }
          : { action: 'fit_content' };
      return timed([JSON.stringify(setup)]).then(() => {
        let f = 0;
        const counting = () => {
          f++;
          if (!done) requestAnimationFrame(counting);
        };
        let done = false;
        requestAnimationFrame(counting);
        return timed(lines).then((ms) => {
          done = true;
          void chart;
          return { ms, frames: f };
        });
      });
    },
    { n, view, count: TICKS },
  );
}

async function bare(h, n) {
  const b = await barePage(h, HELPERS);
  const result = await b.page.evaluate((n) => {
    const rows = history(n);
    const chart = LightweightCharts.createChart(document.getElementById('c'), { autoSize: true });
    const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
    return frames(2).then(() => {
      let start = performance.now();
      series.setData(rows);
      chart.timeScale().fitContent();
      return frames(2).then(() => {
        const load = performance.now() - start;
        start = performance.now();
        const hours = [];
        for (const r of rows) {
          const t = r.time - (r.time % 3600);
          const last = hours[hours.length - 1];
          if (last && last.time === t) {
            last.high = Math.max(last.high, r.high);
            last.low = Math.min(last.low, r.low);
            last.close = r.close;
          } else hours.push({ time: t, open: r.open, high: r.high, low: r.low, close: r.close });
        }
        series.setData(hours);
        return frames(2).then(() => ({ load, hours: performance.now() - start }));
      });
    });
  }, n);
  await b.context.close();
  return result;
}

const h = await startHarness();
console.log(
  `timeframes bench: ${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}, ${new Date().toISOString()}`,
);
try {
  const { p, ms: load } = await loaded(h, N);
  console.log(`\n${fmt(N)} one-minute candles, set_series_data (columns) to drawn: ${fmt(load)} ms`);
  for (const tf of ['1h', '1D', 'base', '1h']) {
    const ms = await switchTo(p, tf);
    const bars = await p.page.evaluate(() => window.__velmora.seriesMap.get('s0').data().length);
    const ratio = ms / load;
    console.log(
      `  set_timeframe ${tf.padEnd(4)} ${fmt(ms).padStart(6)} ms (${ratio.toFixed(3)}x the load; library holds ${fmt(bars)} bars)` +
        (tf === '1h' ? `; target <= 0.25x: ${verdict(ratio <= 0.25, `${ratio.toFixed(2)}x`)}` : ''),
    );
  }
  for (const view of ['whole', 'last']) {
    const t = await ticks(p, N, view);
    const rate = (TICKS / t.ms) * 1000;
    console.log(
      `  ticks at 1h, ${view === 'whole' ? 'whole history in view' : 'last 150 hours in view'}: ${fmt(rate)}/s at ${fmt((t.frames / t.ms) * 1000, 1)} frames/s; target >= 20,000/s: ${verdict(rate >= 20000, `${fmt(rate)}/s`)}`,
    );
  }
  await p.close();

  const small = await loaded(h, P);
  await small.p.close();
  const big = await loaded(h, N, P);
  const prepend = await big.p.page.evaluate(() =>
    timed([JSON.stringify({ action: 'prepend_series_data', id: 's0', data: window.__older })]),
  );
  const held = await big.p.page.evaluate(() => window.__velmora.seriesMap.get('s0').data().length);
  const ratio = prepend / small.ms;
  console.log(
    `\nprepend_series_data of ${fmt(P)} older candles onto ${fmt(N)}: ${fmt(prepend)} ms; a load of ${fmt(P)}: ${fmt(small.ms)} ms; ${ratio.toFixed(2)}x (target <= 0.3x: ${verdict(ratio <= 0.3, `${ratio.toFixed(2)}x`)}); library holds ${fmt(held)} points`,
  );
  const at1h = await big.p.page.evaluate(() =>
    timed([JSON.stringify({ action: 'set_timeframe', timeframe: '1h' })]).then(() =>
      timed([
        JSON.stringify({
          action: 'prepend_series_data',
          id: 's0',
          data: { time: [T0 - 60], open: [1], high: [2], low: [0], close: [1] },
        }),
      ]),
    ),
  );
  console.log(`  one more older bar at 1h: ${fmt(at1h, 1)} ms`);
  await big.p.close();

  const b = await bare(h, N);
  console.log(
    `\nbare library, same browser: setData of ${fmt(N)} candles to drawn ${fmt(b.load)} ms; their 1h bars made in script and setData ${fmt(b.hours)} ms`,
  );
} finally {
  await h.close();
}
