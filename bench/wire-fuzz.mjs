// Fuzz through the real binary: mutations of every catalogue example (fields dropped, retyped, set to
// numbers at their edges, hostile and malformed strings, lone surrogates, deep nesting), sent as lines
// on standard input in batches. After every batch each chart must answer a screenshot request: the
// last chart's answer shows that the queue went through the batch (no stall), and a chart that does not
// answer while the charts after it do no longer draws (a broken chart). Counts crashes (the process or
// its web process ended), stalls, broken charts, script errors ("js_error" lines), injections (markup
// that ran) and silent refusals: lines the fuzzer knows to be bad (not JSON, an unknown action, a lone
// surrogate, a value of a type or range the catalogue refuses, a colour that is none, a required field
// dropped) beyond the ERROR and WARN lines their batch got, counting what the page's rate limit left
// out. That is a lower bound: a line with two diagnostics covers one without. Prints the figures;
// asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/wire-fuzz.mjs [--lines 1000000] [--batch 5000] [--seed 1]
//     [--idle 60]   seconds without any output line while a batch is answered: a stall
// The binary is $VELMORA_BIN (build/velmora when unset). With $VELMORA_FUZZ_DUMP set, the lines of a
// batch that stalled or broke a chart are written to that file.
import { readFileSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { load } from '../tests/unit/load.mjs';

const option = (name, fallback) =>
  process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback;
const LINES = option('--lines', 1000000);
const BATCH = option('--batch', 5000);
const IDLE_MS = option('--idle', 60) * 1000;
let seed = option('--seed', 1) >>> 0 || 1;
const CHARTS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'];
// The page's rate limit: repeats are counted in a line at most a second later.
const RATE_WINDOW_MS = 1000;

function random() {
  // xorshift32: the same seed gives the same run.
  seed ^= seed << 13;
  seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  seed >>>= 0;
  return seed / 2 ** 32;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const catalogue = JSON.parse(readFileSync(new URL('../protocol/inbound.schema.json', import.meta.url), 'utf8'));
const examples = catalogue.oneOf.flatMap((entry) => catalogue.$defs[entry.$ref.replace('#/$defs/', '')].examples ?? []);
// The catalogue's field checks, as the generator compiles them for the page.
const { ACTION_CHECKS, FIELD_TYPE } = await load('core/protocol.generated.ts');

// Hostile markup reports itself if it ever runs: the page sends a "js_error" naming it.
const INJECTED = 'FUZZ-INJECTED';
const HOSTILE = [
  `<img src=x onerror="throw new Error('${INJECTED}')">`,
  `"><script>throw new Error('${INJECTED}')</script>`,
  'url(http://127.0.0.1:9/x)',
  'red;background-image:url(x)',
  '\\72 ed',
  'image(red)',
  '\u2028\u2029',
  '\u202eevil',
  '',
  ' ',
  'x'.repeat(5000),
  '__proto__',
];
const NUMBERS = ['1e309', '-1e309', '1e308', '-0', '0', '-1', '4294967297', '9'.repeat(400), '1e-320', '0.5', '99'];
const RAW = ['\\ud800', '\\udc00x', 'a\\ud800\\ud800'];
const WRONG = () => pick([null, true, [], {}, [1, 2, 3], { a: { b: [] } }]);

function paths(value, prefix = [], out = []) {
  if (value && typeof value === 'object') {
    for (const key of Object.keys(value)) {
      out.push([...prefix, key]);
      if (out.length < 200) paths(value[key], [...prefix, key], out);
    }
  }
  return out;
}

// ---- which lines are certainly bad ----------------------------------------------------------------

function typeBit(value) {
  if (value === null) return FIELD_TYPE.null;
  if (Array.isArray(value)) return FIELD_TYPE.array;
  return FIELD_TYPE[typeof value] ?? 0;
}

/** A time the chart library can place, as the catalogue describes it. */
function placeableTime(value) {
  if (typeof value === 'number') return Number.isFinite(value) && Math.abs(value) < 1e11;
  if (typeof value === 'string') return /^\d{4}-\d{2}-\d{2}$/.test(value);
  return value !== null && typeof value === 'object' && ['year', 'month', 'day'].every((k) => typeof value[k] === 'number');
}

/** Whether a value the fuzzer put into a field described by `field` must be refused or warned about. */
function refusedValue(field, value) {
  if (value === null || value === undefined) return field.required;
  const bit = typeBit(value);
  if (field.types !== 0 && (field.types & bit) === 0) return true;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return true;
    if ((field.min !== undefined && value < field.min) || (field.max !== undefined && value > field.max)) return true;
  }
  if (field.enum && !field.enum.includes(value)) return true;
  // Every hostile string but the empty one is no colour.
  if (field.colour !== undefined && typeof value === 'string' && value !== '') return true;
  if (field.time && !placeableTime(value)) return true;
  return false;
}

/**
 * Whether one mutation, as it stands in the final command, makes the line certainly bad: the field's
 * catalogue check (its type, range, enum, colour, time, or being required) or the checks of library
 * options (finite numbers, colours) refuse or warn about it.
 */
function certainlyBad(command, mutation) {
  const { path, removed, value } = mutation;
  let parent = command;
  for (const key of path.slice(0, -1)) {
    parent = parent?.[key];
    if (parent === null || typeof parent !== 'object') return false;
  }
  const key = path.at(-1);
  // A later mutation replaced it.
  if (removed ? Object.hasOwn(parent, key) : parent[key] !== mutation.placed) return false;
  if (path.length === 1 && key === 'action') return !Object.hasOwn(ACTION_CHECKS, command.action);
  const rules = Object.hasOwn(ACTION_CHECKS, command.action) ? ACTION_CHECKS[command.action] : undefined;
  if (!rules) return true;
  if (path.length === 1 && key === 'chartId' && !removed && rules.target !== 'none' && !CHARTS.includes(value)) return true;
  if (path.length === 1 && rules.seriesId && ['id', 'seriesId', 'series_id'].includes(key)) {
    // The series id: without one the command is refused; a series that must exist does not.
    const left = ['id', 'seriesId', 'series_id'].some((name) => typeof command[name] === 'string');
    return !left || (rules.series === 'existing' && !removed);
  }
  // The field's description, following the path through object fields and array items.
  let fields = rules.fields;
  let field;
  for (let i = 0; i < path.length; i++) {
    if (field?.options) {
      // Inside library options: non-finite numbers are refused, colours that are none ignored.
      if (removed) return false;
      if (typeof value === 'number' && !Number.isFinite(value)) return true;
      return /colou?r$/i.test(key) && typeof value === 'string' && value !== '' && i === path.length - 1;
    }
    if (field?.items && /^\d+$/.test(path[i])) {
      fields = field.items;
      field = { types: FIELD_TYPE.object, required: false, fields: field.items };
      continue;
    }
    field = fields?.find((f) => f.name === path[i]);
    if (!field) return false;
    fields = field.fields;
  }
  if (removed) return field.required;
  return refusedValue(field, value);
}

// ---- the lines --------------------------------------------------------------------------------------

/** A line and whether it is certainly bad: an example with one to three mutations, or a malformed line. */
function fuzzLine() {
  const roll = random();
  if (roll < 0.01) return { text: '['.repeat(1000 + Math.floor(random() * 100000)), bad: true };
  if (roll < 0.02) return { text: pick(['not json', '{', '{"action":', 'null', '[]', '"text"', '{"action":null}']), bad: true };
  const command = structuredClone(pick(examples));
  command.chartId = pick(CHARTS);
  const targets = paths(command);
  const raws = [];
  const mutations = [];
  let surrogate = false;
  for (let n = 1 + Math.floor(random() * 3); n > 0 && targets.length > 0; n--) {
    const path = pick(targets);
    let parent = command;
    for (const key of path.slice(0, -1)) parent = parent?.[key];
    if (!parent || typeof parent !== 'object') continue;
    const key = path.at(-1);
    if (key === 'action' && random() < 0.8) continue;
    const kind = random();
    let value;
    let placed;
    if (kind < 0.15) {
      delete parent[key];
      mutations.push({ path, removed: true });
      continue;
    } else if (kind < 0.45) value = placed = pick(HOSTILE);
    else if (kind < 0.7) {
      placed = `__RAW${raws.length}__`;
      raws.push(pick(NUMBERS));
      value = JSON.parse(raws.at(-1));
    } else if (kind < 0.8) {
      placed = `__RAW${raws.length}__`;
      raws.push(`"${pick(RAW)}"`);
      surrogate = true;
      value = '\ufffd';
    } else if (kind < 0.9) value = placed = WRONG();
    else value = placed = structuredClone(pick(examples));
    parent[key] = placed;
    mutations.push({ path, value, placed });
  }
  let text = JSON.stringify(command);
  raws.forEach((raw, i) => (text = text.replace(`"__RAW${i}__"`, raw)));
  // A lone surrogate is repaired with a warning wherever it stands.
  const bad = surrogate || mutations.some((m) => certainlyBad(command, m));
  return { text, bad };
}

// ---- the output, counted as it comes ----------------------------------------------------------------

const counts = { jsErrors: 0, injections: 0, webProcessEnded: 0, diagnostics: 0 };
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
  counts.diagnostics += diagnosticsIn(record);
}

// ---- the run --------------------------------------------------------------------------------------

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
async function liveness() {
  const names = CHARTS.map((chartId) => {
    const filename = `fuzz-live-${++shot}`;
    v.send({ action: 'take_screenshot', chartId, filename });
    return filename;
  });
  lastOutputAt = performance.now();
  while (!answered.has(names.at(-1))) {
    if (v.child.exitCode !== null || performance.now() - lastOutputAt > IDLE_MS) break;
    await sleep(20);
  }
  const stalled = !answered.has(names.at(-1));
  // Answers come in order; a little time for an earlier one still on its way.
  if (!stalled) await sleep(200);
  const unanswered = CHARTS.filter((_, i) => !answered.has(names[i]));
  for (const name of names) answered.delete(name);
  return { stalled, unanswered };
}

const started = performance.now();
let sent = 0;
let batches = 0;
let stalls = 0;
let brokenCharts = 0;
let badLines = 0;
let silent = 0;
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
  while (sent < LINES) {
    const batch = [];
    let bad = 0;
    const diagnosticsBefore = counts.diagnostics;
    for (let i = 0; i < BATCH && sent < LINES; i++, sent++) {
      const line = fuzzLine();
      batch.push(line.text);
      if (line.bad) bad++;
      v.send(line.text);
    }
    batches++;
    badLines += bad;
    const { stalled, unanswered } = await liveness();
    if (v.child.exitCode !== null) break;
    if (stalled || unanswered.length > 0) {
      if (stalled) stalls++;
      else brokenCharts += unanswered.length;
      const what = stalled ? `no answer at all (idle ${IDLE_MS / 1000} s)` : `no answer from ${unanswered.join(', ')}`;
      console.log(`# ${what} after batch ${batches} (lines ${sent - batch.length + 1} to ${sent})`);
      if (process.env.VELMORA_FUZZ_DUMP) {
        writeFileSync(process.env.VELMORA_FUZZ_DUMP, batch.join('\n') + '\n');
        console.log(`#   its lines: ${process.env.VELMORA_FUZZ_DUMP}`);
      }
      if (stalls >= 3) throw new Error('three stalls: stopped');
    }
    // The repeats the rate limit held back are counted in a line within its window.
    await sleep(RATE_WINDOW_MS + 100);
    const said = counts.diagnostics - diagnosticsBefore;
    if (said < bad) silent += bad - said;
    if (batches % 10 === 0 || sent >= LINES) {
      const seconds = (performance.now() - started) / 1000;
      console.log(`${sent} lines, ${batches} batches, ${seconds.toFixed(0)} s, ${(sent / seconds).toFixed(0)} lines/s`);
    }
  }
} finally {
  const seconds = (performance.now() - started) / 1000;
  const ended = v.child.exitCode !== null || v.child.signalCode !== null;
  const exit = await v.close(30000);
  const crashed = ended || (exit.code !== 0 && exit.code !== null) ? 1 : 0;
  console.log(`wire fuzz: seed ${option('--seed', 1)}, ${sent} lines in ${batches} batches of ${BATCH}, ${seconds.toFixed(0)} s, ${(sent / seconds).toFixed(0)} lines/s`);
  console.log(
    `crashes ${crashed} (web process ended ${counts.webProcessEnded}), stalls ${stalls}, broken charts ${brokenCharts}, ` +
      `injections ${counts.injections}, js_error lines ${counts.jsErrors}, ` +
      `silent refusals ${silent} (of ${badLines} certainly bad lines; ${counts.diagnostics} diagnostics in all)`,
  );
  for (const line of jsErrorSamples) console.log(`  ${line}`);
  console.log(`exit: ${JSON.stringify(exit)}`);
}
