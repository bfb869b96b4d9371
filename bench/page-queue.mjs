// Command throughput of the page's inbound road in headless Chromium: `command` events carrying JSON
// text -> handleCommand -> CommandQueue -> handler, for a cheap action.
//
//   cd src-frontend && npm run build && cd .. && node bench/page-queue.mjs [commands]
//
// Prints, per case: wall-clock commands/s until the queue is idle (bounded by the 8 ms budget per
// animation frame) and the time per command spent in handleCommand (JSON parse and push) and in
// CommandQueue.process (dispatch and handler). With the no-op handler the process figure is the
// queue's own cost. Times are totals over all commands divided by their number, so the page
// clock's coarse resolution does not matter.
import { startHarness } from '../tests/page/harness.mjs';

const N = Number(process.argv[2] ?? 20000);

const cases = [
  // A handler that does nothing: the dispatcher and the queue alone.
  { name: 'no-op handler', action: 'bench_noop', setup: () => (window.__velmora.CommandHandlers.bench_noop = () => {}) },
  // A real, cheap action: hide_loading once the loader is gone.
  { name: 'hide_loading', action: 'hide_loading', setup: () => {} },
  // A tick as a bot sends it, checked on arrival against the catalogue (fields, series, point), with
  // a handler that does nothing: against the no-op case, this is the arrival checks' cost.
  {
    name: 'tick, checks',
    action: 'update_series_data',
    fields: { id: 'bench', data: { time: 1700000000, value: 1 } },
    setup: () => {
      const create = window.__velmora.CommandHandlers.create_line_series;
      create(window.__velmora.charts.get('chart-0'), { action: 'create_line_series', id: 'bench', options: {} }, 'chart-0');
      window.__realUpdate = window.__velmora.CommandHandlers.update_series_data;
      window.__velmora.CommandHandlers.update_series_data = () => {};
    },
  },
  // The same tick, applied to the series by the real handler.
  {
    name: 'tick, applied',
    action: 'update_series_data',
    fields: { id: 'bench', data: { time: 1700000000, value: 1 } },
    setup: () => {
      window.__velmora.CommandHandlers.update_series_data = window.__realUpdate;
    },
  },
];

function measure({ action, fields, n }) {
  const q = window.__velmora.CommandQueue;
  const realProcess = q.process;
  let processMs = 0;
  q.process = function () {
    const t = performance.now();
    try {
      return realProcess.call(this);
    } finally {
      processMs += performance.now() - t;
    }
  };
  const line = JSON.stringify({ action, chartId: 'chart-0', data: { n: 1 }, ...fields });
  return new Promise((resolve) => {
    const start = performance.now();
    for (let i = 0; i < n; i++) window.__harness.emit('command', line);
    const queued = performance.now();
    const check = () => {
      if (q.queue.length === 0 && !q.isProcessing) {
        const end = performance.now();
        q.process = realProcess;
        resolve({ wallMs: end - start, handleMs: queued - start, processMs });
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

const h = await startHarness();
try {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  const browser = h.browser.version();
  console.log(`page command queue, Chromium ${browser}, ${N} commands per case`);
  for (const c of cases) {
    await p.page.evaluate(c.setup);
    await p.page.evaluate(measure, { action: c.action, fields: c.fields, n: Math.min(N, 2000) }); // warm-up
    const r = await p.page.evaluate(measure, { action: c.action, fields: c.fields, n: N });
    const us = (ms) => ((ms * 1000) / N).toFixed(2).padStart(7);
    console.log(
      `${c.name.padEnd(15)} ${Math.round(N / (r.wallMs / 1000))
        .toString()
        .padStart(8)} commands/s wall | ` +
        `handleCommand ${us(r.handleMs)} us | CommandQueue.process ${us(r.processMs)} us  (per command)`,
    );
  }
  await p.close();
} finally {
  await h.close();
}
