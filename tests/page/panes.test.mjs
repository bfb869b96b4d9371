// Indicator bands: every "pane_" price scale id with a visible series is a pane of the chart library
// below the main pane, in code-unit order of the ids; read back from the library's panes, their
// heights and the page's pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { rgbaOf } from './png.mjs';

const ctx = sharedChartPage();

const T = 1700000000;
const points = [0, 1, 2].map((n) => ({ time: T + n * 60, value: n }));
const bars = Array.from({ length: 40 }, (_, i) => ({
  time: T + i * 60,
  open: 100 + i,
  high: 103 + i,
  low: 98 + i,
  close: 101 + i,
  volume: 1000 + 25 * i,
}));

const paneSeries = (chartId, id, scale, kind = 'create_line_series', options = {}) => [
  { action: kind, chartId, id, options: { priceScaleId: scale, ...options } },
  { action: 'set_series_data', chartId, id, data: points },
];

/** The chart's panes, top to bottom: the page's ids of their series and their heights in pixels. */
const panesOf = (p, chartId) =>
  p.page.evaluate((id) => {
    const names = new Map([...window.__velmora.seriesMap].map(([name, series]) => [series, name]));
    return window.__velmora.charts
      .get(id)
      .panes()
      .map((pane) => ({ series: pane.getSeries().map((s) => names.get(s) ?? '?'), height: pane.getHeight() }));
  }, chartId);

/**
 * The panes once their heights have come to `shares` (fractions of the panes' total height, to within
 * a hundredth), or the last seen after a few seconds. Heights are fitted over a few frames.
 */
async function settledPanes(p, chartId, shares) {
  let panes = [];
  for (let attempt = 0; attempt < 60; attempt++) {
    panes = await panesOf(p, chartId);
    const total = panes.reduce((sum, pane) => sum + pane.height, 0);
    const got = panes.map((pane) => pane.height / total);
    if (got.length === shares.length && got.every((share, i) => Math.abs(share - shares[i]) < 0.01)) break;
    await p.settle();
  }
  const total = panes.reduce((sum, pane) => sum + pane.height, 0);
  // Shares within a hundredth of the aimed ones read as the aimed ones.
  return panes.map((pane, i) => {
    const share = pane.height / total;
    return { series: pane.series, share: Math.abs(share - shares[i]) < 0.01 ? shares[i] : share };
  });
}

const errorsOf = () => ctx.errors();

test('the panes and their shares for zero to four visible bands', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'px', options: {} },
    { action: 'set_series_data', id: 'px', data: bars },
  );
  const table = [[1], [0.8, 0.2], [0.6, 0.2, 0.2], [0.5, 1 / 6, 1 / 6, 1 / 6], [0.5, 0.125, 0.125, 0.125, 0.125]];
  const panes = ['pane_a', 'pane_b', 'pane_c', 'pane_d'];
  for (let count = 0; count <= 4; count++) {
    if (count > 0) await p.send(...paneSeries('chart-0', `ind-${count}`, panes[count - 1]));
    const got = await settledPanes(p, 'chart-0', table[count]);
    assert.deepEqual(
      got,
      table[count].map((share, i) => ({ series: i === 0 ? ['px'] : [`ind-${i}`], share })),
      `${count} bands`,
    );
  }
  const borders = await p.page.evaluate(() =>
    ['ind-1', 'ind-4'].map((id) => window.__velmora.seriesMap.get(id).priceScale().options().borderVisible),
  );
  assert.deepEqual(borders, [false, false]);
  assert.deepEqual(errorsOf(), []);
});

test('bands are ordered by plain string comparison: "pane_10" above "pane_2"; the pane_ scale is found by its id', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', chartId: 'chart-1', id: 'main', options: {} },
    ...paneSeries('chart-1', 'two', 'pane_2'),
    ...paneSeries('chart-1', 'ten', 'pane_10', 'create_histogram_series'),
  );
  assert.deepEqual(
    (await panesOf(p, 'chart-1')).map((pane) => pane.series),
    [['main'], ['ten'], ['two']],
  );
  // A scale of another pane is addressed by its id as before.
  await p.send({ action: 'configure_price_scale', chartId: 'chart-1', data: { scaleId: 'pane_2', invertScale: true } });
  assert.equal(await p.page.evaluate(() => window.__velmora.seriesMap.get('two').priceScale().options().invertScale), true);
  assert.deepEqual(errorsOf(), []);
});

test('series sharing a pane id share one pane; a new band gets its pane at once', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'px', options: {} },
    ...paneSeries('chart-0', 'macd', 'pane_macd'),
    ...paneSeries('chart-0', 'signal', 'pane_macd', 'create_area_series'),
    { action: 'create_line_series', id: 'rsi', options: { priceScaleId: 'pane_rsi' } },
  );
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['px'], ['macd', 'signal'], ['rsi']],
  );
  // A band named before the existing ones goes above them.
  await p.send(...paneSeries('chart-0', 'adx', 'pane_adx'));
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['px'], ['adx'], ['macd', 'signal'], ['rsi']],
  );
});

test('a band whose series are all hidden takes no room; shown again it gets its pane back', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'px', options: {} },
    ...paneSeries('chart-0', 'a', 'pane_a'),
    ...paneSeries('chart-0', 'a2', 'pane_a'),
    ...paneSeries('chart-0', 'b', 'pane_b'),
  );
  await p.send({ action: 'update_series_options', id: 'a', options: { visible: false } });
  // One series of the two hidden: the band stays.
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['px'], ['a', 'a2'], ['b']],
  );
  await p.send({ action: 'update_series_options', id: 'a2', options: { visible: false } });
  const hidden = await settledPanes(p, 'chart-0', [0.8, 0.2]);
  assert.deepEqual(hidden, [
    { series: ['px', 'a', 'a2'], share: 0.8 },
    { series: ['b'], share: 0.2 },
  ]);
  await p.send({ action: 'update_series_options', id: 'a', options: { visible: true } });
  const shown = await settledPanes(p, 'chart-0', [0.6, 0.2, 0.2]);
  assert.deepEqual(
    shown.map((pane) => pane.series),
    [['px'], ['a', 'a2'], ['b']],
  );
  assert.deepEqual(await p.page.evaluate(() => ['a', 'a2'].map((id) => window.__velmora.seriesMap.get(id).options().visible)), [
    true,
    false,
  ]);
  assert.deepEqual(errorsOf(), []);
  assert.deepEqual(ctx.pageErrors(), []);
});

test('removing the last series of a band removes its pane; the main pane comes back on top with a main series', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'px', options: {} },
    ...paneSeries('chart-0', 'a', 'pane_a'),
    ...paneSeries('chart-0', 'b', 'pane_b'),
  );
  await p.send({ action: 'remove_series', id: 'a' });
  assert.deepEqual(await settledPanes(p, 'chart-0', [0.8, 0.2]), [
    { series: ['px'], share: 0.8 },
    { series: ['b'], share: 0.2 },
  ]);
  // Without a main series the band has the chart to itself; a new main series goes above it again.
  await p.send({ action: 'remove_series', id: 'px' });
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['b']],
  );
  await p.send(
    { action: 'create_candlestick_series', id: 'px2', options: {} },
    { action: 'set_series_data', id: 'px2', data: bars },
  );
  assert.deepEqual(
    (await settledPanes(p, 'chart-0', [0.8, 0.2])).map((pane) => pane.series),
    [['px2'], ['b']],
  );
  assert.deepEqual(errorsOf(), []);
});

test('update_series_options moves a series into a band and back to the main pane', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'px', options: {} },
    { action: 'create_line_series', id: 'l', options: {} },
  );
  await p.send({ action: 'update_series_options', id: 'l', options: { priceScaleId: 'pane_x' } });
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['px'], ['l']],
  );
  await p.send({ action: 'update_series_options', id: 'l', options: { priceScaleId: 'right' } });
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['px', 'l']],
  );
  assert.deepEqual(errorsOf(), []);
});

test('the volume scale is no band; configure_price_scale holds until the next layout run', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_volume_data', id: 'c', data: [{ time: T, open: 1, close: 2, volume: 3 }] },
    ...paneSeries('chart-0', 'rsi', 'pane_rsi'),
  );
  assert.deepEqual(
    (await panesOf(p, 'chart-0')).map((pane) => pane.series),
    [['c', 'volume-c'], ['rsi']],
  );
  const margins = (scaleOf) =>
    p.page.evaluate((id) => {
      const m = window.__velmora.seriesMap.get(id).priceScale().options().scaleMargins;
      return [m.top, m.bottom];
    }, scaleOf);
  assert.deepEqual(await margins('volume-c'), [0.8, 0]);
  assert.deepEqual(await margins('c'), [0.1, 0.1]);
  await p.send({ action: 'configure_price_scale', data: { scaleMargins: { top: 0.3, bottom: 0.3 } } });
  assert.deepEqual(await margins('c'), [0.3, 0.3]);
  await p.send({ action: 'ensurePaneLayout' });
  assert.deepEqual(await margins('c'), [0.1, 0.1]);
});

test('thirty bands: every band has a pane of its own, in order, no library error', async () => {
  const { p } = ctx;
  const ids = Array.from({ length: 30 }, (_, i) => `pane_${String(i).padStart(2, '0')}`);
  await p.send({ action: 'create_line_series', chartId: 'chart-2', id: 'main', options: {} });
  await p.send(...ids.flatMap((id) => paneSeries('chart-2', `s-${id}`, id)));
  await p.settle();
  const panes = await panesOf(p, 'chart-2');
  assert.deepEqual(
    panes.map((pane) => pane.series),
    [['main'], ...ids.map((id) => [`s-${id}`])],
  );
  for (const pane of panes) assert.ok(pane.height > 0, `pane height ${pane.height}`);
  assert.deepEqual(errorsOf(), []);
  assert.deepEqual(ctx.pageErrors(), []);
});

test('volume and two indicators: no pane overlaps another, the main series, its labels and the volume stay in the main pane', async () => {
  const { p } = ctx;
  // Without their own last-value labels, the bands' part of the price axis has nothing to draw.
  const quiet = { lastValueVisible: false, priceLineVisible: false, color: '#ffeb3b' };
  await p.send(
    {
      action: 'create_candlestick_series',
      chartId: 'chart-0',
      id: 'px',
      options: { lastValueVisible: false, priceLineVisible: false },
    },
    { action: 'set_series_data', chartId: 'chart-0', id: 'px', data: bars },
    { action: 'set_volume_data', chartId: 'chart-0', id: 'px', data: bars },
    { action: 'create_line_series', chartId: 'chart-0', id: 'rsi', options: { priceScaleId: 'pane_rsi', ...quiet } },
    {
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'rsi',
      data: bars.map((b, i) => ({ time: b.time, value: 30 + (i % 10) * 4 })),
    },
    { action: 'create_line_series', chartId: 'chart-0', id: 'macd', options: { priceScaleId: 'pane_macd', ...quiet } },
    {
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'macd',
      data: bars.map((b, i) => ({ time: b.time, value: Math.sin(i) })),
    },
  );
  await p.send({
    action: 'update_series_options',
    id: 'volume-px',
    options: { lastValueVisible: false, priceLineVisible: false },
  });
  await settledPanes(p, 'chart-0', [0.6, 0.2, 0.2]);
  const geometry = await p.page.evaluate(() => {
    const chart = window.__velmora.charts.get('chart-0');
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    };
    const panes = chart.panes().map((pane) => rect(pane.getHTMLElement()));
    const px = window.__velmora.seriesMap.get('px');
    const volume = window.__velmora.seriesMap.get('volume-px');
    const highs = px.data().map((b) => px.priceToCoordinate(b.high));
    const lows = px.data().map((b) => px.priceToCoordinate(b.low));
    const volumeTops = volume.data().map((b) => volume.priceToCoordinate(b.value));
    const axisWidth = chart.priceScale('right').width();
    return {
      panes,
      highs,
      lows,
      volumeTops,
      axisWidth,
      paneOf: ['px', 'volume-px', 'macd', 'rsi'].map((id) => window.__velmora.seriesMap.get(id).getPane().paneIndex()),
    };
  });
  const { panes } = geometry;
  assert.deepEqual(geometry.paneOf, [0, 0, 1, 2]);
  for (let i = 1; i < panes.length; i++)
    assert.ok(panes[i - 1].bottom <= panes[i].top + 0.5, `pane ${i - 1} ends above pane ${i}: ${JSON.stringify(panes)}`);
  const mainHeight = panes[0].bottom - panes[0].top;
  for (const y of [...geometry.highs, ...geometry.lows])
    assert.ok(y >= 0 && y <= mainHeight, `candle y ${y} inside the main pane (${mainHeight})`);
  for (const y of geometry.volumeTops)
    assert.ok(y >= 0.8 * mainHeight - 1 && y <= mainHeight, `volume top ${y} in the lowest fifth of ${mainHeight}`);

  // The price axis beside each pane: tick labels (light pixels) beside the main pane, none beside the bands.
  const lightPixels = async (top, bottom) => {
    const clip = {
      x: panes[0].right - geometry.axisWidth + 1,
      y: top + 1,
      width: geometry.axisWidth - 1,
      height: bottom - top - 2,
    };
    const png = await p.page.screenshot({ clip });
    const { data } = await rgbaOf(p.page, png.toString('base64'));
    let light = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 400) light += 1;
    return light;
  };
  assert.ok((await lightPixels(panes[0].top, panes[0].bottom)) > 50, 'the main scale has labels beside the main pane');
  for (const band of panes.slice(1))
    assert.equal(await lightPixels(band.top, band.bottom), 0, 'no main-scale label beside a band');
  assert.deepEqual(errorsOf(), []);
});

test('overlays take their coordinates from the main pane even when a band series came first', async () => {
  const { p } = ctx;
  await p.send(
    ...paneSeries('chart-0', 'rsi', 'pane_rsi'),
    { action: 'create_candlestick_series', id: 'px', options: {} },
    { action: 'set_series_data', id: 'px', data: bars },
  );
  const reference = await p.page.evaluate(() => {
    const series = window.__velmora.getSeriesForChart('chart-0');
    return [...window.__velmora.seriesMap].find(([, s]) => s === series)?.[0];
  });
  assert.equal(reference, 'px');
  // With only band series the oldest of them is the reference, as before.
  await p.send(...paneSeries('chart-1', 'only', 'pane_x'));
  assert.equal(
    await p.page.evaluate(() => window.__velmora.getSeriesForChart('chart-1') === window.__velmora.seriesMap.get('only')),
    true,
  );
});

test("the chart's screenshot holds its bands below the main pane", async () => {
  const { p } = ctx;
  await p.send(
    {
      action: 'create_candlestick_series',
      id: 'px',
      options: { upColor: '#00ff00', downColor: '#00ff00', wickVisible: false, borderVisible: false },
    },
    { action: 'set_series_data', id: 'px', data: bars },
    {
      action: 'create_line_series',
      id: 'band',
      options: { priceScaleId: 'pane_b', color: '#ff00ff', lineWidth: 4, lastValueVisible: false, priceLineVisible: false },
    },
    { action: 'set_series_data', id: 'band', data: bars.map((b, i) => ({ time: b.time, value: i % 5 })) },
  );
  await settledPanes(p, 'chart-0', [0.8, 0.2]);
  // Rows of the screenshot (as fractions of its height) holding the band's magenta and the candles' green.
  const rows = await p.page.evaluate(() => {
    const chart = window.__velmora.charts.get('chart-0');
    const shot = chart.takeScreenshot();
    const { data, width, height } = shot.getContext('2d').getImageData(0, 0, shot.width, shot.height);
    const found = { magenta: [], green: [], height, chartHeight: chart.options().height * window.devicePixelRatio };
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
        if (r > 200 && g < 60 && b > 200) found.magenta.push(y / height);
        if (g > 200 && r < 60 && b < 60) found.green.push(y / height);
      }
    }
    const span = (list) => (list.length ? [Math.min(...list), Math.max(...list)] : null);
    return { magenta: span(found.magenta), green: span(found.green), height, chartHeight: found.chartHeight };
  });
  assert.equal(rows.height, rows.chartHeight, 'the screenshot is as high as the chart');
  assert.ok(rows.green && rows.magenta, `both series drawn: ${JSON.stringify(rows)}`);
  assert.ok(rows.green[1] < rows.magenta[0], `candles above the band: ${JSON.stringify(rows)}`);
  assert.ok(rows.magenta[0] > 0.7, `the band in the chart's lowest part: ${JSON.stringify(rows)}`);
});

test('a height the user gave a band stays through new data; a new band fits the heights again', async () => {
  const { p } = ctx;
  await p.send({ action: 'create_candlestick_series', id: 'px', options: {} }, ...paneSeries('chart-0', 'a', 'pane_a'));
  await settledPanes(p, 'chart-0', [0.8, 0.2]);
  // What dragging the separator does.
  await p.page.evaluate(() => window.__velmora.charts.get('chart-0').panes()[1].setHeight(300));
  await p.send({ action: 'set_series_data', id: 'a', data: points }, { action: 'ensurePaneLayout' });
  await p.settle();
  const dragged = await panesOf(p, 'chart-0');
  assert.ok(Math.abs(dragged[1].height - 300) <= 1, `band kept its height: ${JSON.stringify(dragged)}`);
  await p.send(...paneSeries('chart-0', 'b', 'pane_b'));
  assert.deepEqual(
    (await settledPanes(p, 'chart-0', [0.6, 0.2, 0.2])).map((pane) => pane.share),
    [0.6, 0.2, 0.2],
  );
  // Cleared and built again, the chart gets the shares again.
  await p.send(
    { action: 'clear_all_series' },
    { action: 'create_candlestick_series', id: 'px', options: {} },
    ...paneSeries('chart-0', 'a', 'pane_a'),
  );
  assert.deepEqual(
    (await settledPanes(p, 'chart-0', [0.8, 0.2])).map((pane) => pane.share),
    [0.8, 0.2],
  );
});
