// Commands the page used to take in silence, or took wrongly: each is answered by one log line naming the
// command and the field, and where it is refused nothing of what the page shows changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

const ctx = sharedChartPage();

const T0 = 1700000000;
const LINE = [0, 1, 2].map((i) => ({ time: T0 + 60 * i, value: 10 + i }));
const line = { action: 'create_line_series', id: 'line', options: {} };
const lineData = { action: 'set_series_data', id: 'line', data: LINE };

// What each case reads from the page before and after the command: equal when nothing changed.
const lineState = () =>
  window.__velmora.seriesMap
    .get('line')
    ?.data()
    .map((d) => [d.time, d.value, d.color ?? null]) ?? null;
const layoutState = () => [
  window.__velmora.currentLayout,
  [...document.querySelectorAll('.chart-cell')].filter((c) => c.style.display !== 'none').length,
];
const positionsState = () => [...document.querySelectorAll('#positions-body tr')].map((r) => r.textContent);
const markersState = () => window.__velmora.MarkerManager._markers.get('chart-0:line')?.map((m) => m.id) ?? [];

const POSITION = { id: 1, side: 'buy', qty: 1, entry: 100, price: 101, pnl: 1 };

// level: the one log line's level; refused: whether the page must look as before (state).
const CASES = [
  {
    name: 'a layout that is no layout keeps the one shown',
    setup: [{ action: 'set_layout', layout: '2x2' }],
    send: { action: 'set_layout', layout: '3x3' },
    level: 'ERROR',
    message: /^"layout" is "3x3", not one of .*; the layout stays "2x2"; the command was not applied$/,
    state: layoutState,
    refused: true,
  },
  {
    name: 'a position whose pnl is no number leaves the table as it was',
    setup: [
      { action: 'set_trading_visibility', data: { visible: true } },
      { action: 'update_positions', data: [POSITION, { ...POSITION, id: 2 }] },
    ],
    send: { action: 'update_positions', data: [POSITION, { ...POSITION, id: 3, pnl: 'lots' }] },
    level: 'ERROR',
    message: /position 1: pnl must be a number/,
    state: positionsState,
    refused: true,
  },
  {
    name: 'a business day of month 13 is refused',
    setup: [line, lineData],
    send: { action: 'update_series_data', id: 'line', data: { time: { year: 2024, month: 13, day: 40 }, value: 1 } },
    level: 'ERROR',
    message: /^time of the point \(.*"month":13.*\) is no day of the calendar/,
    state: lineState,
    refused: true,
  },
  {
    name: 'a day text of 30 February is refused',
    setup: [line],
    send: { action: 'set_series_data', id: 'line', data: [{ time: '2024-02-30', value: 1 }] },
    level: 'ERROR',
    message: /^time at index 0 \("2024-02-30"\) is no day of the calendar/,
    state: lineState,
    refused: true,
  },
  {
    name: 'a negative time is refused in a tick',
    setup: [line, lineData],
    send: { action: 'update_series_data', id: 'line', data: { time: -60, value: 1 } },
    level: 'ERROR',
    message: /^time of the point \(-60\) is before 1970/,
    state: lineState,
    refused: true,
  },
  {
    name: 'a negative time is refused in the columnar form',
    setup: [line, lineData],
    send: { action: 'set_series_data', id: 'line', data: { time: [-120, -60], value: [1, 2] } },
    level: 'ERROR',
    message: /^time at index 0 \(-120\) is before 1970/,
    state: lineState,
    refused: true,
  },
  {
    name: 'a text in a columnar colour array that is no colour is named and left out',
    setup: [line],
    send: {
      action: 'set_series_data',
      id: 'line',
      data: { time: [T0, T0 + 60, T0 + 120], value: [1, 2, 3], color: ['#ff0000', 'url(x)', null] },
    },
    level: 'WARN',
    message: /^"color" at index 1: "url\(x\)" is not a colour; ignored$/,
    state: lineState,
    after: [
      [T0, 1, '#ff0000'],
      [T0 + 60, 2, null],
      [T0 + 120, 3, null],
    ],
  },
  {
    name: 'a volume update of a series without volume bars',
    setup: [line, lineData],
    send: { action: 'update_volume_data', id: 'line', data: { time: T0 + 120, volume: 5 } },
    level: 'WARN',
    message: /series "line" has no volume bars \(set_volume_data first\); ignored/,
    state: () => window.__velmora.seriesMap.has('volume-line'),
    refused: true,
  },
  {
    name: 'removing a marker that is not there',
    setup: [line, lineData, { action: 'add_marker', id: 'line', marker_id: 'm1', data: { time: T0, text: 'a' } }],
    send: { action: 'remove_marker', id: 'line', marker_id: 'm2' },
    level: 'WARN',
    message: /series "line" has no marker "m2"; nothing removed/,
    state: markersState,
    refused: true,
  },
  {
    name: 'removing an indicator that is not shown',
    setup: [],
    send: { action: 'remove_indicator', indicator: 'rsi-9' },
    level: 'WARN',
    message: /chart "chart-0" shows no indicator "rsi-9"; nothing removed/,
    state: () => document.querySelectorAll('.legend-group').length,
    refused: true,
  },
  {
    name: 'a price line on a series that does not exist',
    setup: [],
    send: { action: 'create_price_line', id: 'ghost', line_id: 'pl', options: { price: 10 } },
    level: 'ERROR',
    message: /no series "ghost" exists/,
    state: () => window.__velmora.PriceLineManager._lines.size,
    refused: true,
  },
];

for (const c of CASES) {
  test(c.name, async () => {
    const p = await ctx.page();
    await p.send(...c.setup);
    const logs = () => p.invokes('page_log').map((i) => i.args);
    const before = logs().length;
    const state = await p.page.evaluate(c.state);
    await p.send(c.send);
    const sent = logs().slice(before);
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.equal(sent[0].level, c.level);
    assert.equal(sent[0].action, c.send.action);
    assert.match(sent[0].message, c.message);
    const now = await p.page.evaluate(c.state);
    if (c.refused) assert.deepEqual(now, state, 'nothing changed');
    if (c.after) assert.deepEqual(now, c.after);
    assert.deepEqual(p.pageErrors, []);
  });
}

test('a chart size larger than the screen is cut to the screen, and the chart still draws', async () => {
  const p = await ctx.page();
  const screen = await p.page.evaluate(() => [window.screen.width, window.screen.height]);
  const before = p.invokes('page_log').length;
  await p.send(line, lineData, { action: 'configure_chart', data: { width: 20000, height: 10000000 } });
  const sent = p
    .invokes('page_log')
    .slice(before)
    .map((i) => i.args);
  assert.deepEqual(
    sent.map((l) => [l.level, l.action, l.message]),
    [
      [
        'WARN',
        'configure_chart',
        `"data.width" 20000 is cut to the screen's ${screen[0]}, "data.height" 10000000 is cut to the screen's ${screen[1]} pixels (a larger chart cannot be drawn)`,
      ],
    ],
  );
  const size = await p.page.evaluate(() => {
    const o = window.__velmora.charts.get('chart-0').options();
    return [o.width, o.height];
  });
  assert.deepEqual(size, screen);
  // The chart still paints: its screenshot is an image, not an empty "data:,".
  const shot = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').takeScreenshot().toDataURL().length);
  assert.ok(shot > 1000, `screenshot of ${shot} characters`);
});
