// Hostile and malformed commands through the real binary, one table per kind of fault: each gets its
// exact log line (naming its command, and its chart only for chart commands), and the window still
// draws and answers afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const CANDLES = [1, 2, 3, 4].map((i) => ({ time: T0 + 60 * i, open: 10, high: 12, low: 9, close: 11 }));
const MARKER = { time: T0 + 60, position: 'aboveBar', shape: 'circle', text: 'm' };
const HUGE = '9'.repeat(10000);

// [name, line sent (an object or raw text), level, the whole log message]
const CASES = [
  // Colours: ignored, with the one wording of every colour field.
  [
    'notification colour',
    { action: 'show_notification', data: { message: 'hi', text_color: 'url(http://127.0.0.1:9/x)' } },
    'WARN',
    /^show_notification: notification text colour: "url\(http:\/\/127\.0\.0\.1:9\/x\)" is not a colour; ignored$/,
  ],
  [
    'marker colour',
    { action: 'add_marker', id: 'main', data: { ...MARKER, color: 'red;background-image:url(x)' } },
    'WARN',
    /^add_marker chart=chart-0 id=main: marker colour: "red;background-image:url\(x\)" is not a colour; ignored$/,
  ],
  [
    'price line colour',
    { action: 'create_price_line', id: 'main', line_id: 'pl', options: { price: 11, color: '\\72 ed' } },
    'WARN',
    /^create_price_line chart=chart-0 id=main: "options\.color": "\\\\72 ed" is not a colour; ignored$/,
  ],
  [
    'series colour',
    { action: 'update_series_options', id: 'main', options: { upColor: 'url(x)' } },
    'WARN',
    /^update_series_options chart=chart-0 id=main: "options\.upColor": "url\(x\)" is not a colour; ignored$/,
  ],
  [
    'chart background',
    { action: 'configure_chart', data: { layout: { background: { color: 'image(red)' } } } },
    'WARN',
    /^configure_chart chart=chart-0: "data\.layout\.background\.color": "image\(red\)" is not a colour; ignored$/,
  ],
  [
    'watermark colour',
    { action: 'set_watermark', data: { text: 'W', color: 'url(x)' } },
    'WARN',
    /^set_watermark chart=chart-0: watermark colour: "url\(x\)" is not a colour; ignored$/,
  ],
  // Enums and ranges: refused.
  [
    'crosshair mode',
    { action: 'set_crosshair_mode', data: { mode: 99 } },
    'ERROR',
    /^set_crosshair_mode chart=chart-0: "mode" in "data" must be one of 0, 1, 2, not 99; the command was not applied$/,
  ],
  [
    'price scale mode',
    { action: 'configure_price_scale', data: { mode: 9 } },
    'ERROR',
    /^configure_price_scale chart=chart-0: "mode" in "data" must be one of 0, 1, 2, 3, not 9; the command was not applied$/,
  ],
  [
    'notification type',
    { action: 'show_notification', data: { message: 'x', type: 'bogus' } },
    'WARN',
    /^show_notification: "type" in "data" is "bogus", not one of "success", "error", "warning", "info"; it is shown as "info"$/,
  ],
  [
    'layout',
    { action: 'set_layout', layout: '3x3' },
    'ERROR',
    /^set_layout: "layout" is "3x3", not one of "single", "2x1", "1x2", "1p2", "2x2"; the layout stays "[a-z0-9]+"; the command was not applied$/,
  ],
  [
    'number beyond doubles',
    '{"action":"set_visible_range","data":{"from":1e309,"to":1700000000}}',
    'ERROR',
    /^set_visible_range chart=chart-0: "from" in "data" must be a finite number, not too large \(beyond 1\.8e308\); the command was not applied$/,
  ],
  [
    '10,000 digits',
    `{"action":"create_price_line","id":"main","line_id":"p2","options":{"price":${HUGE}}}`,
    'ERROR',
    /^create_price_line chart=chart-0 id=main: "options\.price" must be a finite number, not too large \(beyond 1\.8e308\); the command was not applied$/,
  ],
  [
    'notification duration',
    '{"action":"show_notification","data":{"message":"x","duration":1e309}}',
    'ERROR',
    /^show_notification: "duration" in "data" must be a finite number, not too large/,
  ],
  [
    'marker size',
    `{"action":"add_marker","id":"main","data":{"time":${T0 + 60},"size":1e309}}`,
    'ERROR',
    /^add_marker chart=chart-0 id=main: "size" in "data" must be a finite number, not too large/,
  ],
  [
    'volume',
    `{"action":"set_volume_data","id":"main","data":[{"time":${T0 + 60},"open":1,"close":2,"volume":1e309}]}`,
    'ERROR',
    /^set_volume_data chart=chart-0 id=main: "volume" at index 0 is Infinity; a volume bar needs a finite number; the command was not applied$/,
  ],
  // Unknown ids.
  [
    'marker on an unknown series',
    { action: 'add_marker', id: 'ghost', data: MARKER },
    'WARN',
    /^add_marker chart=chart-0 id=ghost: no series "ghost" yet; the marker is kept and shown once it exists$/,
  ],
  [
    'unknown box',
    { action: 'update_box', id: 'nobox', data: { text: 'x' } },
    'WARN',
    /^update_box chart=chart-0 id=nobox: no drawing has this id; ignored$/,
  ],
  [
    'unknown price line',
    { action: 'remove_price_line', line_id: 'noline' },
    'WARN',
    /^remove_price_line chart=chart-0: no price line "noline"; nothing removed$/,
  ],
  [
    'unknown marker',
    { action: 'update_marker', id: 'main', marker_id: 'nomarker', data: { text: 'x' } },
    'WARN',
    /^update_marker chart=chart-0 id=main: series "main" has no marker "nomarker"; ignored$/,
  ],
  [
    'unknown indicator settings',
    { action: 'open_indicator_settings', indicator: 'noind' },
    'WARN',
    /^open_indicator_settings: no indicator "noind" was registered \(register_indicator_metadata\); ignored$/,
  ],
  [
    'unregistered indicator update',
    { action: 'update_indicator', indicator: 'noind', params: { period: 5 } },
    'WARN',
    /^update_indicator: no indicator "noind" was registered/,
  ],
  [
    'unknown time zone, said by its own command',
    { action: 'set_timezone', data: { timezone: 'Mars/Olympus_Mons' } },
    'WARN',
    /^set_timezone: Time zone "Mars\/Olympus_Mons" is unknown; time labels use UTC$/,
  ],
  // Lone surrogates and deep nesting.
  [
    'lone surrogate',
    '{"action":"no_such_\\ud800action"}',
    'WARN',
    /^no_such_\ufffdaction: 1 text\(s\) held a lone surrogate \(\\ud800 to \\udfff\); each replaced by U\+FFFD$/,
  ],
  ['deep array', '['.repeat(100000) + ']'.repeat(100000), 'ERROR', /^(the line is not JSON|a command must be a JSON object)/],
  // Volume data out of order would leave the chart throwing on every redraw.
  [
    'unsorted volume',
    {
      action: 'set_volume_data',
      id: 'main',
      data: [
        { time: T0 + 120, open: 1, close: 2, volume: 5 },
        { time: T0 + 60, open: 1, close: 2, volume: 5 },
      ],
    },
    'ERROR',
    /^set_volume_data chart=chart-0 id=main: time at index 1 \(\d+\) is not later than at index 0 \(\d+\); sort the points by time and drop duplicates; the command was not applied$/,
  ],
  // Times and markers the chart library would choke on when it draws, on every frame after.
  // Named under another chart: the chart that holds the series would stop answering screenshots.
  [
    'segmented point time as text',
    {
      action: 'create_segmented_line',
      chartId: 'chart-1',
      id: 'main',
      data: [
        { time: T0 + 60, value: 11 },
        { time: 'a\ufffd\ufffd', value: 11 },
      ],
    },
    'ERROR',
    /^create_segmented_line chart=chart-1 id=main: "time" in "data\[1\]" is the text "a\ufffd\ufffd"; send UNIX seconds as a number or a "YYYY-MM-DD" day; the command was not applied$/,
  ],
  [
    'segmented point time as an object',
    { action: 'create_segmented_band', id: 'main', data: [{ time: { a: { b: [] } }, top: 12, bottom: 9 }] },
    'ERROR',
    /^create_segmented_band chart=chart-0 id=main: "time" in "data\[0\]" is \{"a":\{"b":\[\]\}\}; send UNIX seconds as a number; the command was not applied$/,
  ],
  [
    'visible range the chart cannot place',
    { action: 'set_visible_range', data: { from: 9007199254740992, to: T0 + 120 } },
    'ERROR',
    /^set_visible_range chart=chart-0: time of "from" \(9007199254740992\) looks like microseconds; send UNIX seconds \(9007199254\); the command was not applied$/,
  ],
  [
    'marker shape in a bulk',
    { action: 'add_markers_bulk', id: 'main', data: [MARKER, { ...MARKER, shape: 'star' }] },
    'ERROR',
    /^add_markers_bulk chart=chart-0 id=main: "shape" in "data\[1\]" must be one of "arrowUp", "arrowDown", "circle", "square", not "star"; the command was not applied$/,
  ],
];

function pageLog(level, message) {
  return (line) => {
    if (!line.startsWith('{"action":"log"')) return false;
    const record = JSON.parse(line);
    return record.target === 'page' && record.level === level && message.test(record.message);
  };
}

test('each bad command gets its own log line, and the charts still draw and answer', async () => {
  const v = await startVelmora();
  try {
    await v.sendUntil('{"action":"probe"}', pageLog('ERROR', /^probe: unknown action/));
    v.send({ action: 'create_candlestick_series', id: 'main', options: {} });
    v.send({ action: 'set_series_data', id: 'main', data: CANDLES });
    for (const [name, line, level, message] of CASES) {
      v.send(line);
      await v.waitForLine(pageLog(level, message), 15000).catch((err) => assert.fail(`${name}: ${err.message}`));
      // Below the page's limit of diagnostics a second.
      await sleep(80);
    }
    // A window screenshot named with a lone surrogate is answered, under the repaired name.
    v.send('{"action":"take_window_screenshot","filename":"w\\udc00.png"}');
    const window = JSON.parse(await v.waitForLine((l) => l.includes('"chartId":"window"'), 15000));
    assert.equal(window.data.filename, 'w\ufffd.png');
    v.send({ action: 'take_screenshot', chartId: 'chart-0', filename: 'after.png' });
    const shot = JSON.parse(await v.waitForLine((l) => l.startsWith('{"action":"screenshot"') && l.includes('after.png'), 15000));
    assert.equal(shot.data.filename, 'after.png');
    assert.deepEqual(
      v.lines.filter((l) => l.includes('"js_error"')),
      [],
    );
    // U+2028 and U+2029 of a message are escaped on stdout: no line holds them raw.
    v.send('{"action":"no_such\u2028action\u2029"}');
    const raw = await v.waitForLine((l) => l.includes('no_such'), 15000);
    assert.match(raw, /no_such\\u2028action\\u2029: unknown action/);
    assert.ok(v.lines.every((l) => !/[\u2028\u2029]/.test(l)));
  } finally {
    await v.close();
  }
});
