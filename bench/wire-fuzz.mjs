// Fuzz through the real binary: the lines of bench/fuzz-lines.mjs (mutations of every catalogue example,
// hostile and malformed strings, edge numbers, lone surrogates, deep nesting), sent on standard input in
// batches. After every batch each chart must answer a screenshot request; the answers come out in the
// order asked, so the last chart's answer shows that the queue got through the batch, and a chart whose
// answer is missing by then no longer draws (a broken chart); no output at all for --idle seconds is a
// stall. Then one certainly bad line of the batch is sent again, alone, once the page's rate limit has
// forgotten the batch: it must get its own ERROR or WARN line before the answer asked for after it.
// Counts crashes (the process or its web process ended), stalls, broken charts, script errors
// ("js_error" lines), injections (markup that ran) and silent refusals: the probes that got no line, and
// the certainly bad lines beyond the ERROR and WARN lines their batch got, counting what the rate limit
// left out (a lower bound: a line with two diagnostics covers one without). Prints the figures; asserts
// nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/wire-fuzz.mjs [--lines 1000000] [--batch 5000] [--seed 1]
//     [--idle 60]   seconds without any output line while a batch is answered: a stall
// The binary is $VELMORA_BIN (build/velmora when unset). With $VELMORA_FUZZ_DUMP set to a folder, the
// lines of each batch that stalled, broke a chart or made one throw go to batch-<n>.txt there.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { INJECTED, createFuzzer } from './fuzz-lines.mjs';

const option = (name, fallback) =>
  process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback;
const LINES = option('--lines', 1000000);
const BATCH = option('--batch', 5000);
const IDLE_MS = option('--idle', 60) * 1000;
const SEED = option('--seed', 1);
const CHARTS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'];
// The page's rate limit: repeats are counted in a line at most a second later.
const RATE_WINDOW_MS = 1000;

// ---- the output, counted as it comes ----------------------------------------------------------------

const counts = { jsErrors: 0, injections: 0, webProcessEnded: 0, diagnostics: 0, diagnosticLines: 0 };
const jsErrorSamples = [];
let lastOutputAt = performance.now();
const answered = new Set();

/** How many diagnostics one log line stands for: itself and the repeats the rate limit counted in it. */
function diagnosticsIn(record) {
  if (record.level !== 'ERROR' && record.level !== 'WARN') return 0;
  const message = String(record.message ?? '');
  const leftOut = /^(\d+) (?:page diagnostic\(s\)|more like this) left out/.exec(message);
  if (leftOut) return Number(leftOut[1]);
  const suffix = /\((\d+) more like this left out\)$/.exec(message);
  return 1 + (suffix ? Number(suffix[1]) : 0);
}

function onLine(line) {
  lastOutputAt = performance.now();
  if (line.startsWith('{"action":"screenshot"')) {
    const name = /"filename":"(fuzz-live-\d+)"/.exec(line)?.[1];
    if (name) answered.add(name);
    return;
  }
  if (line.startsWith('{"action":"js_error"')) {
    counts.jsErrors++;
    if (line.includes(INJECTED)) counts.injections++;
    if (jsErrorSamples.length < 5) jsErrorSamples.push(line.slice(0, 300));
    return;
  }
  if (!line.startsWith('{"action":"log"')) return;
  const record = JSON.parse(line);
  if (/web process ended/.test(record.message)) counts.webProcessEnded++;
  const said = diagnosticsIn(record);
  counts.diagnostics += said;
  if (said > 0) counts.diagnosticLines++;
}

// ---- the run --------------------------------------------------------------------------------------

const fuzzer = await createFuzzer({ seed: SEED, charts: CHARTS });
const v = await startVelmora();
let partial = '';
v.child.stdout.on('data', (chunk) => {
  const parts = (partial + chunk).split('\n');
  partial = parts.pop();
  for (const line of parts) onLine(line);
  // The helper keeps every line for its own waits, which this run does not use after start-up.
  v.lines.length = 0;
});

/**
 * Asks every chart for a screenshot and waits for the answers: the missing ones once the last chart
 * answered (a chart that no longer draws), or all when the output stayed silent for IDLE_MS (a stall).
 */
let shot = 0;
async function liveness(charts = CHARTS) {
  const names = charts.map((chartId) => {
    const filename = `fuzz-live-${++shot}`;
    v.send({ action: 'take_screenshot', chartId, filename });
    return filename;
  });
  lastOutputAt = performance.now();
  while (!answered.has(names.at(-1))) {
    if (v.child.exitCode !== null || performance.now() - lastOutputAt > IDLE_MS) break;
    await sleep(20);
  }
  // The answers come out in the order asked: once the last is in, a missing one is not on its way.
  const stalled = !answered.has(names.at(-1));
  const unanswered = charts.filter((_, i) => !answered.has(names[i]));
  for (const name of names) answered.delete(name);
  return { stalled, unanswered };
}

/** The next batch of lines, and how many of them are certainly bad. */
function makeBatch(size) {
  const lines = [];
  const badLines = [];
  for (let i = 0; i < size; i++) {
    const line = fuzzer.next();
    lines.push(line.text);
    if (line.bad) badLines.push(line.text);
  }
  return { lines, bad: badLines.length, badLines };
}

const started = performance.now();
let sent = 0;
let batches = 0;
let stalls = 0;
let brokenCharts = 0;
let badLines = 0;
let silent = 0;
let probes = 0;
const silentProbes = [];
try {
  // Every chart shows a series, so that the fuzzed commands have something to hit.
  v.send({ action: 'set_layout', layout: '2x2' });
  for (const [i, chartId] of CHARTS.entries()) {
    v.send({ action: 'create_candlestick_series', chartId, id: `s${i}`, options: {} });
    v.send({
      action: 'set_series_data',
      chartId,
      id: `s${i}`,
      data: Array.from({ length: 50 }, (_, k) => ({ time: 1700000000 + 60 * k, open: 10, high: 12, low: 9, close: 11 })),
    });
  }
  await liveness();
  await sleep(RATE_WINDOW_MS + 100);
  let next = makeBatch(Math.min(BATCH, LINES));
  while (next) {
    const batch = next;
    const diagnosticsBefore = counts.diagnostics;
    const jsErrorsBefore = counts.jsErrors;
    for (const line of batch.lines) v.send(line);
    sent += batch.lines.length;
    batches++;
    badLines += batch.bad;
    const answers = liveness();
    // The next batch is made while the page works through this one.
    next = sent < LINES ? makeBatch(Math.min(BATCH, LINES - sent)) : null;
    const { stalled, unanswered } = await answers;
    if (v.child.exitCode !== null) break;
    const threw = counts.jsErrors - jsErrorsBefore;
    if (stalled || unanswered.length > 0 || threw > 0) {
      if (stalled) stalls++;
      else brokenCharts += unanswered.length;
      const what = stalled
        ? `no answer at all (idle ${IDLE_MS / 1000} s)`
        : unanswered.length > 0
          ? `no answer from ${unanswered.join(', ')}`
          : `${threw} js_error line(s)`;
      console.log(`# ${what} after batch ${batches} (lines ${sent - batch.lines.length + 1} to ${sent})`);
      if (process.env.VELMORA_FUZZ_DUMP) {
        const file = join(process.env.VELMORA_FUZZ_DUMP, `batch-${batches}.txt`);
        writeFileSync(file, batch.lines.join('\n') + '\n');
        console.log(`#   its lines: ${file}`);
      }
      if (stalls >= 3) throw new Error('three stalls: stopped');
    }
    // The repeats the rate limit held back are counted in a line within its window.
    await sleep(RATE_WINDOW_MS + 100);
    const said = counts.diagnostics - diagnosticsBefore;
    if (said < batch.bad) silent += batch.bad - said;
    // One certainly bad line of the batch again, alone, once the rate limit has forgotten the batch
    // (the line that counted repeats renews its kind's window): its ERROR or WARN line must come
    // before the answer asked for after it.
    if (batch.badLines.length > 0) {
      await sleep(RATE_WINDOW_MS + 100);
      const probe = batch.badLines[batches % batch.badLines.length];
      const linesBefore = counts.diagnosticLines;
      v.send(probe);
      const { stalled: probeStalled } = await liveness(['chart-0']);
      if (v.child.exitCode !== null) break;
      if (probeStalled) {
        stalls++;
        console.log(`# no answer at all after the line ${probe.slice(0, 300)}`);
      }
      probes++;
      if (!probeStalled && counts.diagnosticLines === linesBefore) silentProbes.push(probe);
    }
    if (batches % 10 === 0 || !next) {
      const seconds = (performance.now() - started) / 1000;
      console.log(`${sent} lines, ${batches} batches, ${seconds.toFixed(0)} s, ${(sent / seconds).toFixed(0)} lines/s`);
    }
  }
} finally {
  const seconds = (performance.now() - started) / 1000;
  const ended = v.child.exitCode !== null || v.child.signalCode !== null;
  const exit = await v.close(30000);
  const crashed = ended || (exit.code !== 0 && exit.code !== null) ? 1 : 0;
  console.log(
    `wire fuzz: seed ${SEED}, ${sent} lines in ${batches} batches of ${BATCH}, ${seconds.toFixed(0)} s, ${(sent / seconds).toFixed(0)} lines/s`,
  );
  console.log(
    `crashes ${crashed} (web process ended ${counts.webProcessEnded}), stalls ${stalls}, broken charts ${brokenCharts}, ` +
      `injections ${counts.injections}, js_error lines ${counts.jsErrors}, ` +
      `silent refusals: ${silentProbes.length} of ${probes} bad lines sent alone, ` +
      `and at least ${silent} by the count (${badLines} certainly bad lines, ${counts.diagnostics} diagnostics)`,
  );
  for (const line of silentProbes.slice(0, 5)) console.log(`  silent: ${line.slice(0, 300)}`);
  for (const line of jsErrorSamples) console.log(`  ${line}`);
  console.log(`exit: ${JSON.stringify(exit)}`);
}
