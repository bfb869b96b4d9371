// The inbound road in the page: a long command under the real clock, handler failures on the loader,
// chart ids in the chart grid, chart-less actions, the inspection handle and series id aliases. The
// queue's order, budget, discards and folding run in node: tests/unit/command-queue.test.mjs.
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
