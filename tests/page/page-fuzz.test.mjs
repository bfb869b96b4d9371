// Fuzzes the page's command handling: valid commands (the examples of every action of the protocol
// catalogue, and more built like the other page tests build theirs) mutated into wrong types, missing
// fields, huge and non-finite numbers and hostile strings in every text field. After each batch the
// page must still answer a sentinel command, every chart must still draw with no uncaught error, no
// markup may have been injected, and no prototype polluted. Prints what it tried.
//
// Short run (ctest): a few hundred commands. Long run:
//   VELMORA_FUZZ_COMMANDS=20000 VELMORA_FUZZ_SEED=7 VELMORA_DIST=src-frontend/dist \
//     node --test tests/page/page-fuzz.test.mjs
// With VELMORA_FUZZ_TRACE=<file> each batch is written to that file before it is sent (a page that
// hangs answers nothing, so the batch that hung it is the one left there).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { chartBrowser } from './chart-page.mjs';
import { bars, bar } from './overlay-fixture.mjs';

const COMMANDS = Number(process.env.VELMORA_FUZZ_COMMANDS ?? 300);
const SEED = Number(process.env.VELMORA_FUZZ_SEED ?? 1);
const BATCH = 25;
const MARKER = 'data-fuzz-marker';

// The page's actions and their examples, from the protocol catalogue.
const CATALOGUE = JSON.parse(readFileSync(new URL('../../protocol/inbound.schema.json', import.meta.url), 'utf8'));
const ACTION_NAMES = CATALOGUE.oneOf.map((entry) => entry.$ref.replace('#/$defs/', ''));
const CATALOGUE_EXAMPLES = ACTION_NAMES.flatMap((name) => CATALOGUE.$defs[name].examples ?? []);

const c0 = 'chart-0';
const candles = bars().slice(0, 20);
const points = candles.map((b) => ({ time: b.time, value: b.close }));
// Valid commands, as the feature tests send them, in an order that builds what later ones act on. The
// catalogue's examples join them as seeds; an action with neither is sent as its bare envelope (and
// the test names it).
const SEEDS = [
  { action: 'set_layout', layout: '2x2' },
  { action: 'configure_chart', chartId: c0, data: { layout: { textColor: '#abcdef' }, timeScale: { barSpacing: 4 } } },
  { action: 'create_candlestick_series', chartId: c0, id: 'main', options: { upColor: '#26a69a' }, name: 'MAIN' },
  { action: 'create_line_series', chartId: c0, id: 'line', options: { color: '#2196f3' }, name: 'Line' },
  { action: 'create_area_series', chartId: c0, id: 'area', options: { lineColor: '#ff9800' } },
  { action: 'create_histogram_series', chartId: c0, id: 'hist', options: { color: '#26a69a' } },
  { action: 'create_segmented_line', chartId: c0, id: 'seg', options: {} },
  { action: 'create_segmented_band', chartId: c0, id: 'band', options: {} },
  { action: 'set_series_data', chartId: c0, id: 'main', data: candles },
  { action: 'set_series_data', chartId: c0, id: 'line', data: points },
  { action: 'update_series_data', chartId: c0, id: 'main', data: { ...candles[19], time: bar(20) } },
  { action: 'update_series_options', chartId: c0, id: 'line', options: { color: '#ff0000', lineWidth: 3 } },
  { action: 'set_volume_data', chartId: c0, id: 'main', data: points.map((p) => ({ ...p, color: '#26a69a' })) },
  { action: 'update_volume_data', chartId: c0, id: 'main', data: { time: bar(20), value: 5 } },
  { action: 'remove_series', chartId: c0, id: 'area' },
  { action: 'fit_content', chartId: c0 },
  { action: 'set_visible_range', chartId: c0, data: { from: bar(2), to: bar(15) } },
  {
    action: 'create_position',
    chartId: c0,
    id: 'pos',
    data: { entry_price: 100, sl_price: 95, tp_price: 110, start_time: bar(3), end_time: bar(12), type: 'long', quantity: 2 },
  },
  { action: 'update_position', chartId: c0, id: 'pos', data: { tp_price: 112 } },
  { action: 'remove_position', chartId: c0, id: 'pos' },
  {
    action: 'create_box',
    chartId: c0,
    id: 'box',
    data: {
      start_time: bar(2),
      end_time: bar(8),
      top_price: 110,
      bottom_price: 95,
      color: 'rgba(0, 0, 255, 0.3)',
      text: 'Box',
      text_color: '#fff',
      border_color: '#00f',
    },
  },
  { action: 'update_box', chartId: c0, id: 'box', data: { color: '#ff000055', text: 'moved' } },
  { action: 'remove_box', chartId: c0, id: 'box' },
  {
    action: 'create_line_tool',
    chartId: c0,
    id: 'tl',
    data: {
      type: 'trendline',
      start_time: bar(1),
      start_price: 100,
      end_time: bar(9),
      end_price: 108,
      color: '#2196F3',
      text: 'trend',
    },
  },
  {
    action: 'create_line_tool',
    chartId: c0,
    id: 'fib',
    data: { type: 'fib', start_time: bar(1), start_price: 95, end_time: bar(9), end_price: 115 },
  },
  { action: 'update_line_tool', chartId: c0, id: 'tl', data: { end_price: 111 } },
  { action: 'remove_line_tool', chartId: c0, id: 'tl' },
  {
    action: 'add_marker',
    chartId: c0,
    seriesId: 'main',
    data: { id: 'm1', time: bar(4), position: 'aboveBar', shape: 'arrowDown', color: '#f00', text: 'Sell' },
  },
  {
    action: 'add_markers_bulk',
    chartId: c0,
    seriesId: 'main',
    data: [{ id: 'm2', time: bar(5), position: 'belowBar', shape: 'arrowUp', color: '#0f0', text: 'Buy' }],
  },
  { action: 'update_marker', chartId: c0, seriesId: 'main', data: { id: 'm1', text: 'Exit' } },
  { action: 'remove_marker', chartId: c0, seriesId: 'main', data: { id: 'm2' } },
  { action: 'remove_all_markers', chartId: c0, seriesId: 'main' },
  { action: 'remove_all_positions', chartId: c0 },
  { action: 'remove_all_boxes', chartId: c0 },
  { action: 'remove_all_line_tools', chartId: c0 },
  {
    action: 'create_price_line',
    chartId: c0,
    seriesId: 'main',
    id: 'pl',
    options: { price: 104, color: '#f0f', title: 'Target' },
  },
  { action: 'update_price_line', chartId: c0, seriesId: 'main', id: 'pl', options: { price: 106 } },
  { action: 'remove_price_line', chartId: c0, seriesId: 'main', id: 'pl' },
  { action: 'set_watermark', chartId: c0, data: { text: 'WATERMARK', color: 'rgb(255, 0, 0)', fontSize: 90, vertAlign: 'top' } },
  { action: 'set_tooltip', chartId: c0, data: { enabled: true } },
  { action: 'configure_price_scale', chartId: c0, data: { priceScaleId: 'right', mode: 1 } },
  { action: 'set_sync', data: { enabled: true } },
  { action: 'set_crosshair_mode', chartId: c0, data: { mode: 1 } },
  { action: 'set_timezone', data: 'Europe/Berlin' },
  { action: 'hide_loading' },
  { action: 'show_notification', data: { title: 'Hello', message: 'World', type: 'info', duration: 500 } },
  { action: 'set_info_panel_visibility', data: { visible: true } },
  { action: 'set_legend_visibility', data: { visible: true } },
  { action: 'update_positions', data: [{ symbol: 'BTC', side: 'long', quantity: 1, entry_price: 100, pnl: 5 }] },
  { action: 'update_history', data: [{ symbol: 'BTC', side: 'sell', quantity: 1, price: 101, time: bar(3) }] },
  { action: 'set_trading_visibility', data: { visible: true } },
  { action: 'update_info_panel', data: { 'Market Trend': 'strong buy', Trend: 'up', PnL: '+5' } },
  { action: 'take_screenshot', chartId: c0 },
  {
    action: 'set_available_indicators',
    data: [{ id: 'sma', name: 'SMA', params: [{ name: 'period', type: 'number', default: 14 }] }],
  },
  { action: 'register_indicator_metadata', data: { id: 'sma-1', name: 'SMA', params: { period: 14 } } },
  { action: 'open_indicator_settings', data: { id: 'sma-1' } },
  { action: 'update_indicator', data: { id: 'sma-1', params: { period: 20 } } },
  { action: 'remove_indicator', data: { id: 'sma-1' } },
  { action: 'ensurePaneLayout', chartId: c0 },
  { action: 'clear_all_series', chartId: c0 },
];

// A small deterministic generator (mulberry32): the same seed replays the same run.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Numbers JSON can carry that hurt, and placeholders replaced in the text by non-finite literals
// (JSON.parse reads 1e999 as Infinity).
const HUGE = [1e308, -1e308, 2 ** 53 + 1, -0, 5e-324, 1e21, -2147483649, '__INF__', '__NINF__'];
const HOSTILE = [
  `<img src=x onerror="window.__fuzzPwned=1" ${MARKER}>`,
  `"><svg onload="window.__fuzzPwned=1" ${MARKER}></svg>`,
  `<script ${MARKER}>window.__fuzzPwned=1</script>`,
  `</span><b ${MARKER}>bold</b>`,
  'url(http://127.0.0.1:9/fuzz)',
  'red;background:url(http://127.0.0.1:9/fuzz)',
  'javascript:window.__fuzzPwned=1',
  '__proto__',
  'constructor',
  '\u0000\u0001\u001f\u007f',
  '\u202eevil\u202d',
  '\ud800',
  '{{7*7}}${7*7}',
  'x'.repeat(20000),
  '',
  ' ',
];
const WRONG = [null, true, 0, -1, 'text', [], {}, [1, 'a', null], { a: { b: [] } }];

function pick(r, list) {
  return list[Math.floor(r() * list.length)];
}

// Paths of every member (depth-first), arrays included by index.
function paths(value, prefix = []) {
  if (value === null || typeof value !== 'object') return [];
  const out = [];
  for (const key of Object.keys(value)) {
    out.push([...prefix, key]);
    out.push(...paths(value[key], [...prefix, key]));
  }
  return out;
}

function mutate(r, seed) {
  const command = structuredClone(seed);
  const all = paths(command).filter((p) => !(p.length === 1 && p[0] === 'action') || r() < 0.05);
  const rounds = 1 + Math.floor(r() * 3);
  for (let i = 0; i < rounds && all.length; i++) {
    const path = pick(r, all);
    let parent = command;
    for (const key of path.slice(0, -1)) parent = parent?.[key];
    if (parent === null || typeof parent !== 'object') continue;
    const key = path[path.length - 1];
    const old = parent[key];
    const roll = r();
    if (roll < 0.2) delete parent[key];
    // A copy: a later round may write into the value it put here, and a shared one would soon hold itself.
    else if (roll < 0.45) parent[key] = structuredClone(pick(r, WRONG));
    else if (roll < 0.65 || typeof old === 'number') parent[key] = pick(r, HUGE);
    else parent[key] = pick(r, HOSTILE);
  }
  // Hostile strings in every text field of some commands.
  if (r() < 0.15) {
    for (const path of paths(command)) {
      let parent = command;
      for (const key of path.slice(0, -1)) parent = parent?.[key];
      const key = path[path.length - 1];
      if (parent && typeof parent[key] === 'string' && key !== 'action') parent[key] = pick(r, HOSTILE);
    }
  }
  let text = JSON.stringify(command).replaceAll('"__INF__"', '1e999').replaceAll('"__NINF__"', '-1e999');
  if (r() < 0.03) text = text.replace('{', '{"__proto__":{"fuzzPolluted":1},');
  if (r() < 0.02) text = text.slice(0, Math.floor(r() * text.length)); // cut short: not JSON
  return text;
}

// Everything wrong the page may show: injected markup, script run, a polluted prototype.
function inspect() {
  const found = [];
  if (window.__fuzzPwned !== undefined) found.push('a hostile script ran');
  if (document.querySelector('[data-fuzz-marker]')) found.push('hostile markup in the document');
  if ({}.fuzzPolluted !== undefined || Object.prototype.hasOwnProperty.call(Object.prototype, 'fuzzPolluted')) {
    found.push('Object.prototype polluted');
  }
  for (const el of document.querySelectorAll('*')) {
    for (const attr of el.getAttributeNames()) {
      if (/^on/i.test(attr) && !el.hasAttribute('data-fuzz-known')) found.push(`<${el.localName} ${attr}> appeared`);
    }
  }
  return found;
}

// A batch for a failure message: long runs of one character shortened, so that every line shows.
function shownBatch(batch) {
  return batch.map((line) => line.replace(/(.)\1{30,}/gsu, (run, c) => `${c}...(${run.length} times)`).slice(0, 600)).join('\n');
}

// The browser; the page the test opens is closed when it ends.
const h = chartBrowser();

test(`the page survives ${COMMANDS} mutated commands (seed ${SEED})`, async () => {
  const known = [...SEEDS, ...CATALOGUE_EXAMPLES];
  const missing = ACTION_NAMES.filter((name) => !known.some((s) => s.action === name));
  const seeds = [...known, ...missing.map((action) => ({ action, chartId: c0 }))];
  const r = rng(SEED);
  let sent = 0;
  let batches = 0;
  const p = await h.newPage();
  // The page's own inline handlers (its menu) are known; any other appears only by injection.
  await p.page.evaluate(() => {
    for (const el of document.querySelectorAll('*')) {
      if (el.getAttributeNames().some((a) => /^on/i.test(a))) el.setAttribute('data-fuzz-known', '');
    }
  });
  await p.send(...SEEDS.slice(0, 10));
  while (sent < COMMANDS) {
    const batch = [];
    for (let i = 0; i < BATCH && sent < COMMANDS; i++, sent++) batch.push(mutate(r, pick(r, seeds)));
    batches += 1;
    // Valid commands in between keep charts, series and overlays around to be hit.
    if (batches % 4 === 0) batch.push(...SEEDS.slice(2, 10).map((s) => JSON.stringify(s)));
    // A page that hangs answers nothing, not even a timeout: the batch is on disk before it is sent.
    if (process.env.VELMORA_FUZZ_TRACE) writeFileSync(process.env.VELMORA_FUZZ_TRACE, `batch ${batches}\n${batch.join('\n')}\n`);
    await p.send(...batch).catch((err) => {
      throw new Error(`the queue did not get through batch ${batches} (${err.message}):\n${shownBatch(batch)}`);
    });
    const sentinel = `sentinel-${batches}`;
    await p.send({ action: 'create_line_series', chartId: c0, id: sentinel, options: {} });
    const answered = await p.page.evaluate((id) => window.__velmora.seriesMap?.has(id) ?? false, sentinel);
    assert.ok(answered, `the page answered the sentinel after batch ${batches}; last batch:\n${shownBatch(batch)}`);
    await p.send({ action: 'remove_series', chartId: c0, id: sentinel });
    const found = await p.page.evaluate(inspect);
    assert.deepEqual(found, [], `after batch ${batches}:\n${shownBatch(batch)}`);
    // Every chart still draws: a full redraw (a screenshot) throws nothing, and no frame threw since.
    const broken = await p.page.evaluate(() => {
      const failed = [];
      for (const [id, chart] of window.__velmora.charts) {
        try {
          chart.takeScreenshot();
        } catch (err) {
          failed.push(`${id}: ${err && err.message}`);
        }
      }
      return failed;
    });
    assert.deepEqual(broken, [], `charts that no longer draw after batch ${batches}:\n${shownBatch(batch)}`);
    assert.deepEqual(
      p.pageErrors.map((e) => String(e.message ?? e) + (process.env.VELMORA_FUZZ_STACKS ? String(e.stack) : '')),
      [],
      `uncaught page errors after batch ${batches}:\n${shownBatch(batch)}`,
    );
  }
  console.log(
    `page fuzz: seed ${SEED}, ${sent} mutated commands in ${batches} batches, stalls 0, injections 0, ` +
      `uncaught page errors ${p.pageErrors.length}, actions without a seed: ${missing.join(', ') || 'none'}`,
  );
  for (const message of new Set(p.pageErrors.map((e) => String(e.message ?? e).slice(0, 160)))) {
    console.log(`  page error: ${message}`);
  }
});
