// Indicator bands: the margins of the main scale and of every "pane_" scale, read back from the
// chart library's price scales.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

const ctx = sharedChartPage();

const T = 1700000000;
const points = [0, 1, 2].map((n) => ({ time: T + n * 60, value: n }));
const round = (x) => Math.round(x * 10000) / 10000;

/** [top, bottom] of the named price scales of a chart, rounded to four places. */
const margins = (p, chartId, scaleIds) =>
  p.page.evaluate(
    ([id, ids]) =>
      ids.map((scaleId) => {
        const m = window.__velmora.charts.get(id).priceScale(scaleId).options().scaleMargins;
        return [m.top, m.bottom];
      }),
    [chartId, scaleIds],
  ).then((list) => list.map(([t, b]) => [round(t), round(b)]));

const paneSeries = (chartId, id, scale, kind = 'create_line_series') => [
  { action: kind, chartId, id, options: { priceScaleId: scale } },
  { action: 'set_series_data', chartId, id, data: points },
];

const errorsOf = () => ctx.errors();

test('the margins table for zero to four visible panes', async () => {
  const { p } = ctx;
  const table = [
    [[0.1, 0.1]],
    [[0.05, 0.22], [0.82, 0]],
    [[0.05, 0.42], [0.62, 0.2], [0.82, 0]],
    [[0.05, 0.52], [0.52, 0.3333], [0.6867, 0.1667], [0.8533, 0]],
    [[0.05, 0.52], [0.52, 0.375], [0.645, 0.25], [0.77, 0.125], [0.895, 0]],
  ];
  const panes = ['pane_a', 'pane_b', 'pane_c', 'pane_d'];
  await p.send({ action: 'ensurePaneLayout' });
  for (let count = 0; count <= 4; count++) {
    if (count > 0) await p.send(...paneSeries('chart-0', `ind-${count}`, panes[count - 1]));
    assert.deepEqual(await margins(p, 'chart-0', ['right', ...panes.slice(0, count)]), table[count], `${count} panes`);
  }
  const borders = await p.page.evaluate(() => ['pane_a', 'pane_d'].map((id) => window.__velmora.charts.get('chart-0').priceScale(id).options().borderVisible));
  assert.deepEqual(borders, [false, false]);
  assert.deepEqual(errorsOf(), []);
});

test('bands are ordered by plain string comparison: "pane_10" above "pane_2"', async () => {
  const { p } = ctx;
  await p.send(...paneSeries('chart-1', 'two', 'pane_2'), ...paneSeries('chart-1', 'ten', 'pane_10', 'create_histogram_series'));
  assert.deepEqual(await margins(p, 'chart-1', ['right', 'pane_10', 'pane_2']), [[0.05, 0.42], [0.62, 0.2], [0.82, 0]]);
});

test('series sharing a pane id share one band; a new pane makes room before its series exists', async () => {
  const { p } = ctx;
  await p.send(
    ...paneSeries('chart-0', 'macd', 'pane_macd'),
    ...paneSeries('chart-0', 'signal', 'pane_macd', 'create_area_series'),
    { action: 'create_line_series', id: 'rsi', options: { priceScaleId: 'pane_rsi' } },
  );
  // Creation counts the new pane already: the main area and the existing band shrink at once.
  assert.deepEqual(await margins(p, 'chart-0', ['right', 'pane_macd']), [[0.05, 0.42], [0.62, 0.2]]);
  await p.send({ action: 'set_series_data', id: 'rsi', data: points });
  assert.deepEqual(await margins(p, 'chart-0', ['pane_rsi']), [[0.82, 0]]);
});

test('a hidden pane gives up its band and is moved out of view; shown again it gets it back', async () => {
  const { p } = ctx;
  await p.send(...paneSeries('chart-0', 'a', 'pane_a'), ...paneSeries('chart-0', 'b', 'pane_b'));
  await p.send({ action: 'update_series_options', id: 'a', options: { visible: false } }, { action: 'ensurePaneLayout' });
  const hidden = await margins(p, 'chart-0', ['right', 'pane_b', 'pane_a']);
  assert.deepEqual(hidden.slice(0, 2), [[0.05, 0.22], [0.82, 0]]);
  const [top, bottom] = hidden[2];
  assert.ok(top >= 0 && bottom >= 0 && top + bottom <= 1 && top + bottom > 0.99, `hidden band out of view: ${hidden[2]}`);
  await p.send({ action: 'update_series_options', id: 'a', options: { visible: true } }, { action: 'ensurePaneLayout' });
  assert.deepEqual(await margins(p, 'chart-0', ['right', 'pane_a', 'pane_b']), [[0.05, 0.42], [0.62, 0.2], [0.82, 0]]);
  assert.deepEqual(errorsOf(), []);
  assert.deepEqual(ctx.pageErrors(), []);
});

test('the volume scale is not a band; configure_price_scale holds until the next layout run', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_volume_data', id: 'c', data: [{ time: T, open: 1, close: 2, volume: 3 }] },
    ...paneSeries('chart-0', 'rsi', 'pane_rsi'),
  );
  // The volume bars fill the lowest fifth of the area above the band.
  assert.deepEqual(await margins(p, 'chart-0', ['right', 'volume', 'pane_rsi']), [[0.05, 0.22], [0.624, 0.22], [0.82, 0]]);
  await p.send({ action: 'configure_price_scale', data: { scaleMargins: { top: 0.3, bottom: 0.3 } } });
  assert.deepEqual(await margins(p, 'chart-0', ['right']), [[0.3, 0.3]]);
  await p.send({ action: 'ensurePaneLayout' });
  assert.deepEqual(await margins(p, 'chart-0', ['right']), [[0.05, 0.22]]);
});

test('thirty panes: every band keeps a height of its own inside the chart, no library error', async () => {
  const { p } = ctx;
  const ids = Array.from({ length: 30 }, (_, i) => `pane_${String(i).padStart(2, '0')}`);
  await p.send(...ids.flatMap((id) => paneSeries('chart-2', `s-${id}`, id)));
  const list = await margins(p, 'chart-2', ['right', ...ids]);
  assert.deepEqual(list[0], [0.05, 0.52]);
  let previousTop = 0;
  for (const [top, bottom] of list.slice(1)) {
    assert.ok(top >= 0 && bottom >= 0 && top + bottom < 1, `valid margins ${top}, ${bottom}`);
    assert.ok(top > previousTop, 'bands go down the chart in order');
    previousTop = top;
  }
  assert.deepEqual(errorsOf(), []);
});

test('volume and two indicator bands never overlap, and the volume stays in the main area', async () => {
  const { p } = ctx;
  // The span [from top, to top] of a scale, as fractions of the chart's height.
  const spans = async (chartId, ids) => (await margins(p, chartId, ids)).map(([top, bottom]) => [top, round(1 - bottom)]);
  const overlap = (a, b) => Math.min(a[1], b[1]) - Math.max(a[0], b[0]) > 1e-9;
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-3', id: 'px', options: {} },
    { action: 'set_series_data', chartId: 'chart-3', id: 'px', data: [{ time: T, open: 1, high: 2, low: 0.5, close: 1.5 }] },
    { action: 'set_volume_data', chartId: 'chart-3', id: 'px', data: [{ time: T, open: 1, close: 2, volume: 3 }] },
  );
  // No band yet: volume in the lowest fifth of the chart.
  assert.deepEqual(await margins(p, 'chart-3', ['volume']), [[0.8, 0]]);
  const cases = [
    ['pane_macd', ['pane_macd']],
    ['pane_rsi', ['pane_macd', 'pane_rsi']],
  ];
  for (const [added, bands] of cases) {
    await p.send(...paneSeries('chart-3', `g-${added}`, added));
    const [main, volume, ...others] = await spans('chart-3', ['right', 'volume', ...bands]);
    for (const band of others) assert.ok(!overlap(volume, band), `volume ${volume} and band ${band}`);
    for (let i = 1; i < others.length; i++) assert.ok(!overlap(others[i - 1], others[i]), `bands ${others}`);
    assert.ok(volume[1] <= main[1] + 1e-9 && volume[0] > main[0], `volume ${volume} inside main ${main}`);
  }
  // Hiding a band gives its height back to the main area and to the volume bars.
  await p.send({ action: 'update_series_options', chartId: 'chart-3', id: 'g-pane_rsi', options: { visible: false } }, { action: 'ensurePaneLayout', chartId: 'chart-3' });
  assert.deepEqual(await margins(p, 'chart-3', ['right', 'volume']), [[0.05, 0.22], [0.624, 0.22]]);
  assert.deepEqual(errorsOf(), []);
});
