// A live feed over a large fitted chart in headless Chromium, with and without 50 markers on the series
// and with and without the pointer resting over the chart: ticks applied per second and frames per
// second, for the page (commands through the fake bridge, as the host delivers them) and for a bare
// page (the same chart library, no Velmora) doing the same work in the same browser. With --trace, a
// performance trace of each case is summarised: where the main thread's time went (script of the page,
// script of the library, style, layout, paint, garbage collection).
//
//   node bench/pointer-ticks.mjs [--bars N] [--ticks N] [--rounds N] [--trace|--profile] [--case NAME]
//
// VELMORA_DIST selects the built page (src-frontend/dist by default). Cases run back to back; each
// round runs every case once, in alternating order, and the median is printed with the load average.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startHarness } from '../tests/page/harness.mjs';
import { history, STEP, T0 } from './bars.mjs';

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const BARS = Number(option('--bars')) || 100_000;
const TICKS = Number(option('--ticks')) || 2_000;
const ROUNDS = Number(option('--rounds')) || 1;
const TRACE = process.argv.includes('--trace');
const PROFILE = process.argv.includes('--profile');
const ONLY = option('--case');
const MARKERS = 50;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The same ticks as bench/live.mjs, 10 per bar.
function ticks(n, count) {
  const out = [];
  for (let k = 0; k < count; k++) {
    const close = 100 + Math.sin(k) * 2;
    out.push({ time: T0 + (n + Math.floor(k / 10)) * STEP, open: 100, high: 103, low: 97, close });
  }
  return out;
}
function markers(n) {
  return Array.from({ length: MARKERS }, (_, i) => ({
    time: T0 + (n - 1 - i * 20) * STEP,
    position: 'aboveBar',
    shape: 'arrowDown',
    color: '#f00',
    text: `m${i}`,
  }));
}

const CASES = [
  { name: 'plain', markers: false, pointer: false },
  { name: 'markers', markers: true, pointer: false },
  { name: 'pointer', markers: false, pointer: true },
  { name: 'markers+pointer', markers: true, pointer: true },
].filter((c) => !ONLY || c.name === ONLY);

/** Counts frames and waits until the page applied every tick (its queue idle) or the bare loop ended. */
async function runVelmora(h, c) {
  const p = await h.newPage();
  const data = history(BARS);
  await p.send(
    { action: 'create_candlestick_series', id: 's0', options: {} },
    JSON.stringify({ action: 'set_series_data', id: 's0', data }),
  );
  if (c.markers) await p.send({ action: 'add_markers_bulk', id: 's0', data: markers(BARS) });
  if (c.pointer) {
    const box = await p.page.evaluate(() => {
      const r = document.getElementById('chart-cell-0').getBoundingClientRect();
      return { x: r.left + r.width * 0.6, y: r.top + r.height * 0.5 };
    });
    await p.page.mouse.move(box.x, box.y);
  }
  await p.settle();
  const lines = ticks(BARS, TICKS).map((bar) => JSON.stringify({ action: 'update_series_data', id: 's0', data: bar }));
  const run = () =>
    p.page.evaluate(
      (list) =>
        new Promise((done) => {
          const q = window.__velmora.CommandQueue;
          let frames = 0;
          const count = () => {
            frames++;
            if (q.isIdle()) {
              done({ ms: performance.now() - start, frames });
              return;
            }
            requestAnimationFrame(count);
          };
          const start = performance.now();
          for (const line of list) window.__harness.emit('command', line);
          requestAnimationFrame(count);
        }),
      lines,
    );
  const result = await traced(p.page, c, 'velmora', run);
  const shown = await p.page.evaluate(() => {
    const s = window.__velmora.seriesMap.get('s0');
    const legend = document.querySelector('#chart-cell-0 .status-val.c')?.textContent;
    return { last: s.dataByIndex(s.data().length - 1), legend };
  });
  await p.close();
  return { ...result, shown };
}

const library = readFileSync(
  new URL('../src-frontend/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js', import.meta.url),
  'utf8',
);

async function runBare(h, c) {
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.setContent(
    '<!DOCTYPE html><html><body style="margin:0;background:#1e2230"><div id="c" style="height:100vh"></div></body></html>',
  );
  await page.addScriptTag({ content: library });
  await page.evaluate(
    ({ data, list }) => {
      const chart = LightweightCharts.createChart(document.getElementById('c'), {
        autoSize: true,
        localization: { locale: 'en-GB' },
      });
      const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
      series.setData(data);
      chart.timeScale().fitContent();
      if (list) LightweightCharts.createSeriesMarkers(series, list);
      window.__bare = { chart, series };
    },
    { data: history(BARS), list: c.markers ? markers(BARS) : null },
  );
  if (c.pointer) await page.mouse.move(1280 * 0.6, 400);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const list = ticks(BARS, TICKS);
  const run = () =>
    page.evaluate(
      (list) =>
        new Promise((done) => {
          const { series } = window.__bare;
          let next = 0;
          let frames = 0;
          const start = performance.now();
          const frame = () => {
            frames++;
            // As bench/live.mjs: at most 10 s (the bare page may take a frame per tick).
            if (next >= list.length || performance.now() - start > 10000) {
              done({ ms: performance.now() - start, frames, applied: next });
              return;
            }
            const t = performance.now();
            while (next < list.length && performance.now() - t <= 8) series.update(list[next++]);
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }),
      list,
    );
  const result = await traced(page, c, 'bare', run);
  await context.close();
  return result;
}

/**
 * Runs `run`, under a performance trace when asked, and prints the trace's summary. Without, it adds the
 * main thread's busy time and its script time over the run (Chromium's own counters): on a machine
 * shared with other work they move far less than the wall-clock rate does.
 */
async function traced(page, c, who, run) {
  if (PROFILE) return profiled(page, c, who, run);
  if (!TRACE) {
    const session = await page.context().newCDPSession(page);
    await session.send('Performance.enable');
    const metrics = async () => {
      const { metrics: list } = await session.send('Performance.getMetrics');
      return Object.fromEntries(list.map((m) => [m.name, m.value]));
    };
    const before = await metrics();
    const result = await run();
    const after = await metrics();
    await session.detach();
    const busyMs = (after.TaskDuration - before.TaskDuration) * 1000;
    const scriptMs = (after.ScriptDuration - before.ScriptDuration) * 1000;
    return { ...result, busyMs, scriptMs };
  }
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((r) => session.once('Tracing.tracingComplete', r));
  await session.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8,disabled-by-default-v8.cpu_profiler',
    transferMode: 'ReportEvents',
  });
  const result = await run();
  await session.send('Tracing.end');
  await complete;
  summarise(events, `${who} ${c.name}`, result.ms);
  return result;
}

/** Runs `run` under the script profiler and prints the functions with the most time of their own. */
async function profiled(page, c, who, run) {
  const session = await page.context().newCDPSession(page);
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 500 });
  await session.send('Profiler.start');
  const result = await run();
  const { profile } = await session.send('Profiler.stop');
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const frame = byNode.get(id).callFrame;
    const file = frame.url.split('/').pop() || '';
    const key = `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber}:${frame.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  });
  const byFile = new Map();
  for (const [key, ms] of self) {
    const file = key.includes(' ') ? key.split(' ').pop().split(':')[0] || '(native)' : key;
    byFile.set(file, (byFile.get(file) ?? 0) + ms);
  }
  console.log(`  profile ${who} ${c.name}: ${result.ms.toFixed(0)} ms wall`);
  for (const [file, ms] of [...byFile].sort((a, b) => b[1] - a[1]).slice(0, 6))
    console.log(`    file ${file.padEnd(40)} ${ms.toFixed(0).padStart(7)} ms`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 18))
    console.log(`    ${key.slice(0, 60).padEnd(60)} ${ms.toFixed(0).padStart(7)} ms`);
  // Time under each function (itself and what it called), each function once a sample.
  const parent = new Map();
  for (const n of profile.nodes) for (const child of n.children ?? []) parent.set(child, n.id);
  const total = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let node = id; node !== undefined; node = parent.get(node)) {
      const frame = byNode.get(node).callFrame;
      if (!frame.url) continue;
      const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}:${frame.columnNumber}`;
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
    }
  });
  console.log('    with what they called:');
  for (const [key, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 30))
    console.log(`    ${key.slice(0, 60).padEnd(60)} ${ms.toFixed(0).padStart(7)} ms`);
  return result;
}

/** Time per kind of main-thread work, counting each event's own time (children excluded). */
function summarise(events, title, wallMs) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return console.log(`${title}: no renderer main thread in the trace`);
  const onMain = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of onMain) {
    while (stack.length && stack.at(-1).end <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) parent.self -= e.dur;
    const item = { name: e.name, end: e.ts + e.dur, self: e.dur };
    stack.push(item);
    e.__item = item;
  }
  for (const e of onMain) self.set(e.name, (self.get(e.name) ?? 0) + e.__item.self / 1000);
  const rows = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(`  trace ${title}: ${wallMs.toFixed(0)} ms wall`);
  for (const [name, ms] of rows)
    console.log(`    ${name.padEnd(34)} ${ms.toFixed(0).padStart(7)} ms  ${((ms / wallMs) * 100).toFixed(1)} %`);
}

const h = await startHarness();
try {
  console.log(
    `${BARS} candles fitted, ${TICKS} ticks at 10 per bar, ${MARKERS} markers where said; load ${loadavg()[0].toFixed(1)}`,
  );
  const figures = new Map();
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? CASES : [...CASES].reverse();
    for (const c of order) {
      const v = await runVelmora(h, c);
      const b = await runBare(h, c);
      const f = figures.get(c.name) ?? { v: [], vf: [], b: [], bf: [], busy: [], script: [] };
      f.v.push((TICKS / v.ms) * 1000);
      f.busy.push(((v.busyMs ?? NaN) * 1000) / TICKS);
      f.script.push(((v.scriptMs ?? NaN) * 1000) / TICKS);
      f.vf.push((v.frames / v.ms) * 1000);
      f.b.push((b.applied / b.ms) * 1000);
      f.bf.push((b.frames / b.ms) * 1000);
      figures.set(c.name, f);
      if (v.shown.last?.close !== ticks(BARS, TICKS).at(-1).close)
        console.log(`  ${c.name}: the series' last bar is not the last tick`);
    }
  }
  const plain = figures.get('plain');
  for (const c of CASES) {
    const f = figures.get(c.name);
    const rel = plain
      ? ` (${(median(f.v) / median(plain.v)).toFixed(2)}x plain; bare ${(median(f.b) / median(plain.b)).toFixed(2)}x)`
      : '';
    console.log(
      `${c.name.padEnd(16)} velmora ${median(f.v).toFixed(0).padStart(6)} ticks/s ${median(f.vf).toFixed(1).padStart(5)} frames/s` +
        `   bare ${median(f.b).toFixed(0).padStart(6)} ticks/s ${median(f.bf).toFixed(1).padStart(5)} frames/s${rel}`,
    );
    if (!TRACE && !PROFILE)
      console.log(
        `${''.padEnd(16)} velmora's main thread ${median(f.busy).toFixed(1)} us busy a tick, ${median(f.script).toFixed(1)} us of it script`,
      );
  }
  console.log(`load at the end ${loadavg()[0].toFixed(1)}`);
} finally {
  await h.close();
}
