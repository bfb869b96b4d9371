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
