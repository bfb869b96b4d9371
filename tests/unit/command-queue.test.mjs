// The queue in node (core/command-queue.ts): commands run in arrival order within each frame's budget,
// bad ones are discarded without holding up the rest, and repeated updates of one point are folded into
// the last. What needs the page itself (the loader's error text, the chart grid, the library's data
// after a burst) is tested in the browser: tests/page/command-queue.test.mjs, live-updates.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { queueFixture } from './queue-fixture.mjs';
import { BURSTS } from '../shared/bursts.mjs';

const page = await queueFixture();
const { CommandQueue, CommandHandlers, charts, foldableUpdate } = page;

// Test-only actions: `test_rec` records what its handler received, `test_busy` also moves the page's
// clock on by `ms`, as a handler that works that long would.
let ran = [];
Object.assign(CommandHandlers, {
  test_rec(chart, command, chartId) {
    ran.push({ n: command.n, chartId, chartIsNamed: chart !== undefined && chart === charts.get(chartId), frame: page.frame() });
  },
  test_busy(chart, command, chartId) {
    CommandHandlers.test_rec(chart, command, chartId);
    page.clock.advance(command.ms);
  },
});

/** The number of commands each frame ran. */
function perFrame(records) {
  const counts = new Map();
  for (const r of records) counts.set(r.frame, (counts.get(r.frame) ?? 0) + 1);
  return [...counts.values()];
}

test('commands run in arrival order; a frame starts them until more than 8 ms have passed', () => {
  const cases = [
    // The ninth 1 ms command starts at 8 ms exactly.
    { name: '300 commands of 1 ms', ms: Array(300).fill(1), frames: [...Array(33).fill(9), 3] },
    // A long command runs to its end; the next frame starts with the next command.
    { name: 'a 20 ms command first', ms: [20, 1, 1], frames: [1, 2] },
  ];
  for (const c of cases) {
    ran = [];
    page.send(...c.ms.map((ms, n) => ({ action: 'test_busy', n, ms })));
    assert.deepEqual(
      ran.map((r) => r.n),
      c.ms.map((_, n) => n),
      c.name,
    );
    assert.deepEqual(perFrame(ran), c.frames, c.name);
  }
});

test('a backlog meeting long frames gets 40 % of each frame, 8 ms at least and 50 ms at most', () => {
  const saved = CommandQueue.lastFrameStart;
  try {
    CommandQueue.lastFrameStart = null;
    // Frame starts 10, 60, 260 ms after the previous one; then the queue ran dry and starts over.
    const budgets = [
      CommandQueue.budgetAt(1000),
      CommandQueue.budgetAt(1010),
      CommandQueue.budgetAt(1070),
      CommandQueue.budgetAt(1330),
    ];
    CommandQueue.lastFrameStart = null;
    budgets.push(CommandQueue.budgetAt(5000));
    assert.deepEqual(budgets, [8, 8, 24, 50, 8]);
  } finally {
    CommandQueue.lastFrameStart = saved;
  }
});

test('discarded commands never hold up the ones behind them, and each is reported once', () => {
  // Each bad command is followed by a good one that must run.
  const cases = [
    { bad: { action: 'no_such_action' }, warning: 'Unknown command action:' },
    { bad: { action: 'toString' }, warning: 'Unknown command action:' },
    { bad: { action: '__proto__' }, warning: 'Unknown command action:' },
    { bad: { action: 'constructor' }, warning: 'Unknown command action:' },
    { bad: { chartId: 'chart-0' }, warning: 'Unknown command action:' },
    { bad: '42', warning: 'Unknown command action:' },
    { bad: 'null', warning: 'Unknown command action:' },
    { bad: '"text"', warning: 'Unknown command action:' },
    { bad: '[1,2]', warning: 'Unknown command action:' },
    { bad: 'not json at all', warning: 'Command payload is not JSON' },
    { bad: '{"action": "test_rec", ', warning: 'Command payload is not JSON' },
    { bad: { action: 'test_rec', chartId: 'chart-9', n: -1 }, warning: 'Command "test_rec" discarded: no chart' },
    { bad: { action: 'test_rec', chartId: '', n: -1 }, warning: 'Command "test_rec" discarded: no chart' },
    { bad: { action: 'test_rec', chartId: 3, n: -1 }, warning: 'Command "test_rec" discarded: no chart' },
    { bad: { action: 'test_rec', chartId: null, n: -1 }, warning: 'Command "test_rec" discarded: no chart' },
  ];
  const warnings = (prefix) => page.consoleLines.filter((l) => l.level === 'warn' && l.text.startsWith(prefix)).length;
  for (const [n, c] of cases.entries()) {
    const label = `case ${JSON.stringify(c.bad)}`;
    // A second apart: the reports' rate limit keeps none of them back.
    page.clock.advance(1000);
    ran = [];
    const [warned, logged] = [warnings(c.warning), page.pageLogs().length];
    page.send(c.bad, { action: 'test_rec', n });
    assert.deepEqual(
      ran.map((r) => r.n),
      [n],
      label,
    );
    assert.equal(warnings(c.warning), warned + 1, `warning for ${label}`);
    assert.deepEqual(
      page
        .pageLogs()
        .slice(logged)
        .map((l) => l.level),
      ['ERROR'],
      `page_log for ${label}`,
    );
  }
});

test('payload text and an already decoded object behave the same; the chart id defaults to chart-0', () => {
  const cases = [
    [
      { action: 'test_rec', n: 7, chartId: 'chart-2' },
      { n: 7, chartId: 'chart-2', chartIsNamed: true },
    ],
    [
      { action: 'test_rec', n: 8 },
      { n: 8, chartId: 'chart-0', chartIsNamed: true },
    ],
  ];
  for (const [command, expected] of cases) {
    ran = [];
    page.handleCommand(JSON.stringify(command));
    page.handleCommand(structuredClone(command));
    page.runFrames();
    const [fromText, fromObject] = ran.map(({ n, chartId, chartIsNamed }) => ({ n, chartId, chartIsNamed }));
    assert.deepEqual(fromText, expected);
    assert.deepEqual(fromObject, fromText);
  }
});

/** Folds `commands` as a frame would before running them: the commands kept and how many were folded. */
function fold(commands) {
  const before = CommandQueue.foldedCount;
  Object.assign(CommandQueue, { queue: structuredClone(commands), head: 0, scanned: 0 });
  CommandQueue.lastUpdate.clear();
  CommandQueue.fold();
  const kept = CommandQueue.queue.flatMap((c, index) => (typeof c === 'symbol' ? [] : [index]));
  Object.assign(CommandQueue, { queue: [], head: 0, scanned: 0 });
  CommandQueue.lastUpdate.clear();
  return { folded: CommandQueue.foldedCount - before, kept };
}

test('a burst that arrives within one frame keeps the last update of each point and what lies between', () => {
  for (const burst of BURSTS) {
    assert.deepEqual(fold(burst.commands), { folded: burst.folded, kept: burst.kept }, burst.name);
  }
});

test('only a plain update with a numeric time and numeric values can be folded', () => {
  const point = { time: 60, open: 1, high: 2, low: 0.5, close: 1.5 };
  const cases = [
    [
      { action: 'update_series_data', id: 'A', data: point },
      { series: 'A', time: 60, chartId: undefined },
    ],
    [
      { action: 'update_series_data', seriesId: 'A', chartId: 'chart-1', data: { time: 60, value: 2 } },
      { series: 'A', time: 60, chartId: 'chart-1' },
    ],
    [
      { action: 'update_volume_data', id: 'A', data: { ...point, volume: 5 } },
      { series: 'volume-A', time: 60, chartId: undefined },
    ],
    // A volume bar needs its open and close for its colour.
    [{ action: 'update_volume_data', id: 'A', data: { time: 60, volume: 5 } }, null],
    // Legend names have effects of their own.
    [{ action: 'update_series_data', id: 'A', humanName: 'Feed', data: point }, null],
    // What the arrival checks may refuse or the store may read otherwise.
    [{ action: 'update_series_data', id: 'A', data: { time: 60, close: 'bad' } }, null],
    [{ action: 'update_series_data', id: 'A', data: { time: 60 } }, null],
    [{ action: 'update_series_data', id: 'A', data: { time: '2024-01-02', value: 1 } }, null],
    [{ action: 'update_series_data', data: { time: 60, value: 1 } }, null],
    [{ action: 'set_series_data', id: 'A', data: [point] }, null],
    ['update_series_data', null],
  ];
  for (const [command, expected] of cases) assert.deepEqual(foldableUpdate(command), expected, JSON.stringify(command));
});
