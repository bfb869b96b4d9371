// 10,000 add_marker commands in one burst, spread over two series: how many frames the queue takes,
// how many sorts and hand-overs (plug-in setMarkers calls) each series costs per frame, and what the
// marker render frame costs.
//   node bench/markers-burst.mjs        (VELMORA_DIST defaults to src-frontend/dist)
import { startHarness } from '../tests/page/harness.mjs';

const COMMANDS = 10_000;
const SERIES = ['bench_a', 'bench_b'];
const T0 = 1_700_000_000;
const BARS = 2_000;

const h = await startHarness();
try {
  const p = await h.newPage();
  const bars = Array.from({ length: BARS }, (_, i) => ({ time: T0 + i * 60, value: 100 + Math.sin(i / 30) * 5 }));
  for (const id of SERIES) {
    await p.send(
      { action: 'create_line_series', id, options: { color: '#2196F3' }, name: id },
      { action: 'set_series_data', id, data: bars },
      { action: 'add_marker', id, data: { time: T0, position: 'aboveBar', shape: 'circle', color: '#f00' } },
    );
  }

  // Instrument: every render frame (keys rendered, sorts, time spent) and every hand-over.
  await p.page.evaluate((ids) => {
    const stats = (window.__bench = { renders: [], handovers: [], queueFrames: new Set() });
    const mm = window.__velmora.MarkerManager;
    const renderKey = mm._renderKey.bind(mm);
    mm._renderKey = (key) => {
      stats.renders[stats.renders.length - 1].keys.push(key);
      renderKey(key);
    };
    const render = mm._render.bind(mm);
    mm._render = () => {
      stats.renders.push({ frame: document.timeline.currentTime, keys: [], ms: 0 });
      const start = performance.now();
      render();
      stats.renders[stats.renders.length - 1].ms = performance.now() - start;
    };
    for (const id of ids) {
      const plugin = window.__velmora.seriesMap.get(id)._markersPlugin;
      const setMarkers = plugin.setMarkers.bind(plugin);
      plugin.setMarkers = (list) => {
        const start = performance.now();
        setMarkers(list);
        stats.handovers.push({ id, frame: document.timeline.currentTime, n: list.length, ms: performance.now() - start });
      };
    }
    const handler = window.__velmora.CommandHandlers.add_marker;
    window.__velmora.CommandHandlers.add_marker = (...args) => {
      stats.queueFrames.add(document.timeline.currentTime);
      handler(...args);
    };
  }, SERIES);

  const burst = [];
  for (let i = 0; i < COMMANDS; i++) {
    const id = SERIES[i % SERIES.length];
    const time = T0 + Math.floor(Math.random() * BARS) * 60;
    burst.push({ action: 'add_marker', id, data: { time, position: 'belowBar', shape: 'arrowUp', color: '#26a69a', id: i } });
  }
  const started = Date.now();
  await p.send(...burst);
  const wall = Date.now() - started;

  const s = await p.page.evaluate(() => {
    const b = window.__bench;
    return { renders: b.renders, handovers: b.handovers, queueFrames: b.queueFrames.size };
  });
  const perSeriesFrame = new Map();
  for (const hnd of s.handovers)
    perSeriesFrame.set(`${hnd.id}@${hnd.frame}`, (perSeriesFrame.get(`${hnd.id}@${hnd.frame}`) ?? 0) + 1);
  const renderMs = s.renders.map((r) => r.ms);
  const sorts = s.renders.reduce((n, r) => n + r.keys.length, 0);
  const last = s.handovers.filter((x) => x.id === SERIES[0]).at(-1);
  console.log(`add_marker commands:                 ${COMMANDS} over ${SERIES.length} series`);
  console.log(`animation frames the queue used:     ${s.queueFrames}`);
  console.log(`marker render frames:                ${s.renders.length}`);
  console.log(`sorts (one per series per render):   ${sorts}`);
  console.log(`setMarkers calls:                    ${s.handovers.length}`);
  console.log(`most setMarkers per series per frame: ${Math.max(...perSeriesFrame.values())}`);
  console.log(`markers shown on ${SERIES[0]} at the end:  ${last?.n}`);
  console.log(
    `render frame cost (sort + setMarkers), ms: mean ${(renderMs.reduce((a, b) => a + b, 0) / renderMs.length).toFixed(2)}, max ${Math.max(...renderMs).toFixed(2)}`,
  );
  const setMs = s.handovers.map((x) => x.ms);
  console.log(
    `of which setMarkers, ms:             mean ${(setMs.reduce((a, b) => a + b, 0) / setMs.length).toFixed(2)}, max ${Math.max(...setMs).toFixed(2)}`,
  );
  console.log(`burst sent until the queue was idle: ${wall} ms (wall clock, includes the harness's settle)`);
  await p.close();
} finally {
  await h.close();
}
