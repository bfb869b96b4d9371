// Ticks through the page's queue into a stand-in for the chart library (core/series-feed.ts): the store
// takes each tick at once, the library gets the points they left changed at the end of the queue's run,
// and any other command finds every tick before it in the library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

// The queue runs in animation frames; in node a frame is a timer.
globalThis.requestAnimationFrame = (callback) => setTimeout(() => callback(performance.now()), 0);

const { CommandQueue, CommandHandlers, installActionTable, seriesActions, seriesMap, chartSeriesMap, charts } = await load(
  'core/command-queue.ts',
  'core/actions.ts',
  'core/series-actions.ts',
  'core/state.ts',
);
installActionTable(seriesActions);

const T = 1700000000;

/** A series as the library keeps it: `update` replaces the last point of its time or appends a later one. */
function librarySeries(type) {
  const series = {
    calls: [],
    data: [],
    seriesType: () => type,
    options: () => ({ priceScaleId: 'right' }),
    applyOptions() {},
    update(point) {
      series.calls.push(point);
      const last = series.data.at(-1);
      if (last && point.time < last.time) throw new Error(`Cannot update oldest data, last time=${last.time}`);
      if (last && last.time === point.time) series.data[series.data.length - 1] = point;
      else series.data.push(point);
    },
  };
  return series;
}

function freshSeries(type = 'Line') {
  const series = librarySeries(type);
  seriesMap.clear();
  seriesMap.set('s', series);
  seriesMap.set('o', librarySeries('Line'));
  charts.set('chart-0', { timeScale: () => ({}) });
  chartSeriesMap.set('chart-0', new Set(['s', 'o']));
  return series;
}

/** Queues the commands and waits until the queue ran them all. */
async function run(...commands) {
  CommandQueue.chartsSettled = true;
  for (const command of commands) CommandQueue.push(command);
  while (!CommandQueue.isIdle()) await new Promise((resolve) => setTimeout(resolve, 1));
}

const tick = (data) => ({ action: 'update_series_data', id: 's', data });
const line = (time, value) => ({ time, value });
const candle = (time, close) => ({ time, open: 10, high: 12, low: 9, close });

test('the library ends holding what each tick applied in turn would leave, fed one point a bar', async () => {
  const cases = [
    {
      name: 'ticks of one bar, then a new bar',
      type: 'Line',
      ticks: [line(T, 1), line(T, 2), line(T, 3), line(T + 60, 4), line(T + 60, 5)],
      fed: [line(T, 3), line(T + 60, 5)],
    },
    {
      name: 'a tick older than the last bar is left out',
      type: 'Line',
      ticks: [line(T + 60, 1), line(T, 7), line(T + 60, 2)],
      fed: [line(T + 60, 2)],
    },
    {
      name: 'candles, each bar with its last tick',
      type: 'Candlestick',
      ticks: [candle(T, 11), candle(T, 11.5), candle(T + 60, 10.5), candle(T + 120, 9.5), candle(T + 120, 10)],
      fed: [candle(T, 11.5), candle(T + 60, 10.5), candle(T + 120, 10)],
    },
    {
      name: 'a value given as text goes at once, after the ticks before it',
      type: 'Line',
      ticks: [line(T, 1), line(T, 2), line(T + 60, '3.5'), line(T + 120, 4), line(T + 120, 6)],
      fed: [line(T, 2), line(T + 60, '3.5'), line(T + 120, 6)],
    },
  ];
  for (const c of cases) {
    const series = freshSeries(c.type);
    // Unfolded: every tick reaches the handler (one of another series between each pair).
    const other = tick(line(T, 0));
    other.id = 'o';
    await run(...c.ticks.flatMap((point) => [tick(point), other]));
    assert.deepEqual(series.calls, c.fed, c.name);
    const reference = librarySeries(c.type);
    for (const point of c.ticks) {
      try {
        reference.update(point);
      } catch {
        // left out, as the page does
      }
    }
    assert.deepEqual(series.data, reference.data, c.name);
  }
});

test('a command other than a tick finds every tick before it in the library, and none after it', async () => {
  const series = freshSeries();
  const seen = [];
  CommandHandlers.test_read = () => seen.push(series.data.map((point) => point.value));
  await run(tick(line(T, 1)), tick(line(T + 60, 2)), { action: 'test_read' }, tick(line(T + 60, 3)), tick(line(T + 120, 4)), {
    action: 'test_read',
  });
  delete CommandHandlers.test_read;
  assert.deepEqual(seen, [
    [1, 2],
    [1, 3, 4],
  ]);
  assert.deepEqual(
    series.data.map((point) => point.value),
    [1, 3, 4],
  );
});

test('new data for the series replaces what the ticks before it left, never the other way round', async () => {
  const series = freshSeries();
  series.setData = (points) => {
    series.data = points.map((point) => ({ ...point }));
  };
  await run(tick(line(T, 1)), { action: 'set_series_data', id: 's', data: [line(T - 60, 5)] }, tick(line(T, 6)));
  assert.deepEqual(series.data, [line(T - 60, 5), line(T, 6)]);
});

test('a slow library gets new bars a frame at a time within the budget, and every bar lands', async () => {
  const series = freshSeries();
  // The clock moves only by the library's work: 2 ms an update.
  const realNow = performance.now;
  let now = 0;
  performance.now = () => now;
  const perFrame = [];
  const update = series.update;
  series.update = (point) => {
    update(point);
    now += 2;
    perFrame[perFrame.length - 1]++;
  };
  const process = CommandQueue.process;
  CommandQueue.process = function () {
    perFrame.push(0);
    return process.call(this);
  };
  try {
    const bars = Array.from({ length: 140 }, (_, i) => line(T + 60 * i, i));
    // The first frames learn what an update takes; from then on a frame's updates fit its 8 ms.
    for (let from = 0; from < 80; from += 10) await run(...bars.slice(from, from + 10).map(tick));
    perFrame.length = 0;
    await run(...bars.slice(80).map(tick));
    assert.deepEqual(series.data, bars);
    assert.ok(perFrame.length >= 10, `${perFrame}`);
    // A frame starts a command while its budget lasts: the last one may run past it by an update.
    for (const updates of perFrame) assert.ok((updates - 1) * 2 <= CommandQueue.BUDGET_MS, `${perFrame}`);
  } finally {
    performance.now = realNow;
    CommandQueue.process = process;
  }
});
