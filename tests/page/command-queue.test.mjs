// The inbound road: handleCommand, CommandQueue (order, 8 ms budget) and the dispatcher's rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartBrowser } from './chart-page.mjs';

const h = chartBrowser();

// Test-only actions, added to the dispatcher table from the test: `test_rec` records what the
// handler received, `test_busy` also spins for `ms`, `test_throw` throws.
async function addTestActions(p) {
  await p.page.evaluate(() => {
    window.__ran = [];
    const record = (chart, command, chartId) => {
      window.__ran.push({
        n: command.n,
        chartId,
        chartIsNamed: chart !== undefined && chart === window.__velmora.charts.get(chartId),
        chartPresent: chart !== undefined,
        frame: document.timeline.currentTime,
        start: performance.now(),
      });
    };
    Object.assign(window.__velmora.CommandHandlers, {
      test_rec: record,
      test_busy: (chart, command, chartId) => {
        record(chart, command, chartId);
        const until = performance.now() + command.ms;
        while (performance.now() < until) {
          /* spin */
        }
        window.__ran[window.__ran.length - 1].end = performance.now();
      },
      test_throw: () => {
        throw new Error('handler failed on purpose');
      },
    });
  });
}

const ran = (p) => p.page.evaluate(() => window.__ran);
const warnings = (p, prefix) => p.consoleMessages.filter((m) => m.type === 'warning' && m.text.startsWith(prefix));

test('300 commands of 1 ms run in arrival order, nine per frame under the 8 ms budget', async () => {
  const p = await h.newPage();
  await addTestActions(p);
  // The page's clock advances only by the handlers' work, so frame boundaries do not depend on the
  // machine's load: `test_busy` moves it on by `ms` instead of spinning.
  await p.page.evaluate(() => {
    let now = 0;
    performance.now = () => now;
    window.__velmora.CommandHandlers.test_busy = (chart, command, chartId) => {
      window.__velmora.CommandHandlers.test_rec(chart, command, chartId);
      now += command.ms;
    };
  });
  const commands = Array.from({ length: 300 }, (_, n) => ({ action: 'test_busy', n, ms: 1 }));
  await p.send(...commands);
  const records = await ran(p);
  assert.deepEqual(
    records.map((r) => r.n),
    commands.map((c) => c.n),
  );

  const perFrame = new Map();
  for (const r of records) perFrame.set(r.frame, (perFrame.get(r.frame) ?? 0) + 1);
  // A frame starts commands until more than 8 ms have passed: the ninth starts at 8 ms exactly.
  const expected = [...Array(33).fill(9), 3];
  assert.deepEqual([...perFrame.values()], expected);
  await p.close();
});

test('a long command completes, and the next frame starts with the next command', async () => {
  const p = await h.newPage();
  await addTestActions(p);
  await p.send({ action: 'test_busy', n: 0, ms: 20 }, { action: 'test_busy', n: 1, ms: 1 }, { action: 'test_busy', n: 2, ms: 1 });
  const records = await ran(p);
  assert.deepEqual(
    records.map((r) => r.n),
    [0, 1, 2],
  );
  assert.ok(records[0].end - records[0].start >= 20, 'the long command ran to its end');
  assert.notEqual(records[1].frame, records[0].frame, 'the budget was spent by the first command');
  await p.close();
});

test('discarded commands never hold up the ones behind them', async () => {
  const p = await h.newPage();
  await addTestActions(p);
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
  for (const [n, c] of cases.entries()) {
    const before = warnings(p, c.warning).length;
    await p.send(c.bad, { action: 'test_rec', n });
    const records = await ran(p);
    assert.deepEqual(
      records.map((r) => r.n),
      [n],
      `case ${JSON.stringify(c.bad)}`,
    );
    assert.equal(warnings(p, c.warning).length, before + 1, `warning for ${JSON.stringify(c.bad)}`);
    await p.page.evaluate(() => (window.__ran = []));
  }
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});

test('a throwing handler is logged and discarded; the next command runs', async () => {
  // frontend_ready is held, so start-up has not finished and the loader still shows.
  const p = await h.newPage({ answers: { frontend_ready: () => new Promise(() => {}) } });
  await addTestActions(p);
  await p.send({ action: 'test_throw', chartId: 'chart-1' }, { action: 'test_rec', n: 1 });
  assert.deepEqual(
    (await ran(p)).map((r) => r.n),
    [1],
  );
  const errors = p.consoleMessages.filter(
    (m) => m.type === 'error' && m.text.startsWith('Error executing test_throw on chart-1:'),
  );
  assert.equal(errors.length, 1);
  assert.match(errors[0].text, /handler failed on purpose/);
  assert.equal(await p.page.textContent('#loading .loading-text'), 'Error: test_throw');
  assert.deepEqual(p.emitted(), [], 'a handler failure sends nothing out');
  await p.close();
});

test('the chart id defaults to chart-0, and every chart takes commands in any layout', async () => {
  const p = await h.newPage();
  await addTestActions(p);
  await p.send(
    { action: 'test_rec', n: 0 },
    { action: 'test_rec', n: 1, chartId: 'chart-3' },
    { action: 'test_rec', n: 2, chartId: 'chart-1' },
  );
  const records = await ran(p);
  assert.deepEqual(
    records.map((r) => [r.n, r.chartId, r.chartIsNamed]),
    [
      [0, 'chart-0', true],
      [1, 'chart-3', true],
      [2, 'chart-1', true],
    ],
  );
  await p.close();
});

test('payload text and an already decoded object behave the same', async () => {
  const p = await h.newPage();
  await addTestActions(p);
  const command = { action: 'test_rec', n: 7, chartId: 'chart-2' };
  await p.send(JSON.stringify(command));
  await p.page.evaluate((c) => window.__velmora.handleCommand(c), command);
  await p.settle();
  const [fromText, fromObject] = (await ran(p)).map(({ n, chartId, chartIsNamed }) => ({ n, chartId, chartIsNamed }));
  assert.deepEqual(fromText, { n: 7, chartId: 'chart-2', chartIsNamed: true });
  assert.deepEqual(fromObject, fromText);
  await p.close();
});

test('chart-less actions run even when their chart id names no chart', async () => {
  const p = await h.newPage();
  await p.send(
    { action: 'show_notification', chartId: 'chart-9', data: { message: 'still shown', duration: 60_000 } },
    { action: 'hide_loading', chartId: '' },
  );
  assert.equal(await p.page.textContent('.notification'), 'still shown');
  await p.page.waitForSelector('#loading', { state: 'detached' });
  await p.close();
});

test('the page puts no names on the global object; its inspection handle holds them, frozen', async () => {
  const p = await h.newPage();
  const NAMES = [
    'charts',
    'seriesMap',
    'chartSeriesMap',
    'chartTimeZone',
    'tooltipEnabled',
    'isReady',
    'indicatorsMetadata',
    'CommandQueue',
    'CommandHandlers',
    'handleCommand',
    'initCharts',
    'hideLoader',
    'SyncManager',
    'getSeriesForChart',
    'getSeriesId',
    'changeLayout',
    'togglePanel',
    'toggleLegend',
    'addLegendItem',
    'showNotification',
    'BoxManager',
    'MarkerManager',
    'timeLabels',
    'ensurePaneLayout',
    'showIndicatorSettings',
    '_lastActivePnl',
    'publish',
  ];
  const { global, handle } = await p.page.evaluate((names) => {
    const kinds = (target) => Object.fromEntries(names.map((name) => [name, name in target ? typeof target[name] : 'absent']));
    return { global: kinds(window), handle: kinds(window.__velmora) };
  }, NAMES);
  // Chromium has a SyncManager of its own (background sync), which the page no longer overwrites.
  assert.deepEqual(global, Object.fromEntries(NAMES.map((name) => [name, name === 'SyncManager' ? 'function' : 'absent'])));
  assert.deepEqual(handle, {
    charts: 'object',
    seriesMap: 'object',
    chartSeriesMap: 'object',
    chartTimeZone: 'string',
    tooltipEnabled: 'boolean',
    isReady: 'boolean',
    indicatorsMetadata: 'object',
    CommandQueue: 'object',
    CommandHandlers: 'object',
    handleCommand: 'function',
    initCharts: 'function',
    hideLoader: 'function',
    SyncManager: 'object',
    getSeriesForChart: 'function',
    getSeriesId: 'absent',
    changeLayout: 'function',
    togglePanel: 'function',
    toggleLegend: 'function',
    addLegendItem: 'absent',
    showNotification: 'function',
    BoxManager: 'object',
    MarkerManager: 'object',
    timeLabels: 'object',
    ensurePaneLayout: 'function',
    showIndicatorSettings: 'absent',
    _lastActivePnl: 'absent',
    publish: 'absent',
  });
  assert.deepEqual(
    await p.page.evaluate(() => {
      const v = window.__velmora;
      return [v.chartTimeZone, v.tooltipEnabled, v.isReady, v.CommandQueue.BUDGET_MS];
    }),
    ['Asia/Kolkata', false, true, 8],
  );
  // The handle follows the page's state, and neither it nor its entries can be replaced.
  await p.send(
    { action: 'set_timezone', data: { timezone: 'Europe/Berlin' } },
    { action: 'set_tooltip', data: { enabled: true } },
  );
  const after = await p.page.evaluate(() => {
    'use strict';
    const v = window.__velmora;
    const charts = v.charts;
    const refused = [];
    for (const attempt of [
      () => {
        window.__velmora = {};
      },
      () => {
        delete window.__velmora;
      },
      () => {
        v.charts = new Map();
      },
      () => {
        v.isReady = false;
      },
    ]) {
      try {
        attempt();
        refused.push(false);
      } catch {
        refused.push(true);
      }
    }
    return {
      zone: v.chartTimeZone,
      tooltip: v.tooltipEnabled,
      refused,
      same: window.__velmora === v && v.charts === charts,
      ready: v.isReady,
    };
  });
  assert.deepEqual(after, { zone: 'Europe/Berlin', tooltip: true, refused: [true, true, true, true], same: true, ready: true });
  await p.close();
});

test('a series id given as seriesId or series_id is found as if given as id; a non-empty id wins', async () => {
  const p = await h.newPage();
  const cases = [
    [{ id: 'by-id' }, 'by-id'],
    [{ seriesId: 'by-seriesId' }, 'by-seriesId'],
    [{ series_id: 'by-series_id' }, 'by-series_id'],
    [{ id: 'id-wins', seriesId: 'x1', series_id: 'x2' }, 'id-wins'],
    [{ seriesId: 'seriesId-wins', series_id: 'x3' }, 'seriesId-wins'],
    [{ id: '', seriesId: 'empty-id-skipped' }, 'empty-id-skipped'],
    [{ id: '', seriesId: '', series_id: 'last-one' }, 'last-one'],
  ];
  await p.send(...cases.map(([ids]) => ({ action: 'create_line_series', options: {}, ...ids })));
  const ids = await p.page.evaluate(() => [...window.__velmora.seriesMap.keys()]);
  assert.deepEqual(
    ids,
    cases.map(([, expected]) => expected),
  );
  await p.close();
});
