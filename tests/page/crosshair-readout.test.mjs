// The crosshair read-out in the legend and the floating tooltip, driven by real pointer moves over the
// chart.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 } from '../shared/bars.mjs';

// One page for the whole file: chart 0 holds a candlestick series and an indicator line; the tooltip
// test adds chart 1.
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await candleChart(p);
});

const at = (i) => T0 + i * 3600;

/** Moves the real pointer over the chart at the bar of `time`. */
async function hover(p, chartId, time) {
  const point = await p.page.evaluate(
    ([cid, t]) => {
      const chart = window.__velmora.charts.get(cid);
      const rect = chart.chartElement().getBoundingClientRect();
      return { x: rect.left + chart.timeScale().timeToCoordinate(t), y: rect.top + rect.height * 0.7 };
    },
    [chartId, time],
  );
  await p.page.mouse.move(point.x, point.y);
  await p.settle();
}

async function leave(p) {
  await p.page.mouse.move(5, 5);
  await p.settle();
}

const statusOf = (p, seriesId, chartId = 'chart-0') =>
  p.page.evaluate(
    (id) => Array.from(document.getElementById(id).querySelectorAll('.status-val')).map((n) => [n.textContent, n.className]),
    `${chartId}-status-${seriesId}`,
  );

const valuesOf = (p, seriesId, chartId = 'chart-0') =>
  p.page.evaluate(
    (id) =>
      Array.from(document.querySelectorAll('.legend-value'))
        .filter((n) => n.id === id)
        .map((n) => n.textContent),
    `${chartId}-legend-val-${seriesId}`,
  );

const tooltipOf = (p, chartId = 'chart-0') =>
  p.page.evaluate((cid) => {
    const tip = document.getElementById(cid.replace('chart-', 'chart-cell-')).querySelector('.floating-tooltip');
    return {
      opacity: tip.style.opacity,
      header: tip.querySelector('.tooltip-header')?.textContent ?? null,
      rows: Array.from(tip.querySelectorAll('.tooltip-row')).map((r) =>
        Array.from(r.children)
          .map((c) => c.textContent)
          .concat(r.children[1].className),
      ),
    };
  }, chartId);

// Candles: 0 and 1 plain, 2 falls (100 -> 98.5), 3 flat (100 -> 100), 4 and 5 rise.
const candles = [
  { open: 10, high: 12, low: 9, close: 11 },
  { open: 11, high: 13, low: 10, close: 12 },
  { open: 100, high: 101, low: 97, close: 98.5 },
  { open: 100, high: 100.5, low: 99.25, close: 100 },
  { open: 50, high: 55, low: 49, close: 54 },
  { open: 54, high: 58, low: 53, close: 57.125 },
].map((c, i) => ({ time: at(i), ...c }));

async function candleChart(p) {
  await p.send(
    // The controller's precision (2) wins over the data's (57.125 has three decimals).
    {
      action: 'create_candlestick_series',
      chartId: 'chart-0',
      id: 'main',
      name: 'ABC',
      options: { upColor: '#26a69a', priceFormat: { type: 'price', precision: 2, minMove: 0.01 } },
    },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: candles },
    // An indicator line with a gap at bar 3, in a group (its first series has two value fields).
    { action: 'create_line_series', chartId: 'chart-0', id: 'ind', name: 'ind', options: { color: '#f0f' }, indicator: 'ma-1' },
    {
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'ind',
      data: [0, 1, 2, 4, 5].map((i) => ({ time: at(i), value: i * 1.5 })),
    },
  );
}

test('the candlestick read-out shows the bar under the crosshair with exactly three classes', async () => {
  const cases = [
    [2, ['100.00', '101.00', '97.00', '98.50', '-1.50', '(-1.50%)'], 'down'],
    [3, ['100.00', '100.50', '99.25', '100.00', '+0.00', '(+0.00%)'], 'up'],
    [5, ['54.00', '58.00', '53.00', '57.13', '+3.13', '(+5.79%)'], 'up'],
  ];
  const fields = ['o', 'h', 'l', 'c', 'chg', 'pct'];
  for (const [bar, texts, direction] of cases) {
    await hover(p, 'chart-0', at(bar));
    assert.deepEqual(
      await statusOf(p, 'main'),
      fields.map((f, i) => [texts[i], `status-val ${f} ${direction}`]),
      `bar ${bar}`,
    );
  }
});

test('value fields follow the crosshair, fall back to the nearest earlier point in a gap, and show the last bar off the chart', async () => {
  await hover(p, 'chart-0', at(2));
  // The group header's field and the series row's own field both show the value, as the price axis
  // they share with the candles labels it: the chart library writes every series on a scale in the
  // format of its first series (the candles' two decimals), whatever the line's own data would give.
  assert.deepEqual(await valuesOf(p, 'ind'), ['3.00', '3.00']);
  await hover(p, 'chart-0', at(3));
  assert.deepEqual(await valuesOf(p, 'ind'), ['3.00', '3.00']);
  await hover(p, 'chart-0', at(4));
  assert.deepEqual(await valuesOf(p, 'ind'), ['6.00', '6.00']);

  await leave(p);
  assert.deepEqual(await valuesOf(p, 'ind'), ['7.50', '7.50']);
  assert.deepEqual(
    await statusOf(p, 'main'),
    ['54.00', '58.00', '53.00', '57.13', '+3.13', '(+5.79%)'].map((text, i) => [
      text,
      `status-val ${['o', 'h', 'l', 'c', 'chg', 'pct'][i]} up`,
    ]),
  );
});

test('the tooltip shows the first series at the crosshair time, and hides when it has no point there', async () => {
  await p.send(
    { action: 'set_layout', layout: '2x1' },
    { action: 'fit_content', chartId: 'chart-0' },
    { action: 'set_tooltip', data: { enabled: true } },
  );
  // Chart 1: a line series first (gap at bar 3), a candlestick series second.
  await p.send(
    { action: 'create_line_series', chartId: 'chart-1', id: 'l1', name: 'L', options: { color: '#fff' } },
    {
      action: 'set_series_data',
      chartId: 'chart-1',
      id: 'l1',
      data: [0, 1, 2, 4, 5].map((i) => ({ time: at(i), value: 7 + i })),
    },
    { action: 'create_candlestick_series', chartId: 'chart-1', id: 'c1', name: 'XYZ', options: {} },
    { action: 'set_series_data', chartId: 'chart-1', id: 'c1', data: candles },
  );

  await hover(p, 'chart-0', at(0));
  assert.deepEqual(await tooltipOf(p, 'chart-0'), {
    opacity: '1',
    header: 'ABC \u2022 15 Nov, 03:43',
    rows: [
      ['Open', '10.00', 'up'],
      ['High', '12.00', 'up'],
      ['Low', '9.00', 'up'],
      ['Close', '11.00', 'up'],
    ],
  });
  await hover(p, 'chart-0', at(2));
  assert.deepEqual(
    (await tooltipOf(p, 'chart-0')).rows.map((r) => r[2]),
    ['down', 'down', 'down', 'down'],
  );

  await hover(p, 'chart-1', at(1));
  assert.deepEqual(await tooltipOf(p, 'chart-1'), {
    opacity: '1',
    header: 'Chart \u2022 15 Nov, 04:43',
    // A line of whole numbers shows them with two decimals, as prices read.
    rows: ['Open', 'High', 'Low', 'Close'].map((label) => [label, '8.00', 'up']),
  });
  // Bar 3 is a gap of the first series: no tooltip, though the legend shows the nearest earlier value.
  await hover(p, 'chart-1', at(3));
  assert.equal((await tooltipOf(p, 'chart-1')).opacity, '0');
  assert.deepEqual(await valuesOf(p, 'l1', 'chart-1'), ['9.00']);

  await hover(p, 'chart-1', at(4));
  assert.equal((await tooltipOf(p, 'chart-1')).opacity, '1');
  await leave(p);
  assert.equal((await tooltipOf(p, 'chart-1')).opacity, '0');

  // Switching off hides every tooltip at once; the legend read-out still works.
  await hover(p, 'chart-0', at(1));
  assert.equal((await tooltipOf(p, 'chart-0')).opacity, '1');
  await p.send({ action: 'set_tooltip', data: { enabled: false } });
  assert.equal((await tooltipOf(p, 'chart-0')).opacity, '0');
  await hover(p, 'chart-0', at(4));
  assert.equal((await tooltipOf(p, 'chart-0')).opacity, '0');
  assert.equal((await statusOf(p, 'main'))[3][0], '54.00');

  // set_tooltip without data fails in its handler; the setting stays off and the queue goes on.
  await p.send({ action: 'set_tooltip' }, { action: 'set_legend_visibility', data: { visible: true } });
  assert.equal(await p.page.evaluate(() => window.__velmora.tooltipEnabled), false);
});

test('with the pointer resting on the last bar, the read-out and the tooltip show the last tick of each burst', async () => {
  await p.send({ action: 'set_tooltip', data: { enabled: true } });
  await hover(p, 'chart-0', at(5));
  const tick = (close) => ({
    action: 'update_series_data',
    chartId: 'chart-0',
    id: 'main',
    data: { time: at(5), open: 54, high: 60, low: 40, close },
  });
  // Rising, then falling, then rising again: the tooltip's rows are updated in place, their classes too.
  const bursts = [
    [[55, 59.5, 56.25], ['54.00', '60.00', '40.00', '56.25', '+2.25', '(+4.17%)'], 'up'],
    [[58, 41, 50.5], ['54.00', '60.00', '40.00', '50.50', '-3.50', '(-6.48%)'], 'down'],
    [[53, 57], ['54.00', '60.00', '40.00', '57.00', '+3.00', '(+5.56%)'], 'up'],
  ];
  for (const [closes, texts, direction] of bursts) {
    await p.send(...closes.map(tick));
    assert.deepEqual(
      await statusOf(p, 'main'),
      ['o', 'h', 'l', 'c', 'chg', 'pct'].map((f, i) => [texts[i], `status-val ${f} ${direction}`]),
      `after ${closes}`,
    );
    const tip = await tooltipOf(p, 'chart-0');
    assert.equal(tip.opacity, '1');
    assert.deepEqual(
      tip.rows,
      ['Open', 'High', 'Low', 'Close'].map((label, i) => [label, texts[i], direction]),
      `tooltip after ${closes}`,
    );
  }
  await leave(p);
  assert.equal((await tooltipOf(p, 'chart-0')).opacity, '0');
  await p.send({ action: 'set_tooltip', data: { enabled: false } });
});

test('on daily bars the crosshair and the tooltip read the date with its whole year, no time of day', async () => {
  const day = (i) => T0 - (T0 % 86_400) + i * 86_400;
  await p.send(
    { action: 'set_layout', layout: 'single' },
    { action: 'clear_all_series', chartId: 'chart-0' },
    { action: 'set_tooltip', data: { enabled: true } },
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'daily', name: 'D', options: {} },
    {
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'daily',
      data: Array.from({ length: 20 }, (_, i) => ({ time: day(i), open: 10, high: 12, low: 9, close: 11 })),
    },
  );
  await hover(p, 'chart-0', day(5));
  const expected = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(
    day(5) * 1000,
  );
  const read = await p.page.evaluate(
    (t) => window.__velmora.charts.get('chart-0').options().localization.timeFormatter(t),
    day(5),
  );
  assert.equal(read, expected);
  assert.equal((await tooltipOf(p, 'chart-0')).header, `D \u2022 ${expected}`);
  await p.send({ action: 'set_tooltip', data: { enabled: false } });
});
