// Live market speed: Velmora through its real wire against a bare page (the same WebKitGTK engine and
// chart library, no Velmora) doing the same work. Prints figures and their ratios; asserts nothing.
// Needs an X display (bench/live.sh starts Xvfb and builds what is needed).
//
//   node bench/live.mjs [--only ticks|bulk|startup] [--ticks N] [--ticks-1m N] [--rounds N] [--scenario TEXT]
// (--scenario runs only the tick scenarios whose name contains TEXT, e.g. "100,000 bars"; --ticks-1m
// is the number of ticks of the 1,000,000-bar run, 300 unless given; --rounds is the number of rounds
// of the bulk loads and of start-up, each figure their median, 3 unless given)
//
// Every figure is printed with its target and "met" or the gap. Velmora's frames per second while it
// applies the ticks come from the page's frame counter (VELMORA_FRAME_STATS=1: the page logs its frame
// rate once a second); the frames counted are those of the log lines between the first write and the
// acknowledgement.
//
// Ticks: a candlestick history of N bars (fitted, so all are on screen, or with the last 150 bars in
// view: `set_visible_range` here, `setVisibleRange` on the bare page), then ticks that replace the
// last bar, a new bar every 10 ticks, written as fast as the pipe takes them; the time runs from the
// first write to the reply to a `take_screenshot` sent behind them (the queue runs in order, so the
// reply means every tick before it was applied). The bare page applies the same ticks with `update()`
// each, as many as fit in 8 ms per frame, for at most 10 s, and counts its frames. Beside the rate,
// the CPU time Velmora's process tree (host and web processes) spent over the run, per tick: on a
// machine shared with other work that cost moves far less than the rate does.
// Bulk: one `set_series_data` of N candles, in the row form and in the columnar form (one array per
// field), from the first byte written to the screenshot reply, against
// the bare page's JSON.parse + setData + fitContent + takeScreenshot of the same text; and against the
// same with the bare window's own paint before the screenshot (Velmora's window paints the chart before
// the screenshot that acknowledges it draws it once more); then the process trees' memory, idle (one
// empty candlestick series, against the bare page with the same chart, and against a blank bare window)
// and 1 s and 5 s after the data (what the garbage collector has not yet freed counts in the first). Start-up: exec to "__READY__" against exec to a bare window's first script message.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { treeCpuMs, treeRss } from './proc-memory.mjs';
import { history, STEP, T0 } from './bars.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.VELMORA_BUILD ?? join(root, 'build');
const bareBin = join(build, 'bench', 'velmora-bare-window');
// The host sets this for itself where there is no DRM render node; the bare window gets the same.
const bareEnv = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? '1' };
const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const only = option('--only');
const runs = (part) => !only || only === part;
const tickCount = Number(option('--ticks')) || 20000;
const tickCount1m = Number(option('--ticks-1m')) || 300;
const rounds = Number(option('--rounds')) || 3;
const scenarioFilter = option('--scenario');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : String(x));

/** count ticks after a history of n bars, spread round-robin over the series ids; 10 ticks per bar. */
function ticks(n, count, ids) {
  const out = [];
  const perSeries = Math.ceil(count / ids.length);
  for (let k = 0; k < perSeries; k++) {
    const index = n + Math.floor(k / 10);
    const open = 100;
    const close = 100 + Math.sin(k) * 2;
    const bar = { time: T0 + index * STEP, open, high: 103, low: 97, close };
    for (const id of ids) if (out.length < count) out.push({ id, bar });
  }
  return out;
}

// --- Velmora through the wire ---------------------------------------------------------------------

async function velmora(env = {}) {
  const v = await startVelmora({ readyTimeout: 120000, env, bin: join(build, 'velmora') });
  // The page may still be loading after the readiness wait: a screenshot reply says it listens.
  await v.sendUntil({ action: 'take_screenshot' }, /^\{"action":"screenshot"/, { interval: 2000, ms: 120000 });
  return v;
}

let acks = 0;
/** Resolves when the page has run everything sent before: the reply to a screenshot of a unique name. */
async function ack(v, chartId = 'chart-0', ms = 900000) {
  const filename = `ack-${++acks}.png`;
  v.send({ action: 'take_screenshot', chartId, filename });
  await v.waitForLine((l) => l.startsWith('{"action":"screenshot"') && l.includes(`"filename":"${filename}"`), ms);
}

function write(v, text) {
  return new Promise((resolve) => v.child.stdin.write(text, resolve));
}

const pointerOver = () => {
  try {
    execFileSync('xdotool', ['mousemove', '600', '450']);
    return true;
  } catch {
    return false;
  }
};
const pointerAway = () => {
  try {
    execFileSync('xdotool', ['mousemove', '1900', '1070']);
  } catch {
    // no xdotool: the pointer stays where it is
  }
};

/** The time range of the last `bars` bars of an n-bar history. */
const lastBars = (n, bars) => ({ from: T0 + (n - bars) * STEP, to: T0 + (n - 1) * STEP });

/** The history in the columnar form: one array per field. */
function columnsOf(data) {
  return {
    time: data.map((b) => b.time),
    open: data.map((b) => b.open),
    high: data.map((b) => b.high),
    low: data.map((b) => b.low),
    close: data.map((b) => b.close),
  };
}

async function velmoraTicks({ n, charts = 1, markers = 0, pointer = false, lastInView, count }) {
  const v = await velmora({ VELMORA_FRAME_STATS: '1' });
  try {
    const ids = Array.from({ length: charts }, (_, c) => `s${c}`);
    if (charts > 1) v.send({ action: 'set_layout', layout: '2x2' });
    const data = history(n);
    for (const [c, id] of ids.entries()) {
      v.send({ action: 'create_candlestick_series', chartId: `chart-${c}`, id, options: {} });
      v.send({ action: 'set_series_data', chartId: `chart-${c}`, id, data });
    }
    if (markers > 0) {
      const list = Array.from({ length: markers }, (_, i) => ({
        time: T0 + (n - 1 - i * 20) * STEP,
        position: 'aboveBar',
        shape: 'arrowDown',
        color: '#f00',
        text: `m${i}`,
      }));
      v.send({ action: 'add_markers_bulk', id: 's0', data: list });
    }
    if (lastInView) {
      for (const c of ids.keys()) v.send({ action: 'set_visible_range', chartId: `chart-${c}`, data: lastBars(n, lastInView) });
    }
    await ack(v);
    if (pointer) pointerOver();
    await sleep(500);
    const lines = ticks(n, count, ids).map(({ id, bar }) => {
      const c = ids.indexOf(id);
      return `{"action":"update_series_data","chartId":"chart-${c}","id":"${id}","data":${JSON.stringify(bar)}}\n`;
    });
    const text = lines.join('');
    const firstLine = v.lines.length;
    const start = performance.now();
    const cpuBefore = treeCpuMs(v.child.pid);
    await write(v, text);
    await ack(v);
    const seconds = (performance.now() - start) / 1000;
    const cpuUs = ((treeCpuMs(v.child.pid) - cpuBefore) * 1000) / count;
    return { rate: count / seconds, seconds, cpuUs, fps: frameRate(v.lines.slice(firstLine)), rss: treeRss(v.child.pid) };
  } finally {
    if (pointer) pointerAway();
    await v.close();
  }
}

/** Frames per second over the page's frame-rate log lines among `lines`; NaN when there are none. */
function frameRate(lines) {
  let frames = 0;
  let ms = 0;
  for (const line of lines) {
    const match = line.match(/frame rate: [\d.]+ frames\/s \((\d+) frames in (\d+) ms\)/);
    if (!match) continue;
    frames += Number(match[1]);
    ms += Number(match[2]);
  }
  return ms > 0 ? (frames * 1000) / ms : NaN;
}

async function velmoraBulk(n, { columnar = false } = {}) {
  const v = await velmora();
  try {
    v.send({ action: 'create_candlestick_series', id: 's0', options: {} });
    await ack(v);
    await sleep(1000);
    const idle = treeRss(v.child.pid);
    // Encoded before the clock starts: turning the text into bytes is the controller's work (Node.js
    // takes longer to write a 100 MB string to a pipe than the bytes of it).
    const data = columnar ? columnsOf(history(n)) : history(n);
    const line = Buffer.from(JSON.stringify({ action: 'set_series_data', id: 's0', data }) + '\n');
    const start = performance.now();
    await write(v, line);
    await ack(v);
    const ms = performance.now() - start;
    await sleep(1000);
    const rss = treeRss(v.child.pid);
    await sleep(4000);
    return { ms, idle, rss, settledRss: treeRss(v.child.pid) };
  } finally {
    await v.close();
  }
}

// --- the bare page ---------------------------------------------------------------------------------

const dir = mkdtempSync(join(tmpdir(), 'velmora-live-'));
const library = join(
  root,
  'src-frontend',
  'node_modules',
  'lightweight-charts',
  'dist',
  'lightweight-charts.standalone.production.js',
);
const barePage = join(dir, 'bare.html');
writeFileSync(
  barePage,
  `<!DOCTYPE html><html><head><meta charset="UTF-8"><style>body{margin:0;background:#1e2230;display:grid;
grid-template-columns:1fr 1fr;height:100vh}body.one{grid-template-columns:1fr}div{min-height:0}</style>
<script src="${pathToFileURL(library)}"></script></head><body><script>
const post = (o) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(o));
const p = JSON.parse(decodeURIComponent(location.hash.slice(1)));
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
${history.toString()}
${ticks.toString()}
const T0 = ${T0}, STEP = ${STEP};
async function main() {
  if (p.charts === 1) document.body.className = 'one';
  const series = {};
  const charts = [];
  for (let c = 0; c < p.charts; c++) {
    const cell = document.body.appendChild(document.createElement('div'));
    cell.style.height = p.charts === 1 ? '100vh' : '50vh';
    // Velmora's window runs with an en-GB language whatever LANG says; under LANG=C the library's
    // default locale ("C") is not one Intl accepts.
    const chart = LightweightCharts.createChart(cell, { autoSize: true, localization: { locale: 'en-GB' } });
    charts.push(chart);
    series['s' + c] = chart.addSeries(LightweightCharts.CandlestickSeries, {});
  }
  if (p.mode === 'idle') {
    // The chart Velmora's window shows before any data: one empty candlestick series.
    await frame();
    await frame();
    post({ idle: true });
    return;
  }
  if (p.mode === 'bulk') {
    await frame();
    const text = JSON.stringify({ action: 'set_series_data', id: 's0', data: history(p.n) });
    await frame();
    const start = performance.now();
    const command = JSON.parse(text);
    series.s0.setData(command.data);
    charts[0].timeScale().fitContent();
    const applied = performance.now();
    // The window paints the chart, then a screenshot acknowledges it, as Velmora's run does.
    await frame();
    await frame();
    const painted = performance.now();
    charts[0].takeScreenshot().toDataURL('image/png');
    const end = performance.now();
    post({ ms: applied - start + (end - painted), acknowledgedMs: end - start });
    return;
  }
  const data = history(p.n);
  for (let c = 0; c < p.charts; c++) {
    series['s' + c].setData(data);
    charts[c].timeScale().fitContent();
    if (p.lastInView) charts[c].timeScale().setVisibleRange({ from: T0 + (p.n - p.lastInView) * STEP, to: T0 + (p.n - 1) * STEP });
  }
  if (p.markers) LightweightCharts.createSeriesMarkers(series.s0, Array.from({ length: p.markers }, (_, i) => ({
    time: T0 + (p.n - 1 - i * 20) * STEP, position: 'aboveBar', shape: 'arrowDown', color: '#f00', text: 'm' + i })));
  await frame(); await frame();
  if (p.pointer) {
    // The bench moves the pointer over the window now; the stream starts once the crosshair follows it.
    post({ ready: true });
    await new Promise((r) => setTimeout(r, 1500));
  }
  const list = ticks(p.n, p.count, Object.keys(series));
  let next = 0, frames = 0;
  const start = performance.now();
  while (next < list.length && performance.now() - start < 10000) {
    await frame();
    frames++;
    const t = performance.now();
    while (next < list.length && performance.now() - t <= 8) { series[list[next].id].update(list[next].bar); next++; }
  }
  await frame();
  const seconds = (performance.now() - start) / 1000;
  post({ rate: next / seconds, fps: frames / seconds, applied: next });
}
main().catch((e) => post({ error: String(e) }));
</script></body></html>`,
);

function runBare(params, { ms = 900000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(bareBin, [pathToFileURL(barePage).href + '#' + encodeURIComponent(JSON.stringify(params))], {
      stdio: ['ignore', 'pipe', 'ignore'],
      env: bareEnv,
    });
    let buffer = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error('bare page gave no figures in time'));
    }, ms);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', async (chunk) => {
      buffer += chunk;
      let result;
      for (let end; !result && (end = buffer.indexOf('\n')) >= 0; buffer = buffer.slice(end + 1)) {
        const match = buffer.slice(0, end).match(/^data (.*)$/);
        if (!match) continue;
        const message = JSON.parse(match[1]);
        if (!message.ready) result = message;
        // As over Velmora's window: the pointer rests over the chart while the ticks stream.
        else if (pointerOver()) execFileSync('xdotool', ['mousemove', '601', '451']);
      }
      if (!result) return;
      clearTimeout(timer);
      if (params.pointer) pointerAway();
      await sleep(1000);
      result.rss = treeRss(child.pid);
      if (params.mode === 'bulk') {
        await sleep(4000);
        result.settledRss = treeRss(child.pid);
      }
      child.kill('SIGTERM');
      if (result.error) reject(new Error(result.error));
      else resolve(result);
    });
  });
}

async function bareIdleRss() {
  const child = spawn(bareBin, [], { stdio: ['ignore', 'pipe', 'ignore'], env: bareEnv });
  await new Promise((resolve) => child.stdout.once('data', resolve));
  await sleep(1500);
  const rss = treeRss(child.pid);
  child.kill('SIGTERM');
  return rss;
}

async function startupRound(bin, args, marker) {
  const start = performance.now();
  const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'ignore'] });
  child.stdout.setEncoding('utf8');
  let buffer = '';
  const ms = await new Promise((resolve) => {
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      if (buffer.split('\n').includes(marker)) resolve(performance.now() - start);
    });
  });
  child.kill('SIGTERM');
  await new Promise((resolve) => child.once('exit', resolve));
  return ms;
}

// --- the scenarios ----------------------------------------------------------------------------------

/**
 * One figure: Velmora's, the bare page's, their ratio and the target. `target` is { text, met(ours,
 * bare) -> boolean, gap(ours, bare) -> text }; the verdict says "met" or the gap.
 */
const row = (name, ours, bare, unit, target) => {
  let verdict = '';
  if (target) {
    const met = target.met(ours, bare);
    verdict = met === undefined ? 'not judged' : met ? 'met' : `GAP: ${target.gap(ours, bare)}`;
  }
  console.log(
    `${name.padEnd(52)} velmora ${fmt(ours).padStart(8)} ${unit}   bare ${fmt(bare).padStart(8)} ${unit}   ratio ${fmt(ours / bare, 2).padStart(6)}   ${target ? target.text : ''}   ${verdict}`,
  );
};
const atLeast = (floor, unit) => ({
  text: `target >= ${floor.toLocaleString('en')}${unit}`,
  met: (ours) => ours >= floor,
  gap: (ours) => `${fmt(floor / ours, 1)}x short`,
});
const bareRatioAtMost = (limit) => ({
  text: `target <= ${limit}x bare`,
  met: (ours, bare) => ours / bare <= limit,
  gap: (ours, bare) => `${fmt(ours / bare, 2)}x, ${fmt(ours - bare * limit)} over`,
});
const bareExtraAtMost = (extra, unit) => ({
  text: `target <= bare + ${extra} ${unit}`,
  met: (ours, bare) => ours - bare <= extra,
  gap: (ours, bare) => `+${fmt(ours - bare)} ${unit}`,
});

console.log(
  `# live.mjs  ${new Date().toISOString()}  load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
);

if (runs('ticks')) {
  let plain100k;
  const PLAIN_100K = 'ticks/s, 100,000 bars, whole history in view';
  const scenarios = [
    { name: 'ticks/s, 1,000 bars, whole history in view', n: 1000, target: atLeast(20000, '/s') },
    { name: 'ticks/s, 1,000 bars, last 150 bars in view', n: 1000, lastInView: 150, target: atLeast(20000, '/s') },
    { name: PLAIN_100K, n: 100000, target: atLeast(20000, '/s'), fpsTarget: true },
    { name: 'ticks/s, 100,000 bars, last 150 bars in view', n: 100000, lastInView: 150, target: atLeast(20000, '/s') },
    { name: 'ticks/s, 4 charts x 100,000 bars', n: 100000, charts: 4, target: atLeast(10000, '/s in all') },
    {
      name: 'ticks/s, 100,000 bars, 50 markers, pointer',
      n: 100000,
      markers: 50,
      pointer: true,
      target: {
        text: 'target >= 0.8x plain 100,000',
        met: (ours) => (plain100k === undefined ? undefined : ours >= 0.8 * plain100k),
        gap: (ours) => `${fmt(ours / plain100k, 2)}x plain`,
      },
    },
    { name: 'ticks/s, 1,000,000 bars, whole history in view', n: 1000000, target: atLeast(20000, '/s') },
    { name: 'ticks/s, 1,000,000 bars, last 150 bars in view', n: 1000000, lastInView: 150, target: atLeast(20000, '/s') },
  ];
  for (const s of scenarios) {
    if (scenarioFilter && !s.name.includes(scenarioFilter)) continue;
    const count = s.n >= 1000000 ? tickCount1m : tickCount;
    const ours = await velmoraTicks({ ...s, count });
    const bare = await runBare({
      mode: 'ticks',
      n: s.n,
      charts: s.charts ?? 1,
      markers: s.markers ?? 0,
      pointer: !!s.pointer,
      lastInView: s.lastInView ?? 0,
      count,
    });
    if (s.name === PLAIN_100K) plain100k = ours.rate;
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    row(`${s.name} (${count} ticks)`, ours.rate, bare.rate, '/s', s.target);
    const frames =
      `${''.padEnd(52)} frames/s while applying: velmora ${fmt(ours.fps, 1)}, bare page ${fmt(bare.fps, 1)}; ` +
      `velmora's CPU time ${fmt(ours.cpuUs, 1)} us a tick`;
    const fpsVerdict = s.fpsTarget
      ? `   target >= 20 frames/s   ${ours.fps >= 20 ? 'met' : `GAP: ${fmt(20 / ours.fps, 1)}x short`}`
      : '';
    console.log(`${frames}${fpsVerdict}   (load ${load})`);
  }
}

if (runs('bulk')) {
  for (const n of [100000, 1000000]) {
    // Rounds in turn, Velmora then the bare page; each figure is the median of its rounds.
    const oursRounds = [];
    const columnarRounds = [];
    const bareRounds = [];
    for (let r = 0; r < rounds; r++) {
      oursRounds.push(await velmoraBulk(n));
      columnarRounds.push(await velmoraBulk(n, { columnar: true }));
      bareRounds.push(await runBare({ mode: 'bulk', n, charts: 1 }));
    }
    const pick = (list, key) => median(list.map((x) => x[key]));
    const ours = { ms: pick(oursRounds, 'ms'), idle: pick(oursRounds, 'idle'), rss: pick(oursRounds, 'rss') };
    ours.settledRss = pick(oursRounds, 'settledRss');
    const columnar = { ms: pick(columnarRounds, 'ms'), rss: pick(columnarRounds, 'rss') };
    const bare = { ms: pick(bareRounds, 'ms'), acknowledgedMs: pick(bareRounds, 'acknowledgedMs'), rss: pick(bareRounds, 'rss') };
    bare.settledRss = pick(bareRounds, 'settledRss');
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    // The bare page holds every bar in the library; Velmora hands it a window of its store, so the
    // targets are a fraction of the bare page's parse + setData + draw.
    row(`set_series_data ${n} candles, rows, to drawn (load ${load})`, ours.ms, bare.ms, 'ms', bareRatioAtMost(0.3));
    row(`  the same, columnar form`, columnar.ms, bare.ms, 'ms', bareRatioAtMost(0.15));
    row(`  rows, bare painted in its window first`, ours.ms, bare.acknowledgedMs, 'ms', bareRatioAtMost(0.3));
    row(`  columnar, bare painted in its window first`, columnar.ms, bare.acknowledgedMs, 'ms', bareRatioAtMost(0.15));
    row(`  columnar: memory 1 s after (process tree)`, columnar.rss / 1024, bare.rss / 1024, 'MB', bareExtraAtMost(150, 'MB'));
    row(`  memory 1 s after (process tree)`, ours.rss / 1024, bare.rss / 1024, 'MB', bareExtraAtMost(150, 'MB'));
    row(`  memory 5 s after (process tree)`, ours.settledRss / 1024, bare.settledRss / 1024, 'MB', bareExtraAtMost(150, 'MB'));
    if (n === 100000) {
      const bareIdle = await runBare({ mode: 'idle', n: 0, charts: 1 });
      row(`  memory idle (process tree)`, ours.idle / 1024, bareIdle.rss / 1024, 'MB', bareRatioAtMost(1.1));
      const blank = await bareIdleRss();
      row(`  memory idle against a blank bare window`, ours.idle / 1024, blank / 1024, 'MB');
    }
  }
}

if (runs('startup')) {
  const ours = [];
  const bare = [];
  for (let r = 0; r < rounds; r++) {
    ours.push(await startupRound(join(build, 'velmora'), [], '__READY__'));
    bare.push(await startupRound(bareBin, [], 'first-message'));
  }
  row('start-up: exec to __READY__ / first message', median(ours), median(bare), 'ms', bareExtraAtMost(250, 'ms'));
}
