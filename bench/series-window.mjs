// Long histories in headless Chromium: the page (its columnar store and windowed view, commands through
// the fake bridge as the host delivers them) against a bare page (the same chart library, all data
// handed to it) doing the same work in the same browser. Prints, per case, both figures, their ratio and
// the target with "met" or the gap:
//   - one `set_series_data` of N candles, row form and columnar form, line handed over to drawn (two
//     frames after the queue is idle), against the bare page's JSON.parse + setData + fitContent + draw;
//     and JSON.parse of the row line alone (the floor of any JSON wire)
//   - ticks per second, 10 per bar, with N bars of history, the whole history in view and the last 150
//     bars in view, and frames per second while the page applies them
//
//   node bench/series-window.mjs [--bars 1000,100000,1000000] [--ticks N]
//
// VELMORA_DIST selects the built page (src-frontend/dist by default). The data is made inside each page
// (bench/bars.mjs's walk), so the figures do not include moving it from node into the browser.
import { cpus, loadavg } from 'node:os';
import { startHarness } from '../tests/page/harness.mjs';
import { barePage, fmt, pageHelpers, velmoraPage, verdict } from './chromium-pages.mjs';

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const SIZES = (option('--bars') ?? '1000,100000,1000000').split(',').map(Number);
const TICKS = Number(option('--ticks')) || 20_000;
// Page-side helpers beside the shared ones: the same ticks as bench/live.mjs.
const HELPERS = pageHelpers(`
  function columnsOf(rows) {
    var c = { time: [], open: [], high: [], low: [], close: [] };
    for (var i = 0; i < rows.length; i++) { var r = rows[i]; c.time.push(r.time); c.open.push(r.open); c.high.push(r.high); c.low.push(r.low); c.close.push(r.close); }
    return c;
  }
  function ticksOf(n, count) {
    var out = [];
    for (var k = 0; k < count; k++) out.push({ time: T0 + (n + Math.floor(k / 10)) * STEP, open: 100, high: 103, low: 97, close: 100 + Math.sin(k) * 2 });
    return out;
  }
`);

async function bulkVelmora(h, n, form) {
  const p = await velmoraPage(h, HELPERS);
  await p.send({ action: 'create_candlestick_series', id: 's0', options: {} });
  const result = await p.page.evaluate(
    ({ n, form }) => {
      const rows = history(n);
      const line = JSON.stringify({ action: 'set_series_data', id: 's0', data: form === 'columns' ? columnsOf(rows) : rows });
      const t = performance.now();
      JSON.parse(line);
      const parse = performance.now() - t;
      const q = window.__velmora.CommandQueue;
      return new Promise((done) => {
        const start = performance.now();
        window.__harness.emit('command', line);
        const wait = () =>
          q.isIdle()
            ? frames(2).then(() =>
                done({ ms: performance.now() - start, parse, held: window.__velmora.seriesMap.get('s0').data().length }),
              )
            : requestAnimationFrame(wait);
        requestAnimationFrame(wait);
      });
    },
    { n, form },
  );
  return { p, ...result };
}

async function bulkBare(h, n) {
  const bare = await barePage(h, HELPERS);
  const ms = await bare.page.evaluate((n) => {
    const line = JSON.stringify({ action: 'set_series_data', id: 's0', data: history(n) });
    const chart = LightweightCharts.createChart(document.getElementById('c'), { autoSize: true });
    const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
    window.__bare = { chart, series };
    return frames(2).then(() => {
      const start = performance.now();
      series.setData(JSON.parse(line).data);
      chart.timeScale().fitContent();
      return frames(2).then(() => performance.now() - start);
    });
  }, n);
  return { ...bare, ms };
}

/** Ticks through the page's queue: ticks per second and frames per second. */
function ticksVelmora(p, n, view) {
  return p.page.evaluate(
    ({ n, view, count }) => {
      if (view === 'last')
        window.__harness.emit(
          'command',
          JSON.stringify({ action: 'set_visible_range', data: { from: T0 + (n - 150) * STEP, to: T0 + (n - 1) * STEP } }),
        );
      else window.__harness.emit('command', JSON.stringify({ action: 'fit_content' }));
      const lines = ticksOf(n, count).map((bar) => JSON.stringify({ action: 'update_series_data', id: 's0', data: bar }));
      const q = window.__velmora.CommandQueue;
      return frames(3).then(
        () =>
          new Promise((done) => {
            let f = 0;
            const start = performance.now();
            const count = () => {
              f++;
              if (q.isIdle()) return done({ ms: performance.now() - start, frames: f });
              requestAnimationFrame(count);
            };
            for (const line of lines) window.__harness.emit('command', line);
            requestAnimationFrame(count);
          }),
      );
    },
    { n, view, count: TICKS },
  );
}

function ticksBare(page, n, view) {
  return page.evaluate(
    ({ n, view, count }) => {
      const { chart, series } = window.__bare;
      if (view === 'last') chart.timeScale().setVisibleRange({ from: T0 + (n - 150) * STEP, to: T0 + (n - 1) * STEP });
      else chart.timeScale().fitContent();
      const list = ticksOf(n, count);
      return frames(3).then(
        () =>
          new Promise((done) => {
            let next = 0;
            let f = 0;
            const start = performance.now();
            const frame = () => {
              f++;
              // At most 10 s: the bare page may take a frame per tick.
              if (next >= list.length || performance.now() - start > 10000)
                return done({ ms: performance.now() - start, frames: f, applied: next });
              const t = performance.now();
              while (next < list.length && performance.now() - t <= 8) series.update(list[next++]);
              requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }),
      );
    },
    { n, view, count: TICKS },
  );
}

const h = await startHarness();
console.log(
  `series-window bench: ${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}, ${new Date().toISOString()}`,
);
try {
  for (const n of SIZES) {
    const rows = await bulkVelmora(h, n, 'rows');
    await rows.p.close();
    const cols = await bulkVelmora(h, n, 'columns');
    const bare = await bulkBare(h, n);
    console.log(`\n${fmt(n)} candles, one set_series_data, handed over to drawn:`);
    console.log(`  JSON.parse of the row line: ${fmt(rows.parse)} ms`);
    console.log(
      `  rows    ${fmt(rows.ms)} ms, library holds ${fmt(rows.held)} points; bare ${fmt(bare.ms)} ms; ${(rows.ms / bare.ms).toFixed(2)}x (target <= 0.3x: ${verdict(rows.ms <= 0.3 * bare.ms, `${(rows.ms / bare.ms).toFixed(2)}x`)})`,
    );
    console.log(
      `  columns ${fmt(cols.ms)} ms; ${(cols.ms / bare.ms).toFixed(2)}x (target <= 0.15x: ${verdict(cols.ms <= 0.15 * bare.ms, `${(cols.ms / bare.ms).toFixed(2)}x`)})`,
    );
    for (const view of ['whole', 'last']) {
      const v = await ticksVelmora(cols.p, n, view);
      const b = await ticksBare(bare.page, n, view).catch((err) => {
        console.log(`  the bare page failed: ${err.message.split('\n')[0]}`);
        return { ms: NaN, frames: 0 };
      });
      const vRate = (TICKS / v.ms) * 1000;
      const bRate = ((b.applied ?? TICKS) / b.ms) * 1000;
      const fps = (v.frames / v.ms) * 1000;
      console.log(
        `  ticks, ${view === 'whole' ? 'whole history in view' : 'last 150 bars in view'}: ${fmt(vRate)}/s at ${fmt(fps, 1)} frames/s; bare ${fmt(bRate)}/s; target >= 20,000/s: ${verdict(vRate >= 20000, `${fmt(vRate)}/s`)}`,
      );
    }
    await cols.p.close();
    await bare.context.close();
  }
} finally {
  await h.close();
}
