// The user's gestures over a long history in headless Chromium: the page (its store and windowed view)
// against a bare page (the same chart library holding every bar), the same pointer events on both. From
// the last 100 bars, 20 steps of wheel zoom out and 20 back, then a drag across the chart and back:
// frames per second, the 95th percentile frame time, the widest span reached and whether the visible
// span ever jumped.
//
//   node bench/gestures.mjs [--bars 1000000]        (SHOW_SPANS=1 also prints the span after each step)
//
// VELMORA_DIST selects the built page (src-frontend/dist by default). The bars are made inside each
// page (bench/bars.mjs's walk).
import { cpus, loadavg } from 'node:os';
import { startHarness } from '../tests/page/harness.mjs';
import { STEP } from './bars.mjs';
import { barePage, fmt, pageHelpers, velmoraPage, verdict } from './chromium-pages.mjs';

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const N = Number(option('--bars')) || 1_000_000;
const HELPERS = pageHelpers();

/** The page with `n` candles in one columnar set_series_data, drawn. */
async function loadedVelmora(h, n) {
  const p = await velmoraPage(h, HELPERS);
  await p.send({ action: 'create_candlestick_series', id: 's0', options: {} });
  await p.page.evaluate((n) => {
    const rows = history(n);
    const c = { time: [], open: [], high: [], low: [], close: [] };
    for (const r of rows) {
      c.time.push(r.time);
      c.open.push(r.open);
      c.high.push(r.high);
      c.low.push(r.low);
      c.close.push(r.close);
    }
    window.__harness.emit('command', JSON.stringify({ action: 'set_series_data', id: 's0', data: c }));
  }, n);
  await p.settle();
  return p;
}

/** The bare library holding all `n` candles. */
async function loadedBare(h, n) {
  const { context, page } = await barePage(h, HELPERS);
  await page.evaluate((n) => {
    const chart = LightweightCharts.createChart(document.getElementById('c'), { autoSize: true });
    const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
    series.setData(history(n));
    window.__bare = { chart, series };
    return frames(2);
  }, n);
  return { context, page };
}

/**
 * The user's gestures over a chart of `n` bars showing its last 100: 20 steps of wheel zoom out (five
 * wheel notches each, the library zooms 10 % a notch) and 20 back in, then a drag across the chart and
 * back in 20 moves each way. Frames per second and the 95th percentile frame time while they run, and
 * the visible span after each step (a step that changes it by more than twice what a step does is a
 * jump). `who` is 'velmora' (chart-0 of the page) or 'bare'.
 */
async function gestures(page, n, who) {
  const rect = await page.evaluate(
    ({ n, who }) => {
      const chart = who === 'bare' ? window.__bare.chart : window.__velmora.charts.get('chart-0');
      // The page's chart is shown as the controller would ask for it (its library's logical indices are
      // those of its window).
      if (who === 'bare') chart.timeScale().setVisibleLogicalRange({ from: n - 100, to: n - 1 });
      else {
        const range = { from: T0 + (n - 100) * STEP, to: T0 + (n - 1) * STEP };
        window.__harness.emit('command', JSON.stringify({ action: 'set_visible_range', data: range }));
      }
      const r = chart.chartElement().getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    },
    { n, who },
  );
  await page.evaluate(() => frames(3));
  const span = () =>
    page.evaluate((who) => {
      const chart = who === 'bare' ? window.__bare.chart : window.__velmora.charts.get('chart-0');
      const r = chart.timeScale().getVisibleRange();
      return r ? r.to - r.from : NaN;
    }, who);
  await page.evaluate(() => {
    window.__frameTimes = [];
    window.__recording = true;
    const f = (t) => {
      window.__frameTimes.push(t);
      if (window.__recording) requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  const spans = [await span()];
  const at = { x: rect.x + rect.width * 0.8, y: rect.y + rect.height * 0.5 };
  await page.mouse.move(at.x, at.y);
  for (const direction of [1, -1]) {
    for (let step = 0; step < 20; step++) {
      for (let notch = 0; notch < 5; notch++) await page.mouse.wheel(0, 100 * direction);
      await page.evaluate(() => frames(1));
      spans.push(await span());
    }
  }
  await page.mouse.down();
  for (const direction of [-1, 1]) {
    for (let step = 1; step <= 20; step++) {
      await page.mouse.move(at.x + direction * step * ((rect.width * 0.6) / 20), at.y);
      await page.evaluate(() => frames(1));
    }
  }
  await page.mouse.up();
  const times = await page.evaluate(() => {
    window.__recording = false;
    return window.__frameTimes;
  });
  const intervals = times
    .slice(1)
    .map((t, i) => t - times[i])
    .sort((a, b) => a - b);
  const fps = ((times.length - 1) / (times.at(-1) - times[0])) * 1000;
  const p95 = intervals[Math.min(intervals.length - 1, Math.floor(intervals.length * 0.95))];
  const ratios = spans.slice(1).map((s, i) => s / spans[i]);
  if (process.env.SHOW_SPANS) console.log(who, spans.map((s) => Math.round(s / STEP)).join(' '));
  const jumps = ratios.filter((r) => !(r <= 1.61 * 2 && r >= 1 / (1.61 * 2))).length;
  return { fps, p95, widest: Math.max(...spans) / STEP, jumps };
}

async function gestureFigures(velmora, bare, n) {
  const v = await gestures(velmora, n, 'velmora');
  const b = await gestures(bare, n, 'bare');
  const line = (who, g) =>
    `${who} ${fmt(g.fps, 1)} frames/s, p95 frame ${fmt(g.p95, 1)} ms, widest span ${fmt(g.widest)} bars, ${g.jumps} jumps`;
  console.log(`  wheel zoom from the last 100 bars out and back (20 steps each way), then a drag across and back:`);
  console.log(
    `    ${line('Velmora', v)}; target >= 30 frames/s, p95 <= 33 ms: ${verdict(v.fps >= 30 && v.p95 <= 33, `${fmt(v.fps, 1)} frames/s, p95 ${fmt(v.p95, 1)} ms`)}`,
  );
  console.log(`    ${line('bare page', b)}`);
}

const h = await startHarness();
console.log(
  `gestures bench: ${fmt(N)} bars, ${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}, ${new Date().toISOString()}`,
);
try {
  const p = await loadedVelmora(h, N);
  const bare = await loadedBare(h, N);
  await gestureFigures(p.page, bare.page, N);
  await p.close();
  await bare.context.close();
} finally {
  await h.close();
}
