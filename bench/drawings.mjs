// Drawings and alerts under a stream, in headless Chromium: a chart of 1,000,000 bars takes 20,000
// ticks with no drawing, then with 50 drawings (25 trend lines, 25 boxes, all in the drawing model)
// and 10 price alerts the ticks cross; ticks per second both ways. Then the frames per second while a
// trend line is dragged with the mouse, against a bare page (the same chart library holding every bar)
// panned with the same mouse moves.
//
//   node bench/drawings.mjs [--bars 1000000] [--ticks 20000] [--crossing]
//
// VELMORA_DIST selects the built page (src-frontend/dist by default).
import { cpus, loadavg } from 'node:os';
import { startHarness } from '../tests/page/harness.mjs';
import { STEP, T0 } from './bars.mjs';
import { barePage, fmt, pageHelpers, velmoraPage, verdict } from './chromium-pages.mjs';

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const N = Number(option('--bars')) || 1_000_000;
const TICKS = Number(option('--ticks')) || 20_000;
const HELPERS = pageHelpers();

async function loadedVelmora(h, n) {
  const p = await velmoraPage(h, HELPERS);
  await p.send({ action: 'create_candlestick_series', id: 's0', name: 'BENCH/USD', options: {} });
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
    window.__last = rows[rows.length - 1];
    window.__harness.emit('command', JSON.stringify({ action: 'set_series_data', id: 's0', data: c }));
  }, n);
  await p.settle();
  // The view a person works in: the last 200 bars (the stream runs in the same view with and without).
  const last = await p.page.evaluate(() => window.__last);
  await p.send({ action: 'set_visible_range', data: { from: last.time - 200 * STEP, to: last.time } });
  return p;
}

/** Streams `count` ticks (a new bar every 4 ticks, closes wandering around the last one); ticks/s. */
async function stream(p, count, from) {
  const started = performance.now();
  await p.page.evaluate(
    ({ count, from, STEP }) => {
      const last = window.__last;
      let price = last.close;
      const lines = [];
      for (let i = 0; i < count; i++) {
        price += Math.sin(i / 7) * 0.4;
        const time = last.time + (from + Math.floor(i / 4) + 1) * STEP;
        lines.push(
          JSON.stringify({
            action: 'update_series_data',
            id: 's0',
            data: { time, open: price, high: price + 0.5, low: price - 0.5, close: price },
          }),
        );
      }
      for (let i = 0; i < lines.length; i += 500) {
        for (const line of lines.slice(i, i + 500)) window.__harness.emit('command', line);
      }
      if (count > 0) window.__end = JSON.parse(lines[lines.length - 1]).data;
    },
    { count, from, STEP },
  );
  await p.settle();
  return (count / (performance.now() - started)) * 1000;
}

/**
 * Where alert i sits: by default beyond the stream's wander (set, watched on every tick, seldom
 * crossed); with --crossing inside it, so that the ticks cross the alerts hundreds of times.
 */
const CROSSING = process.argv.includes('--crossing');
const alertPrice = (close, i) => (CROSSING ? close - 2 + i * 0.4 : close + 8 + i * 0.5);

async function addDrawingsAndAlerts(p, n) {
  const last = await p.page.evaluate(() => window.__last);
  const commands = [];
  for (let i = 0; i < (process.argv.includes('--only-alerts') ? 0 : 25); i++) {
    const t = last.time - (200 - i * 6) * STEP;
    commands.push({
      action: 'create_line_tool',
      id: `tl-${i}`,
      data: {
        type: 'trendline',
        start_time: t,
        start_price: last.close - 3 + i * 0.2,
        end_time: t + 30 * STEP,
        end_price: last.close + 2 - i * 0.1,
      },
    });
    commands.push({
      action: 'create_box',
      id: `bx-${i}`,
      data: {
        start_time: t,
        end_time: t + 10 * STEP,
        top_price: last.close + 1 + i * 0.1,
        bottom_price: last.close - 1 - i * 0.1,
        color: 'rgba(33,150,243,0.1)',
      },
    });
  }
  for (let i = 0; i < (process.argv.includes('--only-drawings') ? 0 : 10); i++) {
    commands.push({
      action: 'create_alert',
      chartId: 'chart-0',
      seriesId: 's0',
      id: `al-${i}`,
      price: alertPrice(last.close, i),
    });
  }
  await p.send(...commands);
  const inModel = await p.page.evaluate(() => [...window.__velmora.drawingModel.all()].length);
  if (inModel !== 50 && !process.argv.some((a) => a.startsWith('--only-')))
    throw new Error(`expected 50 drawings in the model, found ${inModel}`);
  void n;
}

/** Frames per second while the mouse drags from `from` in `steps` moves of `dx`, one frame each. */
async function dragFps(page, from, dx, steps) {
  await page.evaluate(() => {
    window.__frameTimes = [];
    window.__recording = true;
    const f = (t) => {
      window.__frameTimes.push(t);
      if (window.__recording) requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + dx * i, from.y + (i % 2 ? 3 : -3));
    await page.evaluate(() => frames(1));
  }
  await page.mouse.up();
  const times = await page.evaluate(() => {
    window.__recording = false;
    return window.__frameTimes;
  });
  return ((times.length - 1) / (times.at(-1) - times[0])) * 1000;
}

const h = await startHarness();
console.log(
  `drawings bench: ${fmt(N)} bars, ${fmt(TICKS)} ticks, ${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}, ${new Date().toISOString()}`,
);
try {
  const p = await loadedVelmora(h, N);
  await stream(p, 2000, 0); // warm-up: the engine's compiled code, the first windows
  const bare = await stream(p, TICKS, 500);
  await addDrawingsAndAlerts(p, N);
  const fired = p.emitted('alert_triggered').length;
  const withDrawings = await stream(p, TICKS, 500 + TICKS / 4);
  const alerts = p.emitted('alert_triggered').length - fired;
  // Without them again, on the history as it has grown.
  await p.send(
    { action: 'remove_all_line_tools' },
    { action: 'remove_all_boxes' },
    ...Array.from({ length: 10 }, (_, i) => ({ action: 'remove_alert', id: `al-${i}` })),
  );
  const bareAgain = await stream(p, TICKS, 500 + TICKS / 2);
  await addDrawingsAndAlerts(p, N);
  const without = (bare + bareAgain) / 2;
  console.log(`  ticks through the wire's queue to the drawn chart:`);
  console.log(`    no drawings: ${fmt(bare)} and ${fmt(bareAgain)} ticks/s`);
  console.log(`    50 drawings + 10 alerts (${alerts} alert lines fired): ${fmt(withDrawings)} ticks/s`);
  console.log(
    `    ratio ${fmt(withDrawings / without, 2)}; target >= 0.8: ${verdict(withDrawings / without >= 0.8, `${fmt(withDrawings / without, 2)}x`)}`,
  );

  // Drag one trend line (tl-20) by a point in view: the view around its start.
  const start = await p.page.evaluate(() => window.__velmora.drawingModel.get('tl-20').points[0].time);
  await p.send({ action: 'set_visible_range', data: { from: start - 100 * STEP, to: start + 100 * STEP } });
  await p.settle();
  const mid = await p.page.evaluate(() => {
    // The middle of the line as its own layer draws it.
    const line = document.querySelector('#line-tl-20 line');
    const cell = document.getElementById('chart-cell-0').getBoundingClientRect();
    const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((a) => Number(line.getAttribute(a)));
    // 40 px along the line from its start.
    const k = 40 / Math.hypot(x2 - x1, y2 - y1);
    return { x: Math.round(cell.left + x1 + k * (x2 - x1)), y: Math.round(cell.top + y1 + k * (y2 - y1)) };
  });
  const velmoraFps = await dragFps(p.page, mid, 4, 40);
  const moved = p.emitted('drawing_changed').length;

  const { context, page } = await barePage(h, HELPERS);
  await page.evaluate((n) => {
    const chart = LightweightCharts.createChart(document.getElementById('c'), { autoSize: true });
    const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
    series.setData(history(n));
    chart.timeScale().setVisibleLogicalRange({ from: n - 200, to: n - 1 });
    return frames(3);
  }, N);
  const bareFps = await dragFps(page, { x: 600, y: 400 }, 4, 40);
  await context.close();
  console.log(`  dragging a drawing (40 mouse moves, one frame each; ${moved} drawing_changed line):`);
  console.log(`    Velmora ${fmt(velmoraFps, 1)} frames/s; bare page panned the same way ${fmt(bareFps, 1)} frames/s`);
  console.log(
    `    ratio ${fmt(velmoraFps / bareFps, 2)}; target >= 0.9: ${verdict(velmoraFps / bareFps >= 0.9, `${fmt(velmoraFps / bareFps, 2)}x`)}`,
  );
  await p.close();
} finally {
  await h.close();
}
void T0;
