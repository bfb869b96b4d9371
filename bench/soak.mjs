// Soak: four charts streaming with overlay churn for a long time, sampling the memory of the whole
// process tree (host and web processes) and the acknowledgement latency (a screenshot request sent
// behind the stream, timed until its answer). Prints every sample, then the slopes. Asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/soak.mjs [--minutes 60] [--rate 40] [--sample 30]
// --rate: lines per second in all (updates and overlay changes); --sample: seconds between samples.
// To take the stream apart: --charts N (1-4, default 4), --bar-every N (lines per new bar, default 40;
// 0: ticks on the last bar only), --overlays 0 (no overlay churn).
// The binary is $VELMORA_BIN (build/velmora when unset).
import { readFileSync, readdirSync } from 'node:fs';
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { treeRss, treeRssByName } from './proc-memory.mjs';

const option = (name, fallback) =>
  process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback;
const minutes = option('--minutes', 60);
const rate = option('--rate', 10);
const sampleEvery = option('--sample', 30) * 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const charts = ['chart-0', 'chart-1', 'chart-2', 'chart-3'].slice(0, Math.min(4, Math.max(1, option('--charts', 4))));
const barEvery = option('--bar-every', 40);
const overlays = option('--overlays', 1) !== 0;

// Least-squares slope of ys over xs.
function slope(xs, ys) {
  const n = xs.length;
  if (n < 2) return NaN;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return den === 0 ? NaN : num / den;
}

const v = await startVelmora({ readyTimeout: 120000 });
const started = performance.now();
const send = (command) => v.send(command);

// The scene: a 2x2 grid, one candlestick series per chart with 500 bars of history.
const step = 60;
let time = 1_700_000_000;
const last = charts.map(() => 100);
const bar = (i, t) => {
  const open = last[i];
  const close = Math.max(1, open + (Math.random() - 0.5) * 2);
  last[i] = close;
  return { time: t, open, high: Math.max(open, close) + Math.random(), low: Math.min(open, close) - Math.random(), close };
};
// Lines sent before the page listens are held by the host, so the scene can be sent at once.
send({ action: 'set_layout', layout: '2x2' });
charts.forEach((chartId, i) => {
  send({ action: 'create_candlestick_series', chartId, id: `s${i}`, options: {}, name: `SOAK${i}` });
  const history = [];
  for (let k = 0; k < 500; k++) history.push(bar(i, time + k * step));
  send({ action: 'set_series_data', chartId, id: `s${i}`, data: history });
});
time += 500 * step;

// Acknowledgement: a screenshot request queued behind the stream, timed until its answer.
let pendingShot = null;
async function acknowledgement() {
  const filename = `soak-${Math.round(performance.now())}.png`;
  const sent = performance.now();
  send({ action: 'take_screenshot', chartId: 'chart-0', filename });
  await v.waitForLine((line) => line.includes('"action":"screenshot"') && line.includes(filename), 120000);
  return performance.now() - sent;
}

// The stream: bar updates on every chart, and every tenth line an overlay change (price lines, boxes,
// markers and position tools created and removed again).
let sentLines = 0;
let churn = 0;
function overlayChange() {
  const i = churn % charts.length;
  const chartId = charts[i];
  const k = churn++;
  const price = last[i];
  switch (k % 8) {
    case 0:
      send({
        action: 'create_price_line',
        chartId,
        id: `s${i}`,
        line_id: `pl${k}`,
        options: { price, color: '#2962ff', title: `L${k}` },
      });
      break;
    case 1:
      send({ action: 'remove_price_line', line_id: `pl${k - 1}` });
      break;
    case 2:
      send({
        action: 'create_box',
        chartId,
        id: `b${k}`,
        data: {
          start_time: time - 20 * step,
          end_time: time,
          top_price: price + 2,
          bottom_price: price - 2,
          color: 'rgba(0,150,136,0.2)',
          text: `box ${k}`,
        },
      });
      break;
    case 3:
      send({ action: 'remove_box', id: `b${k - 1}` });
      break;
    case 4:
      send({
        action: 'add_marker',
        chartId,
        id: `s${i}`,
        data: { time, position: 'aboveBar', shape: 'arrowDown', color: '#ef5350', text: `m${k}`, id: `m${k}` },
      });
      break;
    case 5:
      send({
        action: 'remove_marker',
        chartId: charts[(k - 1) % charts.length],
        id: `s${(k - 1) % charts.length}`,
        marker_id: `m${k - 1}`,
      });
      break;
    case 6:
      send({
        action: 'create_position',
        chartId,
        id: `p${k}`,
        data: { entry_price: price, tp_price: price + 3, sl_price: price - 3, start_time: time - 10 * step, type: 'long' },
      });
      break;
    default:
      send({ action: 'remove_position', id: `p${k - 1}` });
  }
}

const samples = []; // { t (s), rssKb, latencyMs }
let streaming = true;
const stream = (async () => {
  const interval = 1000 / rate;
  let next = performance.now();
  while (streaming) {
    if (overlays && sentLines % 10 === 9) {
      overlayChange();
    } else {
      const i = sentLines % charts.length;
      if (barEvery > 0 && i === 0 && sentLines % barEvery === 0) time += step; // a new bar every 40 lines by default
      send({ action: 'update_series_data', chartId: charts[i], id: `s${i}`, data: bar(i, time) });
    }
    sentLines++;
    next += interval;
    const wait = next - performance.now();
    if (wait > 0) await sleep(wait);
  }
})();

console.log(`soak: ${minutes} min, ${rate} lines/s, a sample every ${sampleEvery / 1000} s`);
console.log('t_s\trss_mib\tack_ms\tlines\tmib by process');
const end = started + minutes * 60000;
while (performance.now() < end && v.child.exitCode === null) {
  await sleep(sampleEvery);
  let latency = NaN;
  try {
    latency = await acknowledgement();
  } catch (error) {
    console.log(`# no acknowledgement: ${error.message.split('\n')[0]}`);
  }
  const sample = { t: (performance.now() - started) / 1000, rssKb: treeRss(v.child.pid), latencyMs: latency };
  samples.push(sample);
  const byProcess = Object.entries(treeRssByName(v.child.pid))
    .map(([name, kb]) => `${name} ${(kb / 1024).toFixed(0)}`)
    .join(', ');
  console.log(`${sample.t.toFixed(0)}\t${(sample.rssKb / 1024).toFixed(1)}\t${latency.toFixed(0)}\t${sentLines}\t${byProcess}`);
}
streaming = false;
await stream;

// Slopes after the first fifth of the run (warm-up: caches, JIT, the history's first draws).
const settled = samples.filter((s) => s.t >= (minutes * 60) / 5);
const hours = settled.map((s) => s.t / 3600);
const rssSlope = slope(
  hours,
  settled.map((s) => s.rssKb / 1024),
);
const acked = settled.filter((s) => Number.isFinite(s.latencyMs));
const latencySlope = slope(
  acked.map((s) => s.t / 3600),
  acked.map((s) => s.latencyMs),
);
const sorted = acked.map((s) => s.latencyMs).sort((a, b) => a - b);
const pct = (p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN);
const errors = v.lines.filter((l) => l.includes('"level":"ERROR"') || l.includes('"action":"js_error"'));
console.log(`lines sent: ${sentLines}; samples: ${samples.length} (${settled.length} after warm-up)`);
console.log(
  `memory: first ${(samples[0]?.rssKb / 1024).toFixed(1)} MiB, last ${(samples.at(-1)?.rssKb / 1024).toFixed(1)} MiB, slope ${rssSlope.toFixed(1)} MiB/h`,
);
const firstSettled = settled[0]?.rssKb;
const growth = firstSettled ? ((samples.at(-1).rssKb - firstSettled) / firstSettled) * 100 : NaN;
console.log(`memory growth after warm-up: ${growth.toFixed(1)} % (last sample against the first)`);
// The engine's collector lets garbage pile up between its full collections, so a single sample lands
// anywhere on a saw-tooth of its own. The level is the median of a stretch of samples: the first and the
// last tenth of the run after warm-up (at least three samples each).
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2 : NaN;
};
const stretch = Math.max(3, Math.round(samples.length / 10));
if (settled.length >= 2 * stretch) {
  const early = median(settled.slice(0, stretch).map((s) => s.rssKb));
  const late = median(settled.slice(-stretch).map((s) => s.rssKb));
  console.log(
    `memory level (median of ${stretch} samples): ${(early / 1024).toFixed(1)} MiB after warm-up, ${(late / 1024).toFixed(1)} MiB at the end, ` +
      `growth ${(((late - early) / early) * 100).toFixed(1)} %`,
  );
}
console.log(
  `acknowledgement: median ${pct(0.5).toFixed(0)} ms, p95 ${pct(0.95).toFixed(0)} ms, p99 ${pct(0.99).toFixed(0)} ms, ` +
    `slope ${latencySlope.toFixed(1)} ms/h`,
);
console.log(`error log lines and js_error lines: ${errors.length}${errors.length ? `; first: ${errors[0].slice(0, 300)}` : ''}`);
const exit = await v.close(30000);
console.log(`exit: ${JSON.stringify(exit)}`);
