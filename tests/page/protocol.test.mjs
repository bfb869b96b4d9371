// The catalogue against the page: the dispatcher handles exactly the catalogue's actions, and commands
// that do not fit it are refused before their handler runs and reported through `page_log` (the reports'
// rate limit: tests/unit/page-log.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { chartBrowser } from './chart-page.mjs';

const catalogue = JSON.parse(await readFile(new URL('../../protocol/inbound.schema.json', import.meta.url), 'utf8'));
const catalogueActions = catalogue.oneOf.map((ref) => catalogue.$defs[ref.$ref.replace('#/$defs/', '')].properties.action.const);

const h = chartBrowser();

const logs = (p) => p.invokes('page_log').map((i) => i.args);

test('the dispatcher handles every catalogue action and no other', async () => {
  const p = await h.newPage();
  const handled = await p.page.evaluate(() => Object.keys(window.__velmora.CommandHandlers));
  assert.deepEqual([...handled].sort(), [...catalogueActions].sort());
  assert.equal(new Set(catalogueActions).size, catalogueActions.length);
  await p.close();
});

const CANDLES = [1, 2, 3].map((i) => ({ time: 1700000000 + 60 * i, open: 10, high: 12, low: 9, close: 11 }));

// One case per kind of fault: the command(s) sent after the series "main" (candles) and "line" exist,
// and what the one page_log carries.
const BAD = [
  { name: 'not JSON', send: ['not json'], level: 'ERROR', message: /^the line is not JSON \(.*\): not json$/ },
  { name: 'not an object', send: ['[1,2]'], level: 'ERROR', message: /must be a JSON object/ },
  {
    name: 'unknown action',
    send: [{ action: 'no_such_action' }],
    level: 'ERROR',
    action: 'no_such_action',
    message: /^unknown action$/,
  },
  {
    name: 'unknown chart',
    send: [{ action: 'fit_content', chartId: 'chart-9' }],
    level: 'ERROR',
    action: 'fit_content',
    message: /^no chart "chart-9"/,
  },
  {
    name: 'unknown series',
    send: [{ action: 'set_series_data', id: 'ghost', data: CANDLES }],
    action: 'set_series_data',
    id: 'ghost',
    level: 'ERROR',
    message: /no series "ghost" exists/,
  },
  {
    name: 'wrong type',
    send: [{ action: 'set_crosshair_mode', data: { mode: 'magnet' } }],
    action: 'set_crosshair_mode',
    level: 'ERROR',
    message: /"mode" in "data" must be a number, not a string/,
  },
  {
    name: 'missing field',
    send: [{ action: 'update_series_options', id: 'line' }],
    action: 'update_series_options',
    id: 'line',
    level: 'ERROR',
    message: /no "options" \(required\)/,
  },
  {
    name: 'times not increasing',
    send: [{ action: 'set_series_data', id: 'main', data: [CANDLES[0], CANDLES[2], CANDLES[1]] }],
    action: 'set_series_data',
    id: 'main',
    level: 'ERROR',
    message: /time at index 2 \(1700000120\) is not later than at index 1 \(1700000180\); sort the points by time/,
  },
  {
    name: 'duplicate times',
    send: [
      {
        action: 'set_series_data',
        id: 'line',
        data: [
          { time: 1700000000, value: 1 },
          { time: 1700000000, value: 2 },
        ],
      },
    ],
    action: 'set_series_data',
    id: 'line',
    level: 'ERROR',
    message: /time at index 1 .* is not later than at index 0/,
  },
  {
    name: 'milliseconds',
    send: [{ action: 'set_series_data', id: 'line', data: [{ time: 1700000000000, value: 1 }] }],
    action: 'set_series_data',
    id: 'line',
    level: 'ERROR',
    message: /time at index 0 \(1700000000000\) looks like milliseconds; send UNIX seconds \(1700000000\)/,
  },
  {
    name: 'nanoseconds',
    send: [{ action: 'update_series_data', id: 'line', data: { time: 1.7e18, value: 1 } }],
    action: 'update_series_data',
    id: 'line',
    level: 'ERROR',
    message: /looks like nanoseconds/,
  },
  {
    name: 'ISO text',
    send: [{ action: 'set_series_data', id: 'line', data: [{ time: '2024-01-02T00:00:00Z', value: 1 }] }],
    action: 'set_series_data',
    id: 'line',
    level: 'ERROR',
    message: /time at index 0 is the text "2024-01-02T00:00:00Z"; send UNIX seconds as a number \(1704153600\)/,
  },
  {
    name: 'non-finite candle price',
    send: [{ action: 'set_series_data', id: 'main', data: [{ ...CANDLES[0], high: null }] }],
    action: 'set_series_data',
    id: 'main',
    level: 'ERROR',
    message: /"high" at index 0 is null; a candle needs finite numbers/,
  },
  {
    name: 'volume data not a list',
    send: [{ action: 'set_volume_data', id: 'main', data: { time: 1700000060, volume: 5 } }],
    action: 'set_volume_data',
    id: 'main',
    level: 'ERROR',
    message: /^data must be an array, not an object; the command was not applied$/,
  },
  {
    name: 'handler failure',
    send: [{ action: 'set_visible_range', data: { from: 5, to: 'x' } }],
    action: 'set_visible_range',
    level: 'ERROR',
    message: /^failed: /,
  },
  {
    name: 'warning of a handler',
    send: [{ action: 'add_markers_bulk', id: 'main', data: [{ time: 1700000060 }, { text: 'no time' }] }],
    action: 'add_markers_bulk',
    id: 'main',
    level: 'WARN',
    message: /1 marker\(s\) without a numeric time left out/,
  },
];

test('each kind of bad command is reported once through page_log and changes nothing', async () => {
  const p = await h.newPage();
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: CANDLES },
    { action: 'create_line_series', id: 'line', options: {} },
    { action: 'set_series_data', id: 'line', data: [{ time: 1700000000, value: 5 }] },
  );
  assert.deepEqual(logs(p), [], 'valid commands report nothing');
  for (const c of BAD) {
    const before = logs(p).length;
    await p.send(...c.send);
    const sent = logs(p).slice(before);
    assert.equal(sent.length, 1, `${c.name}: ${JSON.stringify(sent)}`);
    const [log] = sent;
    assert.equal(log.level, c.level, c.name);
    assert.match(log.message, c.message, c.name);
    assert.equal(log.action, c.action, c.name);
    if (c.id !== undefined) assert.equal(log.id, c.id, c.name);
  }
  // Nothing of the refused data reached the series.
  const data = await p.page.evaluate(() => ({
    main: window.__velmora.seriesMap
      .get('main')
      .data()
      .map((d) => [d.time, d.high]),
    line: window.__velmora.seriesMap
      .get('line')
      .data()
      .map((d) => [d.time, d.value]),
  }));
  assert.deepEqual(
    data.main,
    CANDLES.map((c) => [c.time, c.high]),
  );
  assert.deepEqual(data.line, [[1700000000, 5]]);
  // A refused set_volume_data creates no volume series either.
  assert.equal(await p.page.evaluate(() => window.__velmora.seriesMap.has('volume-main')), false);
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});

// Colours that are not CSS colours are left out of what the page draws, and said on stdout once, by
// the command that gave them.
const BAD_COLOURS = [
  {
    send: {
      action: 'create_box',
      id: 'b1',
      data: { start_time: 1700000060, end_time: 1700000180, top_price: 12, bottom_price: 9, color: 'url(http://127.0.0.1:9/x)' },
    },
    id: 'b1',
    message: /^box colour: "url\(http:\/\/127\.0\.0\.1:9\/x\)" is not a colour; ignored$/,
  },
  {
    send: { action: 'update_box', id: 'b1', data: { text_color: 'red;x' } },
    id: 'b1',
    message: /^box text colour: "red;x" is not a colour/,
  },
  {
    send: {
      action: 'create_line_tool',
      id: 't1',
      data: {
        type: 'trendline',
        start_time: 1700000060,
        start_price: 10,
        end_time: 1700000180,
        end_price: 11,
        color: 'nocolour',
      },
    },
    id: 't1',
    message: /^line tool colour: "nocolour" is not a colour; ignored$/,
  },
  {
    send: { action: 'update_line_tool', id: 't1', data: { color: 'image(red)' } },
    id: 't1',
    message: /^line tool colour: "image\(red\)"/,
  },
];

test('refused colours and failed window screenshots reach page_log once, naming their command', async () => {
  const p = await h.newPage();
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: CANDLES },
  );
  for (const c of BAD_COLOURS) {
    const before = logs(p).length;
    await p.send(c.send);
    const sent = logs(p).slice(before);
    assert.equal(sent.length, 1, `${c.send.action}: ${JSON.stringify(sent)}`);
    assert.equal(sent[0].level, 'WARN');
    assert.equal(sent[0].action, c.send.action);
    assert.equal(sent[0].id, c.id);
    assert.match(sent[0].message, c.message);
  }
  // Redraws of the line tool fall back to the default colour without saying it again.
  const before = logs(p).length;
  await p.send({ action: 'set_visible_range', data: { from: 1700000000, to: 1700000120 } }, { action: 'fit_content' });
  assert.deepEqual(logs(p).slice(before), []);
  assert.equal(await p.page.evaluate(() => document.querySelector('#line-t1 line')?.getAttribute('stroke')), '#2196F3');

  p.failInvoke('window_screenshot', 'window screenshots are not available');
  await p.send({ action: 'take_window_screenshot', filename: 'w.png' });
  await p.page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))),
  );
  const failed = logs(p).filter((l) => l.action === 'take_window_screenshot');
  assert.equal(failed.length, 1, JSON.stringify(logs(p)));
  assert.equal(failed[0].level, 'ERROR');
  assert.match(failed[0].message, /^window screenshot w\.png failed: .*window screenshots are not available/);
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});

test('what was accepted before stays accepted: days, numeric text values, gaps, extra fields', async () => {
  const p = await h.newPage();
  await p.send(
    { action: 'create_line_series', id: 'l', options: {}, comment: 'extra fields are ignored' },
    {
      action: 'set_series_data',
      seriesId: 'l',
      extra_field: 1,
      data: [
        { time: '2024-01-01', value: '1.5' },
        { time: '2024-01-01', value: null },
        { time: { year: 2024, month: 1, day: 2 }, value: 2 },
      ],
    },
    { action: 'update_series_data', series_id: 'l', data: { time: '2024-01-03', value: 3 } },
    { action: 'set_layout', layout: '2x2', name: null },
  );
  assert.deepEqual(logs(p), []);
  const values = await p.page.evaluate(() =>
    window.__velmora.seriesMap
      .get('l')
      .data()
      .map((d) => d.value),
  );
  assert.deepEqual(values, [1.5, 2, 3]);
  await p.close();
});
