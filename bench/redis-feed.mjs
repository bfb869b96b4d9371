// The Redis feed's figures, printed (nothing asserted). Run under Xvfb after building velmora and
// velmora-fixture:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/redis-feed.mjs [--seconds N] [--candles N]
//     [--only latency|rate|late]
//
// 1. Bot to viewer latency, p50/p99, at 1,000 and 10,000 lines/s: a line XADDed to the session (or
//    written to the window's stdin, the local pipe) until the fixture page's echo of it is on the
//    viewer's stdout.
// 2. The highest sustained rate with nothing lost: doubling the rate until the viewer falls behind.
// 3. A late viewer joining a session whose snapshot holds N candles (1,000,000): time from the
//    attach to the chart drawn (the answer to a screenshot request that follows the snapshot).
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { startRedis, respClient } from '../tests/shared/redis.mjs';
import { barTime } from '../tests/shared/bars.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const seconds = arg('--seconds', 3);
const candles = arg('--candles', 1000000);
// --only latency|rate|late runs one part.
const only = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1] : null;
const part = (name) => !only || only === name;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// Sends `rate` lines/s for `seconds` through `send`, timing each until the viewer echoes it.
async function run(v, send, rate) {
  const sentAt = new Map();
  const latencies = [];
  const onData = () => {
    for (const line of v.lines.splice(0)) {
      if (!line.startsWith('{"action":"seq"')) continue;
      const n = JSON.parse(line).data;
      const at = sentAt.get(n);
      if (at !== undefined) latencies.push(performance.now() - at);
    }
  };
  v.child.stdout.on('data', onData);
  const total = Math.round(rate * seconds);
  const start = performance.now();
  const base = 1e9 * Math.floor(Math.random() * 1000);
  for (let i = 0; i < total; i++) {
    const due = start + (i * 1000) / rate;
    const wait = due - performance.now();
    if (wait > 1) await sleep(wait);
    sentAt.set(base + i, performance.now());
    send(JSON.stringify({ fixture: 'seq', n: base + i }));
  }
  const deadline = performance.now() + 10000;
  while (latencies.length < total && performance.now() < deadline) await sleep(20);
  v.child.stdout.off('data', onData);
  latencies.sort((a, b) => a - b);
  return { total, got: latencies.length, p50: pct(latencies, 50), p99: pct(latencies, 99) };
}

const fmt = (r) => `${r.got}/${r.total} lines, p50 ${r.p50?.toFixed(1)} ms, p99 ${r.p99?.toFixed(1)} ms`;

const redis = await startRedis();
const bot = respClient(redis.port);
try {
  const viewer = await startVelmora({ fixture: true, args: ['attach', redis.url('bench'), '--from', 'now'] });
  const local = await startVelmora({ fixture: true });
  await local.sendUntil({ fixture: 'probe' }, /"probe"/);
  await sleep(1000);
  const viaRedis = (line) => bot.call('XADD', 'velmora:bench:in', '*', 'line', line);
  const viaPipe = (line) => local.send(line);
  for (const rate of part('latency') ? [1000, 10000] : []) {
    console.log(`${rate} lines/s through Redis:  ${fmt(await run(viewer, viaRedis, rate))}`);
    console.log(`${rate} lines/s through a pipe:  ${fmt(await run(local, viaPipe, rate))}`);
  }
  let best = 0;
  for (let rate = 1000; part('rate') && rate <= 256000; rate *= 2) {
    const r = await run(viewer, viaRedis, rate);
    const kept = r.got === r.total && r.p99 < 1000;
    console.log(`${rate} lines/s through Redis: ${fmt(r)}${kept ? '' : ' (behind)'}`);
    if (!kept) break;
    best = rate;
  }
  if (part('rate')) console.log(`highest sustained rate with nothing lost (p99 under 1 s): ${best} lines/s`);
  await viewer.close();
  await local.close();

  if (!part('late')) process.exit(0);
  // A late viewer, the real page: the snapshot holds the series with `candles` bars.
  const bars = Array.from({ length: candles }, (_, i) => {
    const open = 100 + Math.sin(i / 50) * 10;
    return { time: barTime(i), open, high: open + 1, low: open - 1, close: open + 0.5 };
  });
  const lines = [
    JSON.stringify({ action: 'set_layout', layout: 'single' }),
    JSON.stringify({ action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: {} }),
    JSON.stringify({ action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars }),
  ];
  const upto = await bot.call(
    'XADD',
    'velmora:late:in',
    '*',
    'line',
    JSON.stringify({ action: 'take_screenshot', chartId: 'chart-0', filename: 'drawn' }),
  );
  await bot.call('HSET', 'velmora:late:snapshot', 'upto', '0-1', 'lines', lines.join('\n'));
  const started = performance.now();
  const late = await startVelmora({ args: ['attach', redis.url('late')] });
  await late.waitForLine((l) => l.includes('"filename":"drawn'), 300000);
  console.log(
    `late viewer, snapshot of ${candles} candles (${(lines[2].length / 1e6).toFixed(1)} MB line): attach to drawn ${(performance.now() - started).toFixed(0)} ms (entry ${upto})`,
  );
  await late.close();
} finally {
  bot.close();
  await redis.close();
}
