// The arrival checks of the page (core/validate.ts) run in node: a command is checked against the
// catalogue's field descriptions and the series data checks before any handler sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { checkCommand, actionChecks, seriesMap } = await load('core/validate.ts', 'core/state.ts');
seriesMap.set('main', { seriesType: () => 'Candlestick' });

const candle = (time, close = 1.5) => ({ time, open: 1, high: 2, low: 0.5, close });

test('series data that fits passes and each misfit is refused with its index', () => {
  const cases = [
    [[candle(10), candle(20)], undefined],
    [[candle(20), candle(10)], /index 1/],
    [[candle(10), candle(10)], /index 1/],
    ['not points', /data/],
  ];
  for (const [data, expected] of cases) {
    const command = { action: 'set_series_data', chartId: 'chart-0', id: 'main', data };
    const problem = checkCommand(actionChecks(command.action), command.action, command);
    if (expected === undefined) assert.equal(problem, undefined, JSON.stringify(data));
    else assert.match(String(problem), expected, JSON.stringify(data));
  }
});

// Fields against their catalogue entries: [command, the refusal expected (or undefined), the warnings
// expected, the fields left in the command afterwards (checked when given)].
const FIELD_CASES = [
  [{ action: 'set_crosshair_mode', data: { mode: 99 } }, /^"mode" in "data" must be one of 0, 1, 2, not 99$/, []],
  [{ action: 'set_crosshair_mode', data: { mode: Infinity } }, /^"mode" in "data" must be a finite number, not too large/, []],
  [{ action: 'set_crosshair_mode', data: { mode: 1 } }, undefined, []],
  [{ action: 'configure_price_scale', data: { mode: 9 } }, /"mode" in "data" must be one of 0, 1, 2, 3, not 9/, []],
  [
    { action: 'configure_price_scale', data: { scaleMargins: { top: 2 } } },
    /"top" in "data.scaleMargins" must be from 0 to 1, not 2/,
    [],
  ],
  [
    { action: 'show_notification', data: { message: 'x', type: 'bogus' } },
    undefined,
    [/^"type" in "data" is "bogus", not one of "success", "error", "warning", "info"; it is shown as "info"$/],
  ],
  [
    { action: 'show_notification', data: { message: 'x', duration: 1e10 } },
    /"duration" in "data" must be from 0 to 2147483647/,
    [],
  ],
  [{ action: 'set_visible_range', data: { from: -Infinity, to: 1 } }, /"from" in "data" must be a finite number/, []],
  [{ action: 'add_marker', id: 'main', data: { time: 1, size: Infinity } }, /"size" in "data" must be a finite number/, []],
  [
    { action: 'add_markers_bulk', id: 'main', data: [{ time: 1 }, { time: 2, size: 1e309 }] },
    /"size" in "data\[1\]" must be a finite number/,
    [],
  ],
  // Each marker of a bulk as in add_marker.
  [
    {
      action: 'add_markers_bulk',
      id: 'main',
      data: [
        { time: 1, position: 'aboveBar' },
        { time: 2, shape: 'star' },
      ],
    },
    /^"shape" in "data\[1\]" must be one of "arrowUp", "arrowDown", "circle", "square", not "star"$/,
    [],
  ],
  [
    { action: 'add_markers_bulk', id: 'main', data: [{ time: 1, text: 7 }] },
    /^"text" in "data\[0\]" must be a string, not a number$/,
    [],
  ],
  [
    {
      action: 'add_markers_bulk',
      id: 'main',
      data: [
        { time: 1, color: 'url(x)' },
        { time: 2, color: '#fff' },
      ],
    },
    undefined,
    [/^marker colour: "url\(x\)" is not a colour; ignored$/],
    { data: [{ time: 1 }, { time: 2, color: '#fff' }] },
  ],
  [
    { action: 'show_notification', data: { message: 'x', text_color: 'red;background-image:url(x)' } },
    undefined,
    [/^notification text colour: "red;background-image:url\(x\)" is not a colour; ignored$/],
    { data: { message: 'x' } },
  ],
  [
    { action: 'set_watermark', data: { text: 'w', color: '\\72 ed' } },
    undefined,
    [/^watermark colour: .* is not a colour; ignored$/],
  ],
  [{ action: 'update_box', id: 'b', data: { border_style: 'solid;x' } }, /"border_style" in "data" must be one of/, []],
  [
    { action: 'create_line_series', id: 'l', options: { color: 'url(x)', lineWidth: 2 } },
    undefined,
    [/^"options\.color": "url\(x\)" is not a colour; ignored$/],
    { options: { lineWidth: 2 } },
  ],
  [
    { action: 'update_series_options', id: 'main', options: { lineWidth: Infinity } },
    /"options\.lineWidth" must be a finite number/,
    [],
  ],
  [
    { action: 'update_series_options', id: 'main', options: { priceFormat: { type: 'custom' } } },
    /"options\.priceFormat\.type" must be one of "price", "volume", "percent"/,
    [],
  ],
  [
    { action: 'update_series_options', id: 'main', options: { priceFormat: { precision: 300 } } },
    /"options\.priceFormat\.precision" must be from 0 to 16/,
    [],
  ],
  [
    { action: 'configure_chart', data: { layout: { background: { color: 'url(x)' } } } },
    undefined,
    [/^"data\.layout\.background\.color": "url\(x\)" is not a colour/],
  ],
  [{ action: 'configure_chart', data: { crosshair: { mode: 7 } } }, /"data\.crosshair\.mode" must be one of 0, 1, 2, 3/, []],
  [
    { action: 'create_price_line', id: 'main', line_id: 'p', options: { price: Infinity } },
    /"options\.price" must be a finite number/,
    [],
  ],
  [
    { action: 'create_segmented_line', id: 'main', data: [{ time: 1, value: 1, color: 'image(red)' }] },
    undefined,
    [/^segment colour: "image\(red\)"/],
  ],
  // A segmented point's time is placed by the library on every repaint: one it cannot place is refused.
  [
    {
      action: 'create_segmented_line',
      id: 'main',
      data: [
        { time: 1, value: 1 },
        { time: 'a\ufffd\ufffd', value: 2 },
      ],
    },
    /^"time" in "data\[1\]" is the text "a\ufffd\ufffd"; send UNIX seconds as a number or a "YYYY-MM-DD" day$/,
    [],
  ],
  [
    { action: 'create_segmented_band', id: 'main', data: [{ time: { a: 1 }, top: 2, bottom: 1 }] },
    /^"time" in "data\[0\]" is \{"a":1\}; send UNIX seconds as a number$/,
    [],
  ],
  [{ action: 'create_segmented_line', id: 'main', data: [{ value: 1 }] }, /^no "time" in "data\[0\]" \(required\)$/, []],
  [
    { action: 'create_segmented_line', id: 'main', data: [{ time: 1700000000000, value: 1 }] },
    /^"time" in "data\[0\]" \(1700000000000\) looks like milliseconds; send UNIX seconds \(1700000000\)$/,
    [],
  ],
  [
    { action: 'create_segmented_band', id: 'main', data: [{ time: { year: 1e300, month: 1, day: 1 }, top: 2, bottom: 1 }] },
    /^"time" in "data\[0\]" \(\{"year":1e\+300,"month":1,"day":1\}\) is no day of the calendar/,
    [],
  ],
  [
    {
      action: 'create_segmented_line',
      id: 'main',
      data: [{ time: '2024-01-02', value: 1 }, { time: { year: 2024, month: 1, day: 3 }, value: 2 }, 7, null],
    },
    undefined,
    [],
  ],
  [
    {
      action: 'set_volume_data',
      id: 'main',
      data: [
        { time: 20, volume: 1 },
        { time: 10, volume: 1 },
      ],
    },
    /^time at index 1 \(10\) is not later than at index 0 \(20\); sort the points by time and drop duplicates$/,
    [],
  ],
  [
    { action: 'set_volume_data', id: 'main', data: [{ time: 20, volume: Infinity }] },
    /"volume" at index 0 is Infinity; a volume bar needs a finite number/,
    [],
  ],
  [{ action: 'update_volume_data', id: 'main', data: { time: 20, volume: 'x' } }, /"volume" of the point is "x"/, []],
];

test('each field is checked against its catalogue entry: refusals, ignored colours and what is left', () => {
  for (const [command, expected, warnings, left] of FIELD_CASES) {
    const name = JSON.stringify(command);
    const said = [];
    const problem = checkCommand(actionChecks(command.action), command.action, command, (m) => said.push(m));
    if (expected === undefined) assert.equal(problem, undefined, name);
    else assert.match(String(problem), expected, name);
    assert.equal(said.length, warnings.length, `${name}: ${JSON.stringify(said)}`);
    warnings.forEach((w, i) => assert.match(said[i], w, name));
    for (const [field, value] of Object.entries(left ?? {})) assert.deepEqual(command[field], value, name);
  }
});

test('option objects nested too deeply are refused, and prototype keys never reach the library', () => {
  let deep = { lineWidth: 1 };
  for (let i = 0; i < 100; i++) deep = { inner: deep };
  const command = { action: 'update_series_options', id: 'main', options: deep };
  assert.match(String(checkCommand(actionChecks(command.action), command.action, command)), /nests deeper than 16 levels/);
  const hostile = JSON.parse('{"action":"configure_chart","data":{"__proto__":{"polluted":1},"grid":{}}}');
  const said = [];
  assert.equal(
    checkCommand(actionChecks(hostile.action), hostile.action, hostile, (m) => said.push(m)),
    undefined,
  );
  assert.deepEqual(Object.keys(hostile.data), ['grid']);
  assert.match(said[0], /"data\.__proto__" is not an option; ignored/);
});

test('options of another kind than the library keeps are named, down to the nested key', async () => {
  const { optionKindProblem } = await load('core/validate.ts');
  const current = { lineWidth: 2, title: '', visible: true, priceFormat: { type: 'price', precision: 2 }, formatter: () => '' };
  const cases = [
    [{ lineWidth: 3, title: 't', unknown: {} }, undefined],
    [{ lineWidth: 'wide' }, /^"options\.lineWidth" must be a number, not "wide"$/],
    [{ priceFormat: 5 }, /^"options\.priceFormat" must be an object, not 5$/],
    [{ priceFormat: { precision: [] } }, /^"options\.priceFormat\.precision" must be a number, not \[\]$/],
    [{ visible: 'yes' }, /must be a boolean/],
    [{ lineWidth: [1] }, /^"options\.lineWidth" must be a number, not \[1\]$/],
    [{ formatter: 'x' }, /cannot be given in a command/],
  ];
  for (const [given, expected] of cases) {
    const problem = optionKindProblem(given, current, 'options');
    if (expected === undefined) assert.equal(problem, undefined, JSON.stringify(given));
    else assert.match(String(problem), expected, JSON.stringify(given));
  }
});

test('columnar data is checked column by column and refused whole, naming the column and the index', () => {
  seriesMap.set('line', { seriesType: () => 'Line' });
  const t = [10, 20, 30];
  const cases = [
    ['main', { time: t, open: [1, 1, 1], high: [2, 2, 2], low: [0, 0, 0], close: [1, 1, 1], volume: [5, 6, 7] }, undefined],
    ['line', { time: t, value: [1, null, 3], color: [null, '#ff0000', null] }, undefined],
    ['line', { time: t, close: [1, 2, 3] }, undefined],
    [
      'main',
      { time: t, open: [1, 1, 1], high: [2, 2], low: [0, 0, 0], close: [1, 1, 1] },
      /^"high" has 2 entries but "time" has 3/,
    ],
    ['main', { time: t, open: [1, 1, 1], high: [2, 2, 2], close: [1, 1, 1] }, /no "low" column/],
    ['main', { time: t, open: [1, 1, 1], high: [2, null, 2], low: [0, 0, 0], close: [1, 1, 1] }, /^"high" at index 1 is null/],
    ['line', { time: [10, 30, 20], value: [1, 2, 3] }, /^time at index 2 \(20\) is not later than at index 1 \(30\)/],
    ['line', { time: [10, 10], value: [1, 2] }, /^time at index 1 \(10\) is not later than at index 0/],
    ['line', { time: t, value: [1, Infinity, 3] }, /^"value" at index 1 is Infinity/],
    ['line', { time: t, value: [1, 2, 3], volume: [1, 2, -Infinity] }, /^"volume" at index 2 is -Infinity/],
    ['line', { time: [10, 1700000000000, 30], value: [1, 2, 3] }, /^time at index 1 \(1700000000000\) looks like milliseconds/],
    ['line', { time: [10, '20', 30], value: [1, 2, 3] }, /^time at index 1 is the text "20"/],
    ['line', { time: t }, /no "value" column \(or "close"\)/],
    ['line', { time: t, value: [1, 2, 3], color: [null, 5, null] }, /^"color" at index 1 is 5/],
    ['line', { time: 10, value: 1 }, /^data must be an array or null, not an object$/],
  ];
  for (const [id, data, expected] of cases) {
    const command = { action: 'set_series_data', chartId: 'chart-0', id, data };
    const problem = checkCommand(actionChecks(command.action), command.action, command);
    if (expected === undefined) assert.equal(problem, undefined, JSON.stringify(data));
    else assert.match(String(problem), expected, JSON.stringify(data));
  }
});

test('volume data in either form: times strictly increasing, finite volumes, equal columns', () => {
  const cases = [
    [
      [
        { time: 10, open: 1, close: 2, volume: 5 },
        { time: 20, open: 1, close: 2, volume: 5 },
      ],
      undefined,
    ],
    [
      [
        { time: 20, open: 1, close: 2, volume: 5 },
        { time: 10, open: 1, close: 2, volume: 5 },
      ],
      /^time at index 1 \(10\) is not later/,
    ],
    [[{ time: 10, open: 1, close: 2, volume: Infinity }], /^"volume" at index 0 is Infinity/],
    [{ time: [10, 20], value: [5, 6], color: ['#00ff00', null] }, undefined],
    [{ time: [10, 20], value: [5] }, /^"value" has 1 entries but "time" has 2/],
    [{ time: [20, 10], value: [5, 6] }, /^time at index 1 \(10\) is not later/],
    [{ time: [10, 20], value: [5, null] }, /^"value" at index 1 is null; send finite numbers$/],
    [{ time: [10, 20] }, /no "value" column/],
    [{ time: 10, volume: 5 }, /^data must be an array, not an object$/],
  ];
  for (const [data, expected] of cases) {
    const command = { action: 'set_volume_data', chartId: 'chart-0', id: 'main', data };
    const problem = checkCommand(actionChecks(command.action), command.action, command);
    if (expected === undefined) assert.equal(problem, undefined, JSON.stringify(data));
    else assert.match(String(problem), expected, JSON.stringify(data));
  }
});

test('a row value that JSON carried as Infinity (1e309) is refused, naming the index', () => {
  seriesMap.set('line', { seriesType: () => 'Line' });
  const data = JSON.parse('[{"time":10,"value":1},{"time":20,"value":1e309},{"time":30,"close":-1e309}]');
  const command = { action: 'set_series_data', chartId: 'chart-0', id: 'line', data };
  assert.match(String(checkCommand(actionChecks(command.action), command.action, command)), /^"value" at index 1 is Infinity/);
  const tick = { action: 'update_series_data', chartId: 'chart-0', id: 'line', data: data[2] };
  assert.match(String(checkCommand(actionChecks(tick.action), tick.action, tick)), /^"close" of the point is -Infinity/);
});
