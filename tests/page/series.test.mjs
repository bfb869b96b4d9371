// The series registry and the data actions, checked through the chart library's own state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 as T } from '../shared/bars.mjs';

const ctx = sharedChartPage();

const bars = (n, step = 60) =>
  Array.from({ length: n }, (_, i) => ({ time: T + i * step, open: 10 + i, high: 12 + i, low: 9 + i, close: 11 + i }));

/** Registry and library state of a few series. */
const seriesState = (p, ids) =>
  p.page.evaluate(
    (list) =>
      Object.fromEntries(
        list.map((id) => {
          const s = window.__velmora.seriesMap.get(id);
          return [id, s ? { type: s.seriesType(), data: s.data(), options: s.options() } : null];
        }),
      ),
    ids,
  );

/** The registry: every series id, and the non-empty series sets of the charts. */
const registry = (p) =>
  p.page.evaluate(() => ({
    series: [...window.__velmora.seriesMap.keys()],
    charts: Object.fromEntries([...window.__velmora.chartSeriesMap].filter(([, v]) => v.size > 0).map(([k, v]) => [k, [...v]])),
  }));

const errorsOf = () => ctx.errors();
const warningsOf = () => ctx.warnings();

test('the four creation actions add series of their type with the given options and register them', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', name: 'BTCUSD', options: { upColor: '#00ff00' } },
    { action: 'create_line_series', seriesId: 'ma', options: { color: '#ff0000', lineWidth: 3 } },
    { action: 'create_area_series', series_id: 'area', chartId: 'chart-1', options: { lineColor: '#0000ff' } },
    { action: 'create_histogram_series', id: 'hist', chartId: 'chart-1', options: { color: '#123456' } },
  );
  const s = await seriesState(p, ['main', 'ma', 'area', 'hist']);
  assert.deepEqual(
    Object.values(s).map((x) => x.type),
    ['Candlestick', 'Line', 'Area', 'Histogram'],
  );
  assert.equal(s.main.options.upColor, '#00ff00');
  assert.deepEqual([s.ma.options.color, s.ma.options.lineWidth], ['#ff0000', 3]);
  assert.equal(s.area.options.lineColor, '#0000ff');
  assert.equal(s.hist.options.color, '#123456');
  assert.deepEqual(await registry(p), {
    series: ['main', 'ma', 'area', 'hist'],
    charts: { 'chart-0': ['main', 'ma'], 'chart-1': ['area', 'hist'] },
  });
  const name = await p.page.evaluate(() => window.__velmora.seriesMap.get('main')._name);
  assert.equal(name, 'BTCUSD');
  assert.ok(ctx.messages().some((m) => m.text === '[Chart] Created Indicator Series: ma for Overlay'));
});

test('a creation without options makes a series with the library defaults, with a warning', async () => {
  const { p } = ctx;
  await p.send({ action: 'create_histogram_series', id: 'bare' }, { action: 'create_line_series', id: 'odd', options: 'red' });
  const s = await seriesState(p, ['bare', 'odd']);
  assert.deepEqual([s.bare.type, s.odd.type], ['Histogram', 'Line']);
  assert.equal(warningsOf().filter((w) => w.includes('has no options object')).length, 2);
  assert.deepEqual(errorsOf(), []);
});

test('creating a series under an existing id changes nothing, on the same or another chart', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'x', options: { color: '#111111' } },
    { action: 'create_line_series', id: 'x', options: { color: '#222222' } },
    { action: 'create_candlestick_series', id: 'x', chartId: 'chart-2', options: {} },
  );
  const s = await seriesState(p, ['x']);
  assert.deepEqual([s.x.type, s.x.options.color], ['Line', '#111111']);
  assert.deepEqual(await registry(p), { series: ['x'], charts: { 'chart-0': ['x'] } });
  const onChart2 = await p.page.evaluate(() => window.__velmora.charts.get('chart-2').panes()[0].getSeries().length);
  assert.equal(onChart2, 0);
});

test('a series command without any id is refused with a warning', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', options: {} },
    { action: 'create_line_series', id: '', seriesId: '', options: {} },
    { action: 'set_series_data', data: [{ time: T, value: 1 }] },
    { action: 'remove_series' },
  );
  assert.deepEqual((await registry(p)).series, []);
  const refused = warningsOf().filter((w) => w.includes('has no series id'));
  assert.equal(refused.length, 4);
  assert.deepEqual(errorsOf(), []);
});

test('set_series_data fits the time scale for more than five points only', async () => {
  const { p } = ctx;
  const visibleFrom = async (chartId, count) => {
    await p.send(
      { action: 'create_candlestick_series', chartId, id: `c${chartId}`, options: {} },
      { action: 'set_series_data', chartId, id: `c${chartId}`, data: bars(count) },
    );
    return p.page.evaluate((id) => window.__velmora.charts.get(id).timeScale().getVisibleLogicalRange().from, chartId);
  };
  // Unfitted, five bars sit at the right edge of a wide chart; fitted, the range starts at the first bar.
  assert.ok((await visibleFrom('chart-0', 5)) < -20);
  assert.ok((await visibleFrom('chart-1', 6)) > -1);
});

test('a fit still shows every bar when the price axis widens after it', async () => {
  const { p } = ctx;
  const range = () => p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleLogicalRange());
  const wide = bars(8).map((b) => ({ ...b, open: b.open * 1e7, high: b.high * 1e7, low: b.low * 1e7, close: b.close * 1e7 }));
  // Small prices first, so the axis is narrow when the wide ones are fitted.
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_series_data', id: 'c', data: bars(8) },
  );
  await p.send({ action: 'set_series_data', id: 'c', data: wide });
  await p.page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))),
  );
  const shown = await range();
  // What a fit at the width the plot has now shows.
  await p.send({ action: 'fit_content' });
  await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const fitted = await range();
  assert.ok(
    Math.abs(shown.from - fitted.from) < 0.01 && Math.abs(shown.to - fitted.to) < 0.01,
    JSON.stringify({ shown, fitted }),
  );
  assert.ok(shown.from < 0.01, `the first bar is cut off: ${JSON.stringify(shown)}`);
});

test('points take their value from close; points without a numeric value are dropped', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'l', options: {} },
    {
      action: 'set_series_data',
      id: 'l',
      data: [
        { time: T, close: 5 },
        { time: T + 60, value: 7, close: 1 },
        { time: T + 120, value: null, close: 9 },
        { time: T + 180 },
        { time: T + 240, value: 'abc' },
        { time: T + 300, value: '8.5', color: '#ff00ff' },
        { time: T + 360, close: 3, color: '#00ffff' },
      ],
    },
  );
  const { l } = await seriesState(p, ['l']);
  assert.deepEqual(l.data, [
    { time: T, value: 5 },
    { time: T + 60, value: 7 },
    { time: T + 300, value: 8.5, color: '#ff00ff' },
    { time: T + 360, value: 3, color: '#00ffff' },
  ]);
  // Seven points arrived: the chart was fitted although only four remained.
  const from = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleLogicalRange().from);
  assert.ok(from > -1);
  // Data that is not a list is refused and changes nothing; without data the series is emptied.
  await p.send({ action: 'set_series_data', id: 'l', data: { time: T, value: 1 } });
  assert.equal((await seriesState(p, ['l'])).l.data.length, 4);
  assert.ok(warningsOf().some((w) => w === 'set_series_data "l": data must be an array or null, not an object; ignored'));
  await p.send({ action: 'set_series_data', id: 'l' });
  assert.deepEqual((await seriesState(p, ['l'])).l.data, []);
});

test('candlestick data keeps its bars', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_series_data', id: 'c', data: bars(3) },
  );
  const { c } = await seriesState(p, ['c']);
  assert.deepEqual(
    c.data.map((b) => [b.time, b.open, b.high, b.low, b.close]),
    bars(3).map((b) => [b.time, b.open, b.high, b.low, b.close]),
  );
});

test('set_series_data on an unknown id warns', async () => {
  const { p } = ctx;
  await p.send({ action: 'set_series_data', id: 'ghost', data: [] });
  assert.ok(warningsOf().some((w) => w.startsWith('set_series_data "ghost": no series "ghost" exists;')));
});

test('update_series_data replaces the last point, appends a later one, ignores an older one', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'u', options: {} },
    {
      action: 'set_series_data',
      id: 'u',
      data: [
        { time: T, value: 1 },
        { time: T + 60, value: 2 },
      ],
    },
  );
  const cases = [
    [{ time: T + 60, value: 20 }, [1, 20]],
    [{ time: T + 120, value: 3 }, [1, 20, 3]],
    [{ time: T, value: 99 }, [1, 20, 3]],
  ];
  for (const [point, values] of cases) {
    await p.send({ action: 'update_series_data', id: 'u', data: point });
    const { u } = await seriesState(p, ['u']);
    assert.deepEqual(
      u.data.map((d) => d.value),
      values,
      JSON.stringify(point),
    );
  }
  assert.deepEqual(errorsOf(), []);
  // A point that is not an object is refused on arrival; an unknown id is no console error.
  await p.send(
    { action: 'update_series_data', id: 'u', data: { time: T + 180, value: 4, high: 1 }, extra: null },
    { action: 'update_series_data', id: 'u', data: 'not a point' },
    { action: 'update_series_data', id: 'nobody', data: { time: T, value: 1 } },
  );
  const errors = errorsOf();
  assert.ok(
    warningsOf().some((w) => w === 'update_series_data "u": data must be an object, not a string; ignored'),
    warningsOf().join('\n'),
  );
  assert.equal(errors.filter((e) => e.includes('nobody')).length, 0);
});

test('volume: one histogram per series id with up and down colours, updated and replaced', async () => {
  const { p } = ctx;
  const vol = [
    { time: T, open: 10, close: 12, volume: 100 },
    { time: T + 60, open: 12, close: 11, volume: 200 },
    { time: T + 120, open: 11, close: 11, volume: 300 },
  ];
  await p.send(
    { action: 'update_volume_data', id: 'main', data: vol[0] },
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_volume_data', id: 'main', data: vol },
    { action: 'set_volume_data', id: 'main', data: vol.slice(0, 2) },
    { action: 'update_volume_data', id: 'main', data: { time: T + 120, open: 5, close: 4, volume: 50 } },
  );
  const { 'volume-main': v } = await seriesState(p, ['volume-main']);
  assert.equal(v.type, 'Histogram');
  assert.deepEqual(v.data, [
    { time: T, value: 100, color: 'rgba(38, 166, 154, 0.5)' },
    { time: T + 60, value: 200, color: 'rgba(239, 83, 80, 0.5)' },
    { time: T + 120, value: 50, color: 'rgba(239, 83, 80, 0.5)' },
  ]);
  assert.deepEqual([v.options.color, v.options.priceScaleId, v.options.priceFormat.type], ['#26a69a', 'volume', 'volume']);
  assert.deepEqual(await registry(p), { series: ['main', 'volume-main'], charts: { 'chart-0': ['main', 'volume-main'] } });
  const margins = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').priceScale('volume').options().scaleMargins);
  assert.deepEqual(margins, { top: 0.8, bottom: 0 });
  // A bar whose close equals its open is green.
  await p.send({ action: 'set_volume_data', id: 'main', data: [vol[2]] });
  assert.equal((await seriesState(p, ['volume-main']))['volume-main'].data[0].color, 'rgba(38, 166, 154, 0.5)');
  // An older volume bar fails the command.
  await p.send({ action: 'update_volume_data', id: 'main', data: { time: T, open: 1, close: 2, volume: 1 } });
  assert.ok(errorsOf().some((e) => e.includes('Error executing update_volume_data on chart-0')));
});

test('update_series_options applies options; unknown ids are ignored', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'o', options: { color: '#000001' } },
    { action: 'update_series_options', id: 'o', options: { color: '#000002', lineWidth: 4 } },
    { action: 'update_series_options', id: 'none', options: { color: '#000003' } },
  );
  const { o } = await seriesState(p, ['o']);
  assert.deepEqual([o.options.color, o.options.lineWidth], ['#000002', 4]);
  assert.deepEqual(errorsOf(), []);
});

test('remove_series unregisters the series and removes its legend row; the wrong chart is refused', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'a b"c', options: {} },
    { action: 'create_line_series', id: 'keep', options: {} },
  );
  await p.page.evaluate(() => {
    // The legend module makes the row; without it, stand one in.
    if (document.getElementById('chart-0-legend-item-a b"c')) return;
    const row = document.createElement('div');
    row.id = 'chart-0-legend-item-a b"c';
    document.getElementById('chart-0-legend').appendChild(row);
  });
  await p.send({ action: 'remove_series', chartId: 'chart-1', id: 'keep' });
  // Said, and nothing thrown: the series stays where it is.
  assert.ok(
    p
      .invokes('page_log')
      .some((i) => i.args.level === 'WARN' && /series "keep" is on chart-0, not chart-1; nothing removed/.test(i.args.message)),
    JSON.stringify(p.invokes('page_log')),
  );
  assert.ok(!errorsOf().some((e) => e.includes('Error executing remove_series')));
  await p.send({ action: 'remove_series', id: 'a b"c' }, { action: 'remove_series', id: 'never' });
  assert.deepEqual(await registry(p), { series: ['keep'], charts: { 'chart-0': ['keep'] } });
  const left = await p.page.evaluate(() => ({
    row: document.getElementById('chart-0-legend-item-a b"c') !== null,
    onChart: window.__velmora.charts.get('chart-0').panes()[0].getSeries().length,
  }));
  assert.deepEqual(left, { row: false, onChart: 1 });
});

test('clear_all_series empties the chart; cleared ids can be created again', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_volume_data', id: 'c', data: [{ time: T, open: 1, close: 2, volume: 3 }] },
    { action: 'create_line_series', id: 'other', chartId: 'chart-1', options: {} },
    { action: 'clear_all_series' },
  );
  assert.deepEqual(await registry(p), { series: ['other'], charts: { 'chart-1': ['other'] } });
  assert.equal(await p.page.evaluate(() => window.__velmora.chartSeriesMap.get('chart-0').size), 0);
  assert.equal(await p.page.evaluate(() => window.__velmora.charts.get('chart-0').panes()[0].getSeries().length), 0);
  assert.equal(await p.page.evaluate(() => window.__velmora.getSeriesForChart('chart-0')), null);
  await p.send(
    { action: 'create_line_series', id: 'c', options: {} },
    { action: 'set_series_data', id: 'c', data: [{ time: T, value: 4 }] },
  );
  assert.deepEqual((await seriesState(p, ['c'])).c.data, [{ time: T, value: 4 }]);
});

test('getSeriesForChart gives the oldest surviving series of a chart', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'first', options: {} },
    { action: 'create_line_series', id: 'second', options: {} },
  );
  const reference = () =>
    p.page.evaluate(() => {
      const s = window.__velmora.getSeriesForChart('chart-0');
      return [...window.__velmora.seriesMap].find(([, v]) => v === s)?.[0] ?? null;
    });
  assert.equal(await reference(), 'first');
  await p.send({ action: 'remove_series', id: 'first' });
  assert.equal(await reference(), 'second');
  assert.equal(await p.page.evaluate(() => window.__velmora.getSeriesForChart('chart-3')), null);
});

test('indicator series record their metadata; area series record none', async () => {
  const { p } = ctx;
  const extra = { indicatorParams: { length: 14 }, indicatorMetadata: { schema: 1 }, owner_id: 'bot', ind_type: 'rsi' };
  await p.send(
    { action: 'create_line_series', id: 'rsi-line', chartId: 'chart-1', options: {}, extra: { ...extra, indicator: 'rsi-1' } },
    {
      action: 'create_histogram_series',
      id: 'macd-h',
      options: {},
      indicator: 'macd-1',
      indicatorParams: { fast: 12 },
      owner_id: 7,
    },
    { action: 'create_candlestick_series', id: 'ha', options: {}, indicator: 'ha-1' },
    { action: 'create_area_series', id: 'band', options: {}, indicator: 'area-1' },
  );
  const records = await p.page.evaluate(() =>
    Object.fromEntries(
      ['rsi-1', 'macd-1', 'ha-1', 'area-1']
        .filter((id) => window.__velmora.indicatorsMetadata.has(id))
        .map((id) => [id, window.__velmora.indicatorsMetadata.get(id)]),
    ),
  );
  assert.deepEqual(records, {
    'rsi-1': {
      sid: 'rsi-line',
      chartId: 'chart-1',
      params: { length: 14 },
      metadata: { schema: 1 },
      ownerId: 'bot',
      indType: 'rsi',
      type: 'line',
    },
    'macd-1': {
      sid: 'macd-h',
      chartId: 'chart-0',
      params: { fast: 12 },
      metadata: {},
      ownerId: 7,
      indType: undefined,
      type: 'histogram',
    },
    'ha-1': { sid: 'ha', chartId: 'chart-0', params: {}, metadata: {}, ownerId: undefined, indType: undefined, type: 'candle' },
  });
  assert.ok(ctx.messages().some((m) => m.text === '[Chart] Created Indicator Series: rsi-line for rsi-1'));
});

test('fit_content and set_visible_range move the time scale', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_series_data', id: 'c', data: bars(200) },
    { action: 'set_visible_range', data: { from: T + 60 * 50, to: T + 60 * 100 } },
  );
  const range = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleRange());
  assert.deepEqual(range, { from: T + 60 * 50, to: T + 60 * 100 });
  await p.send({ action: 'fit_content' });
  const fitted = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleRange());
  assert.deepEqual(fitted, { from: T, to: T + 60 * 199 });
});

test('the columnar form gives the library what the row form gives it, volume included', async () => {
  const { p } = ctx;
  const rows = bars(8);
  const columns = Object.fromEntries(['time', 'open', 'high', 'low', 'close'].map((k) => [k, rows.map((r) => r[k])]));
  columns.volume = rows.map((_, i) => 100 * (i + 1));
  columns.color = rows.map((_, i) => (i === 2 ? '#ff00ff' : null));
  await p.send(
    { action: 'create_candlestick_series', id: 'rows', options: {} },
    { action: 'create_candlestick_series', id: 'cols', options: {} },
    { action: 'set_series_data', id: 'rows', data: rows.map((r, i) => (i === 2 ? { ...r, color: '#ff00ff' } : r)) },
    { action: 'set_series_data', id: 'cols', data: columns },
    { action: 'create_line_series', id: 'line', options: {} },
    { action: 'set_series_data', id: 'line', data: { time: [T, T + 60, T + 120], value: [1, null, 3] } },
    { action: 'set_volume_data', id: 'line', data: { time: [T, T + 60], value: [5, 6], color: [null, '#00ff00'] } },
  );
  const s = await seriesState(p, ['rows', 'cols', 'volume-cols', 'line', 'volume-line']);
  assert.deepEqual(s.cols.data, s.rows.data);
  assert.deepEqual(
    s['volume-cols'].data.map((d) => [d.time, d.value, d.color]),
    rows.map((r, i) => [r.time, 100 * (i + 1), r.close >= r.open ? 'rgba(38, 166, 154, 0.5)' : 'rgba(239, 83, 80, 0.5)']),
  );
  assert.deepEqual(s.line.data, [
    { time: T, value: 1 },
    { time: T + 120, value: 3 },
  ]);
  assert.deepEqual(s['volume-line'].data, [
    { time: T, value: 5 },
    { time: T + 60, value: 6, color: '#00ff00' },
  ]);
  // Ticks go on from the columnar history.
  await p.send({ action: 'update_series_data', id: 'line', data: { time: T + 180, value: 4 } });
  assert.deepEqual((await seriesState(p, ['line'])).line.data.at(-1), { time: T + 180, value: 4 });
  // A refused columnar load reaches the log and leaves the series as it was.
  await p.send({ action: 'set_series_data', id: 'line', data: { time: [T, T], value: [1, 2] } });
  assert.ok(warningsOf().some((w) => /time at index 1 .* is not later than at index 0/.test(w)));
  assert.equal((await seriesState(p, ['line'])).line.data.length, 3);
});

test('a fit shows every bar of a long daily history in the smallest chart, and fit_content again after a zoom', async () => {
  const { p } = ctx;
  const DAY = 86400;
  const n = 3379;
  const daily = Array.from({ length: n }, (_, i) => ({ time: T + i * DAY, open: 10, high: 12, low: 9, close: 11 }));
  await p.send({ action: 'set_layout', layout: '4' });
  const range = () => p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleLogicalRange());
  const frames = () =>
    p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
  try {
    await p.send(
      { action: 'create_candlestick_series', id: 'd', options: {} },
      { action: 'set_series_data', id: 'd', data: daily },
    );
    await frames();
    const loaded = await range();
    assert.ok(loaded.from <= 0 && loaded.to >= n - 1, `not every bar shown: ${JSON.stringify(loaded)}`);
    await p.page.evaluate(() =>
      window.__velmora.charts.get('chart-0').timeScale().setVisibleLogicalRange({ from: 3000, to: 3100 }),
    );
    await p.send({ action: 'fit_content' });
    await frames();
    const fitted = await range();
    assert.ok(fitted.from <= 0 && fitted.to >= n - 1, `not every bar shown: ${JSON.stringify(fitted)}`);
  } finally {
    await p.send({ action: 'set_layout', layout: '1' });
  }
});

test('a bot hears its mistakes: an older point, a point for a removed, unknown or hidden series, a volume under no bar', async () => {
  // Each named with the series and the times, in one line on standard output.
  const { p } = ctx;
  const utc = (t) => new Date(t * 1000).toISOString().replace('T', ' ').replace('.000Z', '');
  await p.send(
    { action: 'create_candlestick_series', id: 'feed', options: {} },
    { action: 'set_series_data', id: 'feed', data: bars(3) },
    { action: 'set_volume_data', id: 'feed', data: bars(3).map((b) => ({ ...b, volume: 5 })) },
    { action: 'create_line_series', id: 'gone', options: {} },
    { action: 'remove_series', id: 'gone' },
    { action: 'create_line_series', id: 'quiet', options: {} },
    { action: 'update_series_options', id: 'quiet', options: { visible: false } },
  );
  const before = p.invokes('page_log').length;
  await p.send(
    { action: 'update_series_data', id: 'feed', data: { time: T + 60, open: 1, high: 2, low: 1, close: 2 } },
    { action: 'update_series_data', id: 'gone', data: { time: T, value: 1 } },
    { action: 'update_series_data', id: 'ghost', data: { time: T, value: 1 } },
    { action: 'update_series_data', id: 'quiet', data: { time: T, value: 1 } },
    { action: 'update_volume_data', id: 'feed', data: { time: T + 600, open: 1, close: 2, volume: 9 } },
  );
  const lines = p
    .invokes('page_log')
    .slice(before)
    .map((i) => `${i.args.level} ${i.args.message}`);
  const expected = [
    `WARN the point of "feed" at ${T + 60} (${utc(T + 60)} UTC) is older than its last bar at ${T + 120} (${utc(T + 120)} UTC); ignored (set_series_data replaces history)`,
    `ERROR series "gone" was removed (the point at ${T} (${utc(T)} UTC)); create it again first; the command was not applied`,
    `ERROR no series "ghost" exists (the point at ${T} (${utc(T)} UTC)); create it first (create_line_series, create_candlestick_series, ...); the command was not applied`,
    `WARN series "quiet" is hidden; the point at ${T} (${utc(T)} UTC) is kept but not shown`,
    `WARN "feed" has no bar at ${T + 600} (${utc(T + 600)} UTC) for the volume (its last bar is at ${T + 120} (${utc(T + 120)} UTC))`,
  ];
  assert.deepEqual(lines, expected);
  // The older point changed nothing; the hidden series kept its point.
  const state = await seriesState(p, ['feed', 'quiet']);
  assert.equal(state.feed.data.length, 3);
  assert.equal(state.feed.data[1].close, 12);
  assert.deepEqual(state.quiet.data, [{ time: T, value: 1 }]);
});

test('a volume in update_series_data puts the bar under the series; a volume of zeros draws nothing', async () => {
  const { p } = ctx;
  const volumeBars = () => p.page.evaluate(() => window.__velmora.seriesMap.get('volume-v')?.data() ?? null);
  await p.send(
    { action: 'create_candlestick_series', id: 'v', options: {} },
    { action: 'set_series_data', id: 'v', data: bars(2) },
    { action: 'update_series_data', id: 'v', data: { time: T + 120, open: 5, high: 6, low: 4, close: 4.5, volume: 42 } },
  );
  const down = await volumeBars();
  await p.send({
    action: 'update_series_data',
    id: 'v',
    data: { time: T + 120, open: 5, high: 6, low: 4, close: 5.5, volume: 43 },
  });
  const up = await volumeBars();
  assert.deepEqual([down.map((b) => [b.time, b.value]), up.map((b) => [b.time, b.value])], [[[T + 120, 42]], [[T + 120, 43]]]);
  assert.notEqual(down[0].color, up[0].color, 'coloured by the candle: down, then up');
  const candles = await seriesState(p, ['v']);
  assert.equal(candles.v.data.at(-1).close, 5.5);

  for (const volumes of [
    [0, 0, 0],
    [null, null, null],
  ]) {
    await p.send(
      { action: 'clear_all_series', chartId: 'chart-0' },
      { action: 'create_candlestick_series', id: 'z', options: {} },
      {
        action: 'set_series_data',
        id: 'z',
        data: { time: [T, T + 60, T + 120], open: [1, 2, 3], high: [2, 3, 4], low: [0, 1, 2], close: [2, 3, 4], volume: volumes },
      },
    );
    const made = await p.page.evaluate(() => window.__velmora.seriesMap.has('volume-z'));
    assert.equal(made, false, `volumes ${JSON.stringify(volumes)} draw no bars`);
  }
});
