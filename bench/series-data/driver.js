// In-page driver of the series-data benchmark. Bundled after the application script into the bench
// page; it measures, in the engine it runs in:
//   page: `handleCommand(text)` of one set_series_data line with N candles, until the queue is idle and
//         the chart has drawn its next frame (parse + registry + setData + fit + first draw);
//   bare: the chart library alone on the same text: JSON.parse + setData + fitContent + first frame,
//         in a chart of the same size;
//   ticks: update_series_data lines through handleCommand, drained as fast as the queue's frame budget
//         allows, on a series holding 100k bars with the last 200 in view.
// Chromium calls `runSeriesBench(options)`; in the real web view the `bench_series_data` command starts
// it and every result goes out as a "bench_result" action line, then "bench_done".
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

async function idle() {
  do await frame();
  while (window.__velmora.CommandQueue.isProcessing || window.__velmora.CommandQueue.queue.length > 0);
}

/** The text of N candles (a random walk, one minute apart), built as the controlling process would send it. */
function candlesText(count, start = 1600000000) {
  const parts = new Array(count);
  let price = 100;
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (let i = 0; i < count; i++) {
    const open = price;
    const close = Math.max(1, open + (random() - 0.5) * 2);
    const high = Math.max(open, close) + random();
    const low = Math.min(open, close) - random();
    price = close;
    parts[i] =
      `{"time":${start + i * 60},"open":${open.toFixed(2)},"high":${high.toFixed(2)},"low":${low.toFixed(2)},"close":${close.toFixed(2)}}`;
  }
  return `[${parts.join(',')}]`;
}

async function pageRun(count, candles) {
  const id = `bench-${count}`;
  window.__velmora.handleCommand({ action: 'create_candlestick_series', id, options: {} });
  await idle();
  const line = `{"action":"set_series_data","id":"${id}","data":${candles}}`;
  const t0 = performance.now();
  window.__velmora.handleCommand(line);
  const parsed = performance.now();
  await idle();
  const handled = performance.now();
  await frame();
  const drawn = performance.now();
  const bars = window.__velmora.seriesMap.get(id).data().length;
  window.__velmora.handleCommand({ action: 'clear_all_series' });
  await idle();
  if (bars !== count) throw new Error(`page run loaded ${bars} of ${count} bars`);
  return { total: drawn - t0, parse: parsed - t0, handle: handled - parsed, draw: drawn - handled };
}

async function bareRun(count, candles) {
  const cell = document.getElementById('chart-cell-0');
  const box = cell.getBoundingClientRect();
  const host = document.createElement('div');
  Object.assign(host.style, {
    position: 'fixed',
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${cell.clientWidth}px`,
    height: `${cell.clientHeight}px`,
    zIndex: '5000',
    background: '#000',
  });
  document.body.appendChild(host);
  const lib = window.LightweightCharts;
  const chart = lib.createChart(host, { width: cell.clientWidth, height: cell.clientHeight });
  const series = chart.addSeries(lib.CandlestickSeries, {});
  await frame();
  const t0 = performance.now();
  const data = JSON.parse(candles);
  const parsed = performance.now();
  series.setData(data);
  chart.timeScale().fitContent();
  const set = performance.now();
  await frame();
  const drawn = performance.now();
  chart.remove();
  host.remove();
  await frame();
  return { total: drawn - t0, parse: parsed - t0, setData: set - parsed, draw: drawn - set };
}

async function tickRun(ticks, baseBars) {
  const id = 'bench-ticks';
  const start = 1600000000;
  window.__velmora.handleCommand({ action: 'create_candlestick_series', id, options: {} });
  window.__velmora.handleCommand(`{"action":"set_series_data","id":"${id}","data":${candlesText(baseBars, start)}}`);
  // A trading view: the last 200 bars on screen, not the whole history.
  const last = start + (baseBars - 1) * 60;
  window.__velmora.handleCommand({ action: 'set_visible_range', data: { from: last - 200 * 60, to: last } });
  await idle();
  // Four ticks per bar: the first opens a new bar, the next three replace it.
  const lines = new Array(ticks);
  let time = start + (baseBars - 1) * 60;
  for (let i = 0; i < ticks; i++) {
    if (i % 4 === 0) time += 60;
    const close = (100 + Math.sin(i / 50) * 5).toFixed(2);
    lines[i] =
      `{"action":"update_series_data","id":"${id}","data":{"time":${time},"open":100,"high":106,"low":94,"close":${close}}}`;
  }
  let frames = 0;
  let counting = true;
  const countFrames = () => {
    frames++;
    if (counting) requestAnimationFrame(countFrames);
  };
  requestAnimationFrame(countFrames);
  const t0 = performance.now();
  for (const line of lines) window.__velmora.handleCommand(line);
  await idle();
  const elapsed = performance.now() - t0;
  counting = false;
  const bars = window.__velmora.seriesMap.get(id).data().length;
  window.__velmora.handleCommand({ action: 'clear_all_series' });
  await idle();
  if (bars !== baseBars + ticks / 4) throw new Error(`tick run ended with ${bars} bars`);
  return { ticks, seconds: elapsed / 1000, ticksPerSecond: ticks / (elapsed / 1000), frames, fps: frames / (elapsed / 1000) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function summarize(runs) {
  const out = {};
  for (const key of Object.keys(runs[0])) out[key] = Math.round(median(runs.map((r) => r[key])));
  return out;
}

/**
 * sizes: candle counts; runs: repetitions per size (page and bare alternate, the median is kept);
 * ticks: update lines for the tick run (0 skips it). `report(result)` receives each result as it is done.
 */
async function runSeriesBench({ sizes = [100000, 1000000], runs = 3, ticks = 20000, report = () => {} } = {}) {
  while (!window.__velmora.CommandQueue || window.__velmora.charts?.size !== 4) await frame();
  const results = [];
  for (const count of sizes) {
    const candles = candlesText(count);
    const page = [];
    const bare = [];
    for (let r = 0; r < runs; r++) {
      // Alternate the order so neither side always runs on a freshly collected heap.
      if (r % 2 === 0) {
        page.push(await pageRun(count, candles));
        bare.push(await bareRun(count, candles));
      } else {
        bare.push(await bareRun(count, candles));
        page.push(await pageRun(count, candles));
      }
    }
    const result = {
      kind: 'set_series_data',
      candles: count,
      megabytes: Math.round(candles.length / 1e5) / 10,
      runs,
      pageMs: summarize(page),
      bareMs: summarize(bare),
    };
    result.ratio = Math.round((result.pageMs.total / result.bareMs.total) * 1000) / 1000;
    results.push(result);
    report(result);
  }
  if (ticks > 0) {
    const result = { kind: 'update_series_data', ...(await tickRun(ticks, 100000)) };
    result.ticksPerSecond = Math.round(result.ticksPerSecond);
    result.fps = Math.round(result.fps * 10) / 10;
    results.push(result);
    report(result);
  }
  return results;
}

window.runSeriesBench = runSeriesBench;

// The real web view is driven over the wire: {"action":"bench_series_data","data":{sizes, runs, ticks}}.
window.__velmora.CommandHandlers.bench_series_data = (_chart, command) => {
  const emit = (action, data) => window.__HOST__.invoke('emit_to_backend', { action, data });
  runSeriesBench({ ...(command.data ?? {}), report: (result) => emit('bench_result', result) })
    .then(() => emit('bench_done', null))
    .catch((err) => emit('bench_done', { error: String(err?.stack ?? err) }));
};
