// What the legend, the tooltip and the price axis read: the precision inferred from the data (or given
// by the controller), one for all of them; the last bar's values while the pointer is off the chart,
// following a stream; volume in short form; the volume's bars without a last-value label or line; a
// line on the instrument's scale read in the instrument's decimals, as the axis labels it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 } from '../shared/bars.mjs';

const h = sharedChartPage();
let p;
before(async () => {
  p = await h.page();
});

const candles = (closes) =>
  closes.map((close, i) => ({ time: T0 + i * 86_400, open: close, high: close, low: close, close: Number(close) }));

/** The candle row's O/H/L/C texts, the series' own price formatter on the close, and its price format. */
function readings(seriesId) {
  return p.page.evaluate((id) => {
    const series = window.__velmora.seriesMap.get(id);
    const status = document.getElementById(`chart-0-status-${id}`);
    const texts = [...status.querySelectorAll('.status-val')].slice(0, 4).map((n) => n.textContent);
    const last = series.dataByIndex(1e9, -1);
    return { texts, axis: series.priceFormatter().format(last.close), format: series.options().priceFormat };
  }, seriesId);
}

test('the precision comes from the prices, not the digits written, and the legend and axis agree', async () => {
  const cases = [
    // [what, closes as sent (numbers parsed from the file's text), options, legend close, precision]
    ['daily prices written with 6 decimals', ['155.000000', '155.250000', '154.750000'].map(Number), {}, '154.75', 2],
    ['FX in 0.00001 steps', [1.08345, 1.08351, 1.083], {}, '1.08300', 5],
    ['crypto with 8 decimals', [0.00001234, 0.00001236, 0.00001301], {}, '0.00001301', 8],
    ['integers, never fewer than two decimals', [4500, 4510, 4490], {}, '4490.00', 2],
    ['a 0.5-tick future', [4512.5, 4513, 4512.5], {}, '4512.50', 2],
    ['split-adjusted closes', ['178.46001', '177.93999', '178.12003'].map(Number), {}, '178.12', 2],
    ['a random walk written with 5 decimals', [86.80726, 86.91344, 86.7012], {}, '86.70', 2],
    [
      'the controller’s precision wins',
      [4500, 4510, 4490],
      { priceFormat: { type: 'price', precision: 3, minMove: 0.001 } },
      '4490.000',
      3,
    ],
  ];
  for (const [what, closes, options, close, precision] of cases) {
    await p.send(
      { action: 'clear_all_series', chartId: 'chart-0' },
      { action: 'create_candlestick_series', chartId: 'chart-0', id: 'px', name: 'PX', options },
      { action: 'set_series_data', chartId: 'chart-0', id: 'px', data: candles(closes) },
    );
    const r = await readings('px');
    assert.equal(r.format.precision, precision, what);
    assert.equal(r.texts[3], close, `${what}: legend close`);
    assert.equal(r.axis, close, `${what}: the price axis formats as the legend`);
  }
});

test('off the chart the legend shows the last bar and follows a stream once a frame; volume reads short', async () => {
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'live', name: 'LIVE', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'live', data: candles([100, 101, 102]) },
    {
      action: 'set_volume_data',
      chartId: 'chart-0',
      id: 'live',
      data: candles([100, 101, 102]).map((c) => ({ ...c, volume: 14_660_259 })),
    },
  );
  const legend = () =>
    p.page.evaluate(() => ({
      close: document.querySelector('[id$="-status-live"] .status-val.c').textContent,
      volume: document.querySelector('[id$="legend-val-volume-live"]')?.textContent ?? null,
    }));
  assert.deepEqual(await legend(), { close: '102.00', volume: '14.66M' });

  const last = T0 + 2 * 86_400;
  const ticks = [
    [102.5, '102.50'],
    [103.125, '103.125'],
    [101.75, '101.75'],
  ].map(([close, text]) => ({
    text,
    action: 'update_series_data',
    chartId: 'chart-0',
    id: 'live',
    data: { time: last, open: 102, high: 104, low: 101, close },
  }));
  for (const { text, ...tick } of ticks) {
    await p.send(tick);
    assert.equal((await legend()).close, text, 'the precision follows the prices the series holds');
  }
  // A new bar: the closed bar's prices (101.75) are two decimals' worth; the 103.125 it held once is gone.
  await p.send({
    action: 'update_series_data',
    chartId: 'chart-0',
    id: 'live',
    data: { time: last + 86_400, open: 101, high: 101, low: 101, close: 101 },
  });
  assert.equal((await legend()).close, '101.00');
  await p.send({
    action: 'update_volume_data',
    chartId: 'chart-0',
    id: 'live',
    data: { time: last + 86_400, open: 101, close: 101, volume: 2_500_000_000 },
  });
  assert.equal((await legend()).volume, '2.50B');

  const volume = await p.page.evaluate(() => {
    const o = window.__velmora.seriesMap.get('volume-live').options();
    return { line: o.priceLineVisible, label: o.lastValueVisible, type: o.priceFormat.type };
  });
  // No last-value label either: among the price axis's labels it read as a price.
  assert.deepEqual(volume, { line: false, label: false, type: 'volume' });
});

test('the precision is the data held, not the order it came in', async () => {
  const bars = (closes) => candles(closes).map((c) => ({ ...c, open: c.close, high: c.close, low: c.close }));
  const final = bars([9.7, 12]);
  const precisionOf = (id) => p.page.evaluate((id) => window.__velmora.seriesMap.get(id).options().priceFormat.precision, id);
  await p.send(
    { action: 'clear_all_series', chartId: 'chart-0' },
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'at-once', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'at-once', data: final },
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'streamed', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'streamed', data: final.slice(0, 1) },
    // The second bar arrives first with a price of three decimals, then its final tick.
    { action: 'update_series_data', chartId: 'chart-0', id: 'streamed', data: { ...final[1], close: 12.125, high: 12.125 } },
  );
  assert.equal(await precisionOf('streamed'), 3, 'a tick of three decimals shows them while it is held');
  await p.send({ action: 'update_series_data', chartId: 'chart-0', id: 'streamed', data: final[1] });
  assert.equal(await precisionOf('at-once'), 2);
  assert.equal(await precisionOf('streamed'), 2, 'the replaced tick no longer counts');

  // Days written as {year, month, day}: each tick of one day is the same bar, however the time is written.
  const day = (d, close) => ({ time: { year: 2024, month: 1, day: d }, open: close, high: close, low: close, close });
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'by-day', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'by-day', data: [day(2, 9.7)] },
    { action: 'update_series_data', chartId: 'chart-0', id: 'by-day', data: day(3, 12.125) },
  );
  await p.send({ action: 'update_series_data', chartId: 'chart-0', id: 'by-day', data: day(3, 12) });
  await p.send({ action: 'update_series_data', chartId: 'chart-0', id: 'by-day', data: day(4, 12) });
  assert.equal(await precisionOf('by-day'), 2);
});

test('a line on the instrument’s price scale reads in the instrument’s decimals; a band line in its own', async () => {
  const sma = [172.99301234, 172.9412, 172.8877].map((value, i) => ({ time: T0 + i * 86_400, value }));
  await p.send(
    { action: 'clear_all_series', chartId: 'chart-0' },
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'px', name: 'PX', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'px', data: candles([172.5, 173.25, 172.75]) },
    { action: 'create_line_series', chartId: 'chart-0', id: 'ma', options: { color: '#f5c542' }, indicator: 'sma-1' },
    { action: 'set_series_data', chartId: 'chart-0', id: 'ma', data: sma },
    {
      action: 'create_line_series',
      chartId: 'chart-0',
      id: 'osc',
      options: { color: '#29b6f6', priceScaleId: 'pane_osc' },
      indicator: 'osc-1',
    },
    { action: 'set_series_data', chartId: 'chart-0', id: 'osc', data: sma.map((pt, i) => ({ ...pt, value: 40 + i * 0.125 })) },
  );
  const shown = await p.page.evaluate(() => {
    const value = (id) => document.querySelector(`[id="chart-0-legend-val-${id}"]`).textContent;
    const px = window.__velmora.seriesMap.get('px');
    return { ma: value('ma'), osc: value('osc'), axis: px.priceFormatter().format(172.8877) };
  });
  // The axis labels the moving average with the candles' formatter: the legend says the same.
  assert.deepEqual(shown, { ma: '172.89', osc: '40.250', axis: '172.89' });
});
