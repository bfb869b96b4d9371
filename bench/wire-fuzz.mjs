// Fuzz through the real binary: mutations of every catalogue example (fields dropped, retyped, set to
// numbers at their edges, hostile and malformed strings, lone surrogates, deep nesting), sent as lines
// on standard input in batches. After every batch each chart must answer a screenshot request (no
// stall, no chart that stopped answering); the run counts crashes (the process ended), stalls, script
// errors ("js_error" lines: a chart that throws when it draws), injections (markup that ran) and the
// diagnostics the page wrote. Prints the figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/wire-fuzz.mjs [--lines 1000000] [--batch 200] [--seed 1]
// The binary is $VELMORA_BIN (build/velmora when unset).
import { readFileSync, writeFileSync } from 'node:fs';
import { startVelmora } from '../tests/e2e/velmora.mjs';

const option = (name, fallback) =>
  process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback;
const LINES = option('--lines', 1000000);
const BATCH = option('--batch', 200);
let seed = option('--seed', 1) >>> 0 || 1;
const CHARTS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'];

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

function paths(value, prefix = [], out = []) {
  if (value && typeof value === 'object') {
    for (const key of Object.keys(value)) {
      out.push([...prefix, key]);
      if (out.length < 200) paths(value[key], [...prefix, key], out);
    }
  }
  return out;
}

// A line: an example with one to three mutations, or one of the malformed lines.
function fuzzLine() {
  const roll = random();
  if (roll < 0.01) return '['.repeat(1000 + Math.floor(random() * 100000));
  if (roll < 0.02) return pick(['not json', '{', '{"action":', 'null', '[]', '"text"', '{"action":null}']);
  const command = structuredClone(pick(examples));
  command.chartId = pick(CHARTS);
  const targets = paths(command);
  const raws = [];
  for (let n = 1 + Math.floor(random() * 3); n > 0 && targets.length > 0; n--) {
    const path = pick(targets);
    let parent = command;
    for (const key of path.slice(0, -1)) parent = parent?.[key];
    if (!parent || typeof parent !== 'object') continue;
    const key = path.at(-1);
    if (key === 'action' && random() < 0.8) continue;
    const kind = random();
    if (kind < 0.15) delete parent[key];
    else if (kind < 0.45) parent[key] = pick(HOSTILE);
    else if (kind < 0.7) {
      const marker = `__RAW${raws.length}__`;
      raws.push(pick(NUMBERS));
      parent[key] = marker;
    } else if (kind < 0.8) {
      const marker = `__RAW${raws.length}__`;
      raws.push(`"${pick(RAW)}"`);
      parent[key] = marker;
    } else if (kind < 0.9) parent[key] = pick([null, true, [], {}, [1, 2, 3], { a: { b: [] } }]);
    else parent[key] = structuredClone(pick(examples));
  }
  let text = JSON.stringify(command);
  raws.forEach((raw, i) => (text = text.replace(`"__RAW${i}__"`, raw)));
  return text;
}

const v = await startVelmora();
const started = performance.now();
let sent = 0;
let batches = 0;
let stalls = 0;
let crashed = false;
let shot = 0;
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
  while (sent < LINES) {
    const batch = [];
    for (let i = 0; i < BATCH && sent < LINES; i++, sent++) {
      batch.push(fuzzLine());
      v.send(batch.at(-1));
    }
    batches++;
    // Each chart answers, or the batch stalled it.
    for (const chartId of CHARTS) {
      const name = `fuzz-${++shot}.png`;
      v.send({ action: 'take_screenshot', chartId, filename: name });
      try {
        await v.waitForLine((l) => l.startsWith('{"action":"screenshot"') && l.includes(name), 20000);
      } catch {
        stalls++;
        console.log(`# no answer from ${chartId} after batch ${batches}; the batch:`);
        for (const line of batch) console.log(`#   ${line.slice(0, 200)}`);
        if (process.env.VELMORA_FUZZ_DUMP) writeFileSync(process.env.VELMORA_FUZZ_DUMP, batch.join('\n') + '\n');
        if (stalls >= 3) throw new Error('three stalls: stopped');
      }
    }
    if (v.child.exitCode !== null) {
      crashed = true;
      break;
    }
    // The output keeps only what is counted below.
    if (v.lines.length > 100000) v.lines.splice(0, v.lines.length - 1000);
    if (batches % 50 === 0) {
      const seconds = (performance.now() - started) / 1000;
      console.log(`${sent} lines, ${batches} batches, ${seconds.toFixed(0)} s, ${(sent / seconds).toFixed(0)} lines/s`);
    }
  }
} finally {
  const seconds = (performance.now() - started) / 1000;
  const jsErrors = v.lines.filter((l) => l.startsWith('{"action":"js_error"'));
  const injected = v.lines.filter((l) => l.includes(INJECTED) && l.includes('js_error'));
  const exit = await v.close(30000);
  console.log(`wire fuzz: ${sent} lines in ${batches} batches, ${seconds.toFixed(0)} s`);
  console.log(
    `crashes ${crashed || (exit.code !== 0 && exit.code !== null) ? 1 : 0}, stalls ${stalls}, ` +
      `injections ${injected.length}, js_error lines (charts that threw) ${jsErrors.length}`,
  );
  for (const line of jsErrors.slice(0, 5)) console.log(`  ${line.slice(0, 300)}`);
  console.log(`exit: ${JSON.stringify(exit)}`);
}
