// Live feeds: a burst of updates queued before one frame leaves the charts exactly as the same commands
// applied one at a time, while repeated updates of one point are folded into the last; a flood larger
// than the queue's limit is applied whole and in order, the listener holding the host back meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 as T } from '../shared/bars.mjs';

const ctx = sharedChartPage();

const bar = (i, close = 11 + i) => ({ time: T + i * 60, open: 10 + i, high: 30 + i, low: 1 + i, close });
const bars = (n) => Array.from({ length: n }, (_, i) => bar(i));
const tick = (id, i, close, extra = {}) => ({ action: 'update_series_data', id, data: bar(i, close), ...extra });
const volume = (id, i, v) => ({ action: 'update_volume_data', id, data: { ...bar(i), volume: v } });
const SETUP = [
  { action: 'create_candlestick_series', id: 'A', options: {} },
  { action: 'set_series_data', id: 'A', data: bars(10) },
  { action: 'set_volume_data', id: 'A', data: bars(10).map((b) => ({ ...b, volume: 100 })) },
  { action: 'create_line_series', id: 'B', options: {} },
  { action: 'set_series_data', id: 'B', data: bars(10).map((b) => ({ time: b.time, value: b.close })) },
];
const lineTick = (id, i, value) => ({ action: 'update_series_data', id, data: { time: T + i * 60, value } });

// Each burst with the number of updates that must be folded away when it arrives within one frame.
const BURSTS = [
  { name: 'same-time ticks of the last bar', folded: 4, commands: [9, 9.5, 10, 10.5, 11].map((c) => tick('A', 9, c)) },
  {
    name: 'ticks that open new bars',
    folded: 6,
    commands: [10, 11, 12].flatMap((i) => [1, 2, 3].map((c) => tick('A', i, 20 + i + c))),
  },
  {
    name: 'ticks of two series interleaved, with volume',
    folded: 6,
    commands: [1, 2, 3].flatMap((c) => [tick('A', 10, 40 + c), lineTick('B', 10, 50 + c), volume('A', 10, 200 + c)]),
  },
  {
    name: 'an update between two set_series_data',
    folded: 2,
    commands: [
      tick('A', 10, 1),
      tick('A', 10, 2),
      { action: 'set_series_data', id: 'A', data: bars(5) },
      tick('A', 10, 3),
      { action: 'set_series_data', id: 'A', data: bars(8) },
      tick('A', 8, 4),
      tick('A', 8, 5),
    ],
  },
  {
    name: 'a tick older than the last bar',
    folded: 2,
    commands: [tick('A', 3, 99), tick('A', 3, 98), tick('A', 9, 7), tick('A', 3, 97), tick('A', 9, 6), tick('A', 9, 5)],
  },
  {
    name: 'commands that read or change the series keep their place',
    folded: 1,
    commands: [
      tick('A', 10, 1),
      { action: 'update_series_options', id: 'A', options: { visible: true } },
      tick('A', 10, 2),
      tick('A', 10, 3, { indicator: 'ind-1', humanName: 'Feed' }),
      tick('A', 10, 4),
      { action: 'update_series_data', id: 'A', data: { time: T + 600, close: 'bad' } },
      lineTick('B', 10, 1),
      lineTick('B', 10, 2),
    ],
  },
];

async function chartState(p) {
  return p.page.evaluate(() => {
    const ids = ['A', 'B', 'volume-A'];
    const chart = window.__velmora.charts.get('chart-0');
    return {
      data: Object.fromEntries(ids.map((id) => [id, window.__velmora.seriesMap.get(id)?.data() ?? null])),
      range: chart.timeScale().getVisibleLogicalRange(),
      legend: document.getElementById('chart-cell-0')?.querySelector('.legend-content')?.textContent ?? null,
    };
  });
}

const folded = (p) => p.page.evaluate(() => window.__velmora.CommandQueue.foldedCount);

async function reset(p) {
  await p.send({ action: 'clear_all_series', chartId: 'chart-0' }, { action: 'fit_content' });
  await p.send(...SETUP);
}

for (const burst of BURSTS) {
  test(`burst: ${burst.name} leaves the chart as applying each command alone`, async () => {
    const { p } = ctx;
    await reset(p);
    for (const command of burst.commands) await p.send(command);
    const oneByOne = await chartState(p);

    await reset(p);
    const before = await folded(p);
    await p.send(...burst.commands);
    const together = await chartState(p);

    assert.deepEqual(together, oneByOne);
    assert.equal((await folded(p)) - before, burst.folded);
  });
}

test('a flood over the queue limit is applied whole and in order while the listener holds the host', async () => {
  const { p } = ctx;
  await p.send({ action: 'create_line_series', id: 'F', options: {} });
  const result = await p.page.evaluate(async (start) => {
    const queue = window.__velmora.CommandQueue;
    const limit = queue.LIMIT;
    queue.LIMIT = 100;
    try {
      const [listener] = window.__harness.listeners.get('command');
      const answers = [];
      // 3000 new points with two ticks each: every point's last value is its index.
      for (let i = 0; i < 3000; i++) {
        for (const value of [-1, -2, i]) {
          const payload = JSON.stringify({ action: 'update_series_data', id: 'F', data: { time: start + i, value } });
          answers.push(listener({ event: 'command', payload }));
        }
      }
      const held = answers.map((a) => a !== undefined);
      await Promise.all(answers);
      return {
        firstHeld: held.indexOf(true),
        heldAll: held.slice(held.indexOf(true)).every(Boolean),
        pendingWhenReleased: queue.pending(),
      };
    } finally {
      queue.LIMIT = limit;
    }
  }, T);
  // The first 100 commands fit; from then on every arrival is told to wait.
  assert.equal(result.firstHeld, 100);
  assert.ok(result.heldAll);
  assert.ok(result.pendingWhenReleased <= 100, `released with ${result.pendingWhenReleased} waiting`);
  await p.settle();
  const data = await p.page.evaluate(() => window.__velmora.seriesMap.get('F').data());
  assert.equal(data.length, 3000);
  assert.deepEqual(
    data.map((d) => [d.time - T, d.value]),
    Array.from({ length: 3000 }, (_, i) => [i, i]),
  );
});

test('a backlog meeting long frames gets 40 % of each frame, 8 ms at least and 50 ms at most', async () => {
  const { p } = ctx;
  const budgets = await p.page.evaluate(() => {
    const queue = window.__velmora.CommandQueue;
    const saved = queue.lastFrameStart;
    try {
      queue.lastFrameStart = null;
      // Frame starts 10, 60, 260 ms after the previous one; then the queue ran dry and starts over.
      const out = [queue.budgetAt(1000), queue.budgetAt(1010), queue.budgetAt(1070), queue.budgetAt(1330)];
      queue.lastFrameStart = null;
      out.push(queue.budgetAt(5000));
      return out;
    } finally {
      queue.lastFrameStart = saved;
    }
  });
  assert.deepEqual(budgets, [8, 8, 24, 50, 8]);
});
