// Overlay cost per frame while a chart is dragged and zoomed.
//
//   node bench/overlay-frame.mjs [frames]      (VELMORA_DIST defaults to src-frontend/dist)
//
// One chart carries 500 bars and 50 position tools, 200 boxes and 100 line tools (a third each
// trend lines, rays and Fibonacci retracements); a second run carries none. Each animation frame
// scrolls or zooms the time scale and moves the crosshair, as a drag with the mouse does. Printed:
//   - overlay script time per frame: the three managers' layout frames, measured in the page;
//   - main-thread time per frame (script, style, layout, total task) from the browser's own counters,
//     with and without the tools, and the difference the tools make.
import { startHarness } from '../tests/page/harness.mjs';

const FRAMES = Number(process.argv[2] ?? 600);
const T0 = 1_700_000_000;
const STEP = 60;
const BARS = 500;

function bars() {
  return Array.from({ length: BARS }, (_, n) => {
    const mid = 100 + 15 * Math.sin(n / 25) + 5 * Math.sin(n / 7);
    return { time: T0 + n * STEP, open: mid - 1, high: mid + 3, low: mid - 3, close: mid + 1 };
  });
}

function tools() {
  const out = [];
  const t = (n) => T0 + (n % BARS) * STEP;
  for (let i = 0; i < 50; i += 1) {
    const entry = 95 + (i % 10);
    out.push({
      action: 'create_position',
      chartId: 'chart-0',
      id: `p${i}`,
      data: {
        start_time: t(i * 9),
        end_time: t(i * 9 + 20),
        entry_price: entry,
        tp_price: entry + 4,
        sl_price: entry - 2,
        type: i % 2 ? 'long' : 'short',
        quantity: 1 + (i % 3),
      },
    });
  }
  for (let i = 0; i < 200; i += 1) {
    out.push({
      action: 'create_box',
      chartId: 'chart-0',
      id: `b${i}`,
      data: {
        start_time: t(i * 2),
        end_time: t(i * 2 + 15),
        top_price: 90 + (i % 25),
        bottom_price: 88 + (i % 25),
        color: 'rgba(41, 98, 255, 0.2)',
        text: i % 4 ? undefined : `zone ${i}`,
      },
    });
  }
  const types = ['trendline', 'ray', 'fib'];
  for (let i = 0; i < 100; i += 1) {
    out.push({
      action: 'create_line_tool',
      chartId: 'chart-0',
      id: `l${i}`,
      data: {
        type: types[i % 3],
        start_time: t(i * 5),
        start_price: 90 + (i % 20),
        end_time: t(i * 5 + 30),
        end_price: 100 + (i % 15),
        text: i % 2 ? 'label' : undefined,
        style: i % 3,
      },
    });
  }
  return out;
}

async function run(h, withTools) {
  const p = await h.newPage({ viewport: { width: 1600, height: 900 } });
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'main' },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars() },
  );
  if (withTools) await p.send(...tools());
  const counts = await p.page.evaluate(() => ({
    positions: window.__velmora.PositionToolManager._positions.size,
    boxes: window.__velmora.BoxManager._boxes.size,
    lineTools: window.__velmora.LineToolManager._tools.size,
  }));

  // Time each manager's layout frame.
  await p.page.evaluate(() => {
    window.__overlayTime = { BoxManager: 0, PositionToolManager: 0, LineToolManager: 0 };
    window.__overlayFrames = 0;
    for (const name of Object.keys(window.__overlayTime)) {
      const manager = window.__velmora[name];
      const frame = manager.layoutFrame;
      if (typeof frame !== 'function') throw new Error(`${name} has no layoutFrame`);
      manager.layoutFrame = function () {
        const start = performance.now();
        frame.call(this);
        window.__overlayTime[name] += performance.now() - start;
      };
    }
  });

  const cdp = await p.page.context().newCDPSession(p.page);
  await cdp.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();

  // Drag (scroll) for the first half of the frames, zoom in and out for the second half.
  const elapsed = await p.page.evaluate(
    (frames) =>
      new Promise((done) => {
        const chart = window.__velmora.charts.get('chart-0');
        const series = window.__velmora.seriesMap.get('main');
        const timeScale = chart.timeScale();
        const start = timeScale.getVisibleLogicalRange();
        const span = start.to - start.from;
        let frame = 0;
        const began = performance.now();
        const step = () => {
          if (frame === frames) {
            done(performance.now() - began);
            return;
          }
          const half = frames / 2;
          if (frame < half) {
            const shift = 120 * Math.sin((frame / half) * Math.PI);
            timeScale.setVisibleLogicalRange({ from: start.from - shift, to: start.to - shift });
          } else {
            const zoom = 1 + 0.6 * Math.sin(((frame - half) / half) * Math.PI);
            const mid = (start.from + start.to) / 2;
            timeScale.setVisibleLogicalRange({ from: mid - (span * zoom) / 2, to: mid + (span * zoom) / 2 });
          }
          chart.setCrosshairPosition(100 + 10 * Math.sin(frame / 9), 1_700_000_000 + ((frame * 7) % 500) * 60, series);
          frame += 1;
          window.__overlayFrames += 1;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    FRAMES,
  );
  const after = await metrics();
  const overlay = await p.page.evaluate(() => window.__overlayTime);
  await cdp.detach();
  await p.close();

  const perFrame = (name) => ((after[name] - before[name]) * 1000) / FRAMES;
  return {
    counts,
    frameMs: elapsed / FRAMES,
    overlay: Object.fromEntries(Object.entries(overlay).map(([k, v]) => [k, v / FRAMES])),
    script: perFrame('ScriptDuration'),
    style: perFrame('RecalcStyleDuration'),
    layout: perFrame('LayoutDuration'),
    task: perFrame('TaskDuration'),
  };
}

const fmt = (v) => v.toFixed(3).padStart(8);
const h = await startHarness();
try {
  const none = await run(h, false);
  const full = await run(h, true);
  const overlayTotal = Object.values(full.overlay).reduce((a, b) => a + b, 0);
  console.log(`overlay frame benchmark: ${FRAMES} frames of dragging and zooming, Chromium headless`);
  console.log(`tools: ${full.counts.positions} positions, ${full.counts.boxes} boxes, ${full.counts.lineTools} line tools`);
  console.log('');
  console.log('overlay script per frame (ms)');
  for (const [name, ms] of Object.entries(full.overlay)) console.log(`  ${name.padEnd(22)}${fmt(ms)}`);
  console.log(`  ${'all three'.padEnd(22)}${fmt(overlayTotal)}   (target < 2 ms)`);
  console.log('');
  console.log('main thread per frame (ms)        none   with tools   difference');
  for (const key of ['script', 'style', 'layout', 'task']) {
    console.log(`  ${key.padEnd(24)}${fmt(none[key])}  ${fmt(full[key])}     ${fmt(full[key] - none[key])}`);
  }
  console.log(
    `  ${'frame interval'.padEnd(24)}${fmt(none.frameMs)}  ${fmt(full.frameMs)}     ${fmt(full.frameMs - none.frameMs)}`,
  );
} finally {
  await h.close();
}
