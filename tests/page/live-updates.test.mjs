// Live feeds: a burst of updates queued before one frame leaves the charts exactly as the same commands
// applied one at a time, while repeated updates of one point are folded into the last; a flood larger
// than the queue's limit is applied whole and in order, the listener holding the host back meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 as T } from '../shared/bars.mjs';
import { BURSTS, bars } from '../shared/bursts.mjs';

const ctx = sharedChartPage();

const SETUP = [
  { action: 'create_candlestick_series', id: 'A', options: {} },
  { action: 'set_series_data', id: 'A', data: bars(10) },
  { action: 'set_volume_data', id: 'A', data: bars(10).map((b) => ({ ...b, volume: 100 })) },
  { action: 'create_line_series', id: 'B', options: {} },
  { action: 'set_series_data', id: 'B', data: bars(10).map((b) => ({ time: b.time, value: b.close })) },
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
