// Frame time of a 100,000-point segmented line while the chart zooms, in headless Chromium: the
// interval between animation frames, with and without the segmented line's points, and the
// primitive's own share of each repaint (screen points, then the drawing).
//   node bench/segmented-line-zoom.mjs   (VELMORA_DIST defaults to src-frontend/dist)
import { startHarness } from '../tests/page/harness.mjs';

const POINTS = 100_000;
const ZOOM_FRAMES = 240;
const T0 = 1_600_000_000;

/** Zooms from 8 px per bar out to the whole series and back in, one step per animation frame. */
async function zoom(page, frames) {
  return page.evaluate(async (n) => {
    const chart = window.__velmora.charts.get('chart-0');
    const view = window.__velmora.seriesMap.get('host')._segmentedPlugin._paneViews[0];
    const points = { ms: 0, n: 0 };
    const draw = { ms: 0, n: 0 };
    const renderer = view.renderer;
    view.renderer = () => {
      let start = performance.now();
      const r = renderer.call(view);
      points.ms += performance.now() - start;
      points.n++;
      const origDraw = r.draw.bind(r);
      r.draw = (target) => {
        start = performance.now();
        origDraw(target);
        draw.ms += performance.now() - start;
        draw.n++;
      };
      return r;
    };
    const timeScale = chart.timeScale();
    const intervals = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < n; i++) {
      const phase = i / n;
      const spacing = 8 * Math.pow(0.0075, phase < 0.5 ? phase * 2 : 2 - phase * 2);
      timeScale.applyOptions({ barSpacing: spacing });
      const now = await new Promise((r) => requestAnimationFrame(r));
      intervals.push(now - last);
      last = now;
    }
    view.renderer = renderer;
    return { intervals, points, draw, width: timeScale.width() };
  }, frames);
}

function report(label, result) {
  const sorted = result.intervals.slice().sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  const pct = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
  const per = (x) => (x.n ? (x.ms / x.n).toFixed(2) : '-');
  console.log(`${label}`);
  console.log(`  frame interval, ms:          mean ${mean.toFixed(1)}, median ${pct(0.5)}, p95 ${pct(0.95)}, max ${pct(1)}`);
  console.log(`  screen points per repaint:   ${per(result.points)} ms (${result.points.n} repaints)`);
  console.log(`  drawing per repaint:         ${per(result.draw)} ms`);
}

const h = await startHarness();
try {
  const p = await h.newPage();
  const data = Array.from({ length: POINTS }, (_, i) => ({
    time: T0 + i * 60,
    value: 100 + Math.sin(i / 50) * 10 + Math.sin(i / 7),
    color: Math.floor(i / 25) % 2 ? '#26a69a' : '#ef5350',
  }));
  await p.send(
    { action: 'create_line_series', id: 'host', options: { color: '#2196F3' }, name: 'host' },
    { action: 'create_segmented_line', id: 'host', options: { width: 2 }, data: [] },
    { action: 'set_series_data', id: 'host', data: data.map(({ time, value }) => ({ time, value })) },
  );
  const base = await zoom(p.page, ZOOM_FRAMES);
  await p.send({ action: 'create_segmented_line', id: 'host', data });
  const full = await zoom(p.page, ZOOM_FRAMES);
  console.log(
    `${POINTS} bars, pane ${full.width} px wide, ${ZOOM_FRAMES} zoom frames from 8 px per bar to the whole series and back`,
  );
  report('host series only (segmented line empty):', base);
  report(`segmented line with ${POINTS} points:`, full);
  await p.close();
} finally {
  await h.close();
}
