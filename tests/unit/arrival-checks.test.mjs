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
