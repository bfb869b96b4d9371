// Segmented line, segmented band and band primitives: what they draw, read back from the chart
// library's own screenshot of the chart.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 } from '../shared/bars.mjs';

// One page serves every test; each test starts from empty charts.
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
});

async function fresh() {
  await p.send(...['chart-0', 'chart-1', 'chart-2', 'chart-3'].map((chartId) => ({ action: 'clear_all_series', chartId })));
  return { console: p.consoleMessages.length, errors: p.pageErrors.length };
}

const t = (i) => T0 + i * 60;
const bars = (n) => Array.from({ length: n }, (_, i) => ({ time: t(i), value: 100 + (i % 5) }));

const RED = [255, 0, 0];
const GREEN = [0, 255, 0];
const BLUE = [0, 0, 255];
const hex = ([r, g, b]) => '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');

function host(id, chartId = 'chart-0', n = 12) {
  return [
    { action: 'create_line_series', chartId, id, options: { color: '#888888' }, name: id },
    { action: 'set_series_data', chartId, id, data: bars(n) },
  ];
}

/** Fixed bar spacing, an opaque white background and no grid lines: sampled pixels show only what the primitives draw. */
async function frame(barSpacing, chartId = 'chart-0') {
  await p.page.evaluate(
    ([id, spacing]) => {
      const chart = window.__velmora.charts.get(id);
      chart.applyOptions({
        layout: { background: { type: 'solid', color: '#ffffff' } },
        grid: { vertLines: { visible: false }, horzLines: { visible: false } },
      });
      chart.timeScale().applyOptions({ barSpacing: spacing, rightOffset: 2 });
    },
    [chartId, barSpacing],
  );
  await p.settle();
}

/**
 * Pixels of the chart's screenshot at pane points given as [bar index, price] or [bar index, price,
 * bar index, price] (the midpoint between two points), converted through the host series `sid`.
 */
function pixels(sid, points, chartId = 'chart-0') {
  return p.page.evaluate(
    ([id, seriesId, list, t0]) => {
      const chart = window.__velmora.charts.get(id);
      const series = window.__velmora.seriesMap.get(seriesId);
      const canvas = chart.takeScreenshot();
      const ctx = canvas.getContext('2d');
      const ratio = window.devicePixelRatio;
      const at = (i, price) => [chart.timeScale().timeToCoordinate(t0 + i * 60), series.priceToCoordinate(price)];
      return list.map(([i, price, j, price2]) => {
        let [x, y] = at(i, price);
        if (j !== undefined) {
          const [x2, y2] = at(j, price2);
          [x, y] = [(x + x2) / 2, (y + y2) / 2];
        }
        return [...ctx.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data.slice(0, 3)];
      });
    },
    [chartId, sid, points, T0],
  );
}

const near = (actual, expected, tolerance = 12) => actual.every((v, k) => Math.abs(v - expected[k]) <= tolerance);
const assertColor = (actual, expected, what) =>
  assert.ok(near(actual, expected), `${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);

test("each segment takes the colour of its end point; the first point's colour is never drawn", async () => {
  const start = await fresh();
  await p.send(...host('h'), {
    action: 'create_segmented_line',
    id: 'h',
    options: { width: 4, color: hex(BLUE) },
    data: [
      { time: t(2), value: 101, color: hex(BLUE) },
      { time: t(3), value: 103, color: hex(RED) },
      { time: t(4), value: 101, color: hex(GREEN) },
      { time: t(5), value: 102, color: hex(RED) },
    ],
  });
  await frame(60);
  const [first, second, third] = await pixels('h', [
    [2, 101, 3, 103],
    [3, 103, 4, 101],
    [4, 101, 5, 102],
  ]);
  assertColor(first, RED, 'segment 2-3');
  assertColor(second, GREEN, 'segment 3-4');
  assertColor(third, RED, 'segment 4-5');
});

test('points around null values are joined unless they lie more than 200 px apart', async () => {
  const start = await fresh();
  await p.send(...host('h'), {
    action: 'create_segmented_line',
    id: 'h',
    options: { width: 4, color: hex(RED) },
    data: [
      { time: t(1), value: 101 },
      { time: t(2), value: null },
      { time: t(3), value: 101 },
      { time: t(4) },
      { time: t(5), value: null },
      { time: t(6), value: null },
      { time: t(7), value: 101 },
    ],
  });
  // Joined pairs: 1-3 (two bars apart) always; 3-7 (four bars apart) only when 4 bars span <= 200 px.
  const cases = [
    [60, true, false],
    [45, true, true],
  ];
  for (const [spacing, joined13, joined37] of cases) {
    await frame(spacing);
    const [mid13, mid37] = await pixels('h', [
      [1, 101, 3, 101],
      [3, 101, 7, 101],
    ]);
    assert.equal(near(mid13, RED), joined13, `bar spacing ${spacing}: 1-3 ${JSON.stringify(mid13)}`);
    assert.equal(near(mid37, RED), joined37, `bar spacing ${spacing}: 3-7 ${JSON.stringify(mid37)}`);
  }
});

test('a second create_segmented_line replaces only the data; the host shows only the primitive', async () => {
  const start = await fresh();
  const line = (options, data) => ({ action: 'create_segmented_line', id: 'h', options, data });
  await p.send(
    ...host('h'),
    line({ width: 4, color: hex(RED) }, [
      { time: t(1), value: 101 },
      { time: t(2), value: 103 },
    ]),
    line({ width: 10, color: hex(GREEN) }, [
      { time: t(4), value: 101 },
      { time: t(5), value: 103 },
    ]),
  );
  await frame(60);
  const [old, replaced] = await pixels('h', [
    [1, 101, 2, 103],
    [4, 101, 5, 103],
  ]);
  assert.ok(!near(old, RED), 'the first data set is gone');
  assertColor(replaced, RED, 'second data, first options');
  const state = await p.page.evaluate(() => {
    const series = window.__velmora.seriesMap.get('h');
    const o = series.options();
    return {
      options: series._segmentedPlugin.options,
      host: [o.lineWidth, o.lineVisible, o.priceLineVisible, o.lastValueVisible, o.crosshairMarkerVisible],
    };
  });
  assert.deepEqual(state, { options: { width: 4, color: hex(RED) }, host: [0, false, false, false, false] });
});

test('create_segmented_line before its host exists does nothing; after, it attaches', async () => {
  const start = await fresh();
  const command = {
    action: 'create_segmented_line',
    seriesId: 'later',
    options: { width: 4, color: hex(RED) },
    data: [
      { time: t(1), value: 101 },
      { time: t(2), value: 103 },
    ],
  };
  await p.send(command, ...host('later'));
  assert.equal(await p.page.evaluate(() => window.__velmora.seriesMap.get('later')._segmentedPlugin), undefined);
  await p.send(command);
  await frame(60);
  assertColor((await pixels('later', [[1, 101, 2, 103]]))[0], RED, 'drawn once the host exists');
  assert.equal(p.pageErrors.length, start.errors);
});

test('set_series_data on a segmented-line host redraws the line from the same points', async () => {
  const start = await fresh();
  await p.send(...host('h'), {
    action: 'create_segmented_line',
    id: 'h',
    options: { width: 4 },
    data: [
      { time: t(1), value: 101, color: hex(RED) },
      { time: t(2), value: 103, color: hex(RED) },
    ],
  });
  const data = bars(12).map((b, i) => ({ ...b, color: i % 2 ? hex(GREEN) : hex(RED) }));
  await p.send({ action: 'set_series_data', id: 'h', data });
  await frame(60);
  assert.deepEqual(await p.page.evaluate(() => window.__velmora.seriesMap.get('h')._segmentedPlugin.data), data);
  const [odd, even] = await pixels('h', [
    [4, data[4].value, 5, data[5].value],
    [5, data[5].value, 6, data[6].value],
  ]);
  assertColor(odd, GREEN, 'segment ending at bar 5');
  assertColor(even, RED, 'segment ending at bar 6');
});

test('ticks on a segmented-line host reach the drawing: the last point replaced, a later one appended, an older one left out', async () => {
  await fresh();
  const data = bars(6).map((b) => ({ ...b, color: hex(RED) }));
  await p.send(...host('h', 'chart-0', 6), { action: 'create_segmented_line', id: 'h', options: { width: 4 }, data });
  await p.send(
    { action: 'update_series_data', id: 'h', data: { time: t(5), value: 110, color: hex(GREEN) } },
    { action: 'update_series_data', id: 'h', data: { time: t(6), value: 90, color: hex(BLUE) } },
    { action: 'update_series_data', id: 'h', data: { time: t(2), value: 50, color: hex(GREEN) } },
  );
  await frame(60);
  const drawn = await p.page.evaluate(() => window.__velmora.seriesMap.get('h')._segmentedPlugin.data.slice(-3));
  assert.deepEqual(drawn, [
    { time: t(4), value: 104, color: hex(RED) },
    { time: t(5), value: 110, color: hex(GREEN) },
    { time: t(6), value: 90, color: hex(BLUE) },
  ]);
  const [replaced, appended] = await pixels('h', [
    [4, 104, 5, 110],
    [5, 110, 6, 90],
  ]);
  assertColor(replaced, GREEN, 'segment ending at the replaced bar');
  assertColor(appended, BLUE, 'segment ending at the appended bar');
});

test('segmented commands without a points array leave the drawing empty, with a warning', async () => {
  const start = await fresh();
  await p.send(
    ...host('h'),
    {
      action: 'create_segmented_line',
      id: 'h',
      options: { width: 4 },
      data: [
        { time: t(1), value: 101 },
        { time: t(2), value: 103 },
      ],
    },
    { action: 'create_segmented_line', id: 'h', data: { time: t(1) } },
    { action: 'create_segmented_band', id: 'h' },
  );
  await frame(60);
  const state = await p.page.evaluate(() => {
    const s = window.__velmora.seriesMap.get('h');
    return [s._segmentedPlugin.data, s._segmentedBandPlugin.data, s._segmentedPlugin._paneViews[0]._views];
  });
  assert.deepEqual(state, [[], [], []]);
  const warned = p.consoleMessages
    .slice(start.console)
    .filter((m) => m.type === 'warning' && m.text.includes('not an array of points'));
  assert.equal(warned.length, 2);
  assert.equal(p.pageErrors.length, start.errors);
});

test('a point whose time the chart cannot place is refused on arrival, and one that reaches a drawing is left out', async () => {
  const start = await fresh();
  const logs = p.invokes('page_log').length;
  const good = [
    { time: t(3), value: 103, color: hex(RED) },
    { time: t(4), value: 101, color: hex(RED) },
  ];
  await p.send(...host('h'), {
    action: 'create_segmented_line',
    id: 'h',
    data: [...good, { time: 'a\ufffd\ufffd', value: 102 }],
  });
  const [refusal] = p.invokes('page_log').slice(logs);
  assert.equal(refusal?.args.level, 'ERROR');
  assert.match(refusal.args.message, /^"time" in "data\[2\]" is the text "a\ufffd\ufffd"; .*the command was not applied$/);
  assert.equal(await p.page.evaluate(() => window.__velmora.seriesMap.get('h')._segmentedPlugin), undefined);
  // Points the arrival checks never saw (set on the drawing itself): the library would throw on
  // each of them on every repaint.
  await p.send({ action: 'create_segmented_line', id: 'h', data: good }, { action: 'create_segmented_band', id: 'h', data: [] });
  const bad = [
    { time: 'a\ufffd\ufffd', value: 102 },
    { time: { a: 1 }, value: 102 },
    { time: [], top: 1, bottom: 0 },
    { time: t(5), value: {} },
  ];
  await p.page.evaluate(
    ([points, bandPoints]) => {
      const s = window.__velmora.seriesMap.get('h');
      s._segmentedPlugin.setData(points);
      s._segmentedBandPlugin.setData(bandPoints);
    },
    [[...good, ...bad], bad.map((b) => ({ ...b, top: 2, bottom: 1 }))],
  );
  await frame(60);
  const drawn = await p.page.evaluate(() => {
    const s = window.__velmora.seriesMap.get('h');
    window.__velmora.charts.get('chart-0').takeScreenshot();
    return [s._segmentedPlugin._paneViews[0]._views.length, s._segmentedBandPlugin._paneViews[0]._views.length];
  });
  assert.deepEqual(drawn, [2, 1]);
  const [segment] = await pixels('h', [[3, 103, 4, 101]]);
  assertColor(segment, RED, 'segment 3-4');
  assert.equal(p.pageErrors.length, start.errors);
});

test('"SegmentedLine: Not enough points" is logged once per data set', async () => {
  const start = await fresh();
  const single = { action: 'create_segmented_line', id: 'h', data: [{ time: t(3), value: 101 }] };
  await p.send(...host('h'), single);
  for (const spacing of [20, 30, 40]) await frame(spacing);
  const logged = () =>
    p.consoleMessages.slice(start.console).filter((m) => m.text.startsWith('SegmentedLine: Not enough points')).length;
  assert.equal(logged(), 1);
  await p.send(single);
  await frame(50);
  assert.equal(logged(), 2);
});

test('hexToRgba', async () => {
  const start = await fresh();
  const cases = [
    ['rgba(1, 2, 3, 0.5)', 'rgba(1, 2, 3, 0.5)'],
    ['rgb(10, 20, 30)', 'rgba(10, 20, 30, 0.2)'],
    ['#f0a', 'rgba(255, 0, 170, 0.2)'],
    ['#FF0000', 'rgba(255, 0, 0, 0.2)'],
    ['#12ab9C', 'rgba(18, 171, 156, 0.2)'],
    ['red', 'rgba(0, 0, 0, 0.2)'],
    ['#ff00', 'rgba(0, 0, 0, 0.2)'],
    ['#xyzxyz', 'rgba(0, 0, 0, 0.2)'],
  ];
  const results = await p.page.evaluate((list) => {
    const renderer = new window.__velmora.SegmentedBandPrimitive({})._paneViews[0].renderer();
    return list.map(([color]) => renderer.hexToRgba(color, 0.2));
  }, cases);
  assert.deepEqual(
    results,
    cases.map(([, expected]) => expected),
  );
});

test("segmented band fills each segment in its end point's colour at the right alpha", async () => {
  const start = await fresh();
  const band = (id, options, segments) => ({
    action: 'create_segmented_band',
    id,
    options,
    data: segments.map(([i, color]) => ({ time: t(i), top: 103, bottom: 101, color })),
  });
  await p.send(
    ...host('a'),
    ...host('b'),
    band('a', {}, [
      [1, 'red'],
      [2, 'rgba(0, 0, 255, 0.5)'],
      [3, 'rgb(255, 0, 0)'],
      [4, 'red'],
    ]),
    band('b', { opacity: 0.6, color: '#00ff00' }, [
      [6, undefined],
      [7, '#f00'],
      [8, undefined],
    ]),
  );
  await frame(60);
  const samples = await pixels('a', [
    [1, 102, 2, 102],
    [2, 102, 3, 102],
    [3, 102, 4, 102],
    [6, 102, 7, 102],
    [7, 102, 8, 102],
    [5, 102],
  ]);
  const bg = samples.pop();
  const over = (rgb, alpha) => rgb.map((c, k) => Math.round(bg[k] * (1 - alpha) + c * alpha));
  const expected = [
    ['rgba colour at its own alpha', over(BLUE, 0.5)],
    ['rgb colour at the default 0.2', over(RED, 0.2)],
    ['colour name as black', over([0, 0, 0], 0.2)],
    ['3-digit hex at the opacity option', over(RED, 0.6)],
    ['option colour when the point has none', over(GREEN, 0.6)],
  ];
  expected.forEach(([what, rgb], k) => assertColor(samples[k], rgb, what));

  // The band's levels do not widen the host's price range.
  await p.send({
    action: 'create_segmented_band',
    id: 'a',
    data: [
      { time: t(1), top: 1000, bottom: 900 },
      { time: t(2), top: 1000, bottom: 900 },
    ],
  });
  const topPrice = await p.page.evaluate(() => window.__velmora.seriesMap.get('a').coordinateToPrice(0));
  assert.ok(topPrice < 200, `visible range ends at ${topPrice}`);
});

test('segmented band points without both levels are left out', async () => {
  const start = await fresh();
  await p.send(...host('h'), {
    action: 'create_segmented_band',
    id: 'h',
    data: [
      { time: t(1), top: 103, bottom: 101 },
      { time: t(2), top: 103 },
      { time: t(3), bottom: 101 },
      { time: t(4), top: 103, bottom: null },
      { time: t(5), top: 104, bottom: 100 },
    ],
  });
  await frame(30);
  const kept = await p.page.evaluate(() => window.__velmora.seriesMap.get('h')._segmentedBandPlugin._paneViews[0]._views.length);
  assert.equal(kept, 2);
  assert.equal(p.pageErrors.length, start.errors);
});

test('points that are not objects (a list, a number, text) are left out of every drawing without an error', async () => {
  const start = await fresh();
  const stray = [[t(2), 101], 7, 'x', null];
  await p.send(
    ...host('h'),
    {
      action: 'create_segmented_line',
      id: 'h',
      options: { width: 4 },
      data: [...stray, { time: t(3), value: 103, color: hex(RED) }, { time: t(4), value: 101, color: hex(RED) }],
    },
    {
      action: 'create_segmented_band',
      id: 'h',
      data: [...stray, { time: t(5), top: 104, bottom: 100 }, { time: t(6), top: 104, bottom: 100 }],
    },
  );
  await frame(60);
  const views = await p.page.evaluate(() => {
    const s = window.__velmora.seriesMap.get('h');
    return [s._segmentedPlugin._paneViews[0]._views.length, s._segmentedBandPlugin._paneViews[0]._views.length];
  });
  assert.deepEqual(views, [2, 2]);
  const [segment] = await pixels('h', [[3, 103, 4, 101]]);
  assertColor(segment, RED, 'segment 3-4');
  assert.equal(p.pageErrors.length, start.errors);
});

test('BandSeriesPrimitive fills runs beneath the series and breaks where points thin out', async () => {
  const start = await fresh();
  await p.send(
    { action: 'create_line_series', id: 'h', options: { color: hex(BLUE), lineWidth: 3 }, name: 'h' },
    // Flat at 102; the last two bars only widen the price range.
    {
      action: 'set_series_data',
      id: 'h',
      data: Array.from({ length: 20 }, (_, i) => ({ time: t(i), value: [102, 94, 110][Math.max(0, i - 17)] })),
    },
  );
  await p.page.evaluate(
    ([t0]) => {
      const band = new window.__velmora.BandSeriesPrimitive({ color: 'rgb(0, 255, 0)' });
      window.__velmora.seriesMap.get('h').attachPrimitive(band);
      const at = (i, top = 103, bottom = 101) => ({ time: t0 + i * 60, top, bottom });
      band.setData([at(0), at(1), at(2), at(3), at(4), at(5, null), at(11), at(12), at(13), at(14)]);
    },
    [T0],
  );
  await frame(30);
  const [inRun, onSeries, gap, secondRun] = await pixels('h', [
    [1, 102.7, 2, 102.7],
    [2, 102],
    [7, 102.7, 8, 102.7],
    [12, 102.7, 13, 102.7],
  ]);
  assertColor(inRun, GREEN, 'first run');
  assertColor(onSeries, BLUE, 'series drawn over the band');
  assert.ok(!near(gap, GREEN), `gap of seven bars is left open: ${JSON.stringify(gap)}`);
  assertColor(secondRun, GREEN, 'second run');
});

test('long time-sorted data draws exactly what converting every point draws', async () => {
  const start = await fresh();
  const n = 1200;
  const times = Array.from({ length: n }, (_, i) => i).filter((i) => i < 500 || i > 530);
  const value = (i) => 100 + Math.sin(i / 9) * 4;
  const kinds = [
    [
      'segmented line',
      times.map((i) => ({ time: t(i), value: i % 7 === 3 ? null : value(i), color: i % 26 < 13 ? '#ff0000' : '#0000ff' })),
    ],
    [
      'segmented band',
      times.map((i) => ({ time: t(i), top: value(i) + 1, bottom: value(i) - 1, color: i % 26 < 13 ? '#ff0000' : '#0000ff' })),
    ],
    ['band', times.map((i) => ({ time: t(i), top: i % 11 === 5 ? null : value(i) + 1, bottom: value(i) - 1 }))],
  ];
  await p.send(...host('h', 'chart-0', n));
  await frame(6);
  // Draws `data` (a leading null entry makes the data unsorted, so every point is converted) and
  // returns a checksum of the pane and how many of its pixels the drawing coloured.
  const draw = (kind, data, from) =>
    p.page.evaluate(
      async ([kind, data, from]) => {
        const series = window.__velmora.seriesMap.get('h');
        if (kind === 'band') {
          series.__band ??= (() => {
            const band = new window.__velmora.BandSeriesPrimitive({ color: 'rgba(0, 160, 0, 0.5)' });
            series.attachPrimitive(band);
            return band;
          })();
          series.__band.setData(data);
        } else {
          const plugin = kind === 'segmented line' ? series._segmentedPlugin : series._segmentedBandPlugin;
          plugin.setData(data);
        }
        const chart = window.__velmora.charts.get('chart-0');
        chart.timeScale().setVisibleLogicalRange({ from, to: from + 150 });
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const canvas = chart.takeScreenshot();
        const width = Math.floor(chart.timeScale().width() * window.devicePixelRatio);
        const pixels = canvas.getContext('2d').getImageData(0, 0, width, canvas.height).data;
        let sum = 0;
        let coloured = 0;
        for (let i = 0; i < pixels.length; i += 4) {
          sum = (sum * 31 + pixels[i] * 7 + pixels[i + 1] * 3 + pixels[i + 2]) % 1_000_000_007;
          if (Math.max(pixels[i], pixels[i + 1], pixels[i + 2]) - Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) > 30)
            coloured++;
        }
        return { sum, coloured };
      },
      [kind, data, from],
    );
  await p.send(
    { action: 'create_segmented_line', id: 'h', options: { width: 3 }, data: [] },
    { action: 'create_segmented_band', id: 'h', data: [] },
  );
  for (const [kind, data] of kinds) {
    for (const from of [-40, 300, 440, 1100]) {
      const windowed = await draw(kind, data, from);
      const whole = await draw(kind, [null, ...data], from);
      await draw(kind, [], from);
      assert.ok(windowed.coloured > 100, `${kind} at ${from} draws something`);
      assert.deepEqual(windowed, whole, `${kind} at logical ${from}`);
    }
  }
});
