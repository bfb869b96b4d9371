// Long histories: the library holds a window of the page's store (raw bars around the visible ones, or
// bins of k bars when the span is wide), and everything that maps a time to x still lands where it
// would if the library held every bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 as T } from '../shared/bars.mjs';
import { geometry } from './overlay-fixture.mjs';

const ctx = sharedChartPage();

/** `n` one-minute candles in the columnar form. */
function columns(n) {
  const c = { time: [], open: [], high: [], low: [], close: [] };
  for (let i = 0; i < n; i++) {
    const base = 100 + 10 * Math.sin(i / 50);
    c.time.push(T + 60 * i);
    c.open.push(base);
    c.high.push(base + 1 + (i % 3));
    c.low.push(base - 1 - (i % 2));
    c.close.push(base + ((i % 5) - 2) / 2);
  }
  return c;
}

const libraryState = (p, id = 'main') =>
  p.page.evaluate((id) => {
    const v = window.__velmora;
    const series = v.seriesMap.get(id);
    const data = series.data();
    const range = v.charts.get('chart-0').timeScale().getVisibleRange();
    return { count: data.length, first: data[0], last: data.at(-1), range };
  }, id);

/**
 * The visible time range once it holds still for two frames: a window rewritten in a frame hands the
 * library its new range, which the library applies when it next paints.
 */
const settledRange = (p) =>
  p.page.evaluate(async () => {
    const ts = window.__velmora.charts.get('chart-0').timeScale();
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = JSON.stringify(ts.getVisibleRange());
    for (let still = 0, n = 0; still < 2 && n < 60; n++) {
      await frame();
      const now = JSON.stringify(ts.getVisibleRange());
      still = now === last ? still + 1 : 0;
      last = now;
    }
    return JSON.parse(last);
  });

const N = 20_000;
// A price format the controller gives (so none is inferred from the data): the reference page hands its
// points to the library directly, and both price axes must be of one width for x to compare.
const TWO_DECIMALS = { priceFormat: { type: 'price', precision: 2, minMove: 0.01 } };
const bar = (i) => T + 60 * i;

test('a long history: the library holds a window; fit shows all of it in bins; a visible range shows exactly that', async () => {
  const { p } = ctx;
  const n = N;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(n) },
  );
  let s = await libraryState(p);
  assert.ok(s.count < 5000, `the library holds ${s.count} points`);
  // Fitted: the first and last bar's bins are in view.
  assert.equal(s.first.time, T);
  assert.ok(s.range.from <= T + 60 * 512 && s.range.to >= T + 60 * (n - 512), JSON.stringify(s.range));
  // Bins of k bars (a power of two); the first is the aggregate of its bars.
  const second = await p.page.evaluate(() => window.__velmora.seriesMap.get('main').data()[1].time);
  const k = (second - T) / 60;
  assert.ok(k > 1 && Number.isInteger(Math.log2(k)), `bins of ${k} bars`);
  const c = columns(k);
  assert.deepEqual(
    [s.first.open, s.first.high, s.first.low, s.first.close],
    [c.open[0], Math.max(...c.high), Math.min(...c.low), c.close.at(-1)],
  );
  // A marker on a binned bar sits on its bin.
  const markerTimes = () =>
    p.page.evaluate(() =>
      window.__velmora.seriesMap
        .get('main')
        ._markersPlugin.markers()
        .map((m) => m.time),
    );
  await p.send({
    action: 'add_markers_bulk',
    id: 'main',
    data: [
      { time: T + 60 * 1234, position: 'aboveBar', shape: 'arrowDown', color: '#ff0000' },
      { time: T + 60 * 19_000, position: 'aboveBar', shape: 'arrowDown', color: '#ff0000' },
    ],
  });
  assert.deepEqual(await markerTimes(), [T + 60 * Math.floor(1234 / k) * k, T + 60 * Math.floor(19_000 / k) * k]);
  await p.send({ action: 'set_visible_range', data: { from: T + 60 * 1000, to: T + 60 * 1149 } });
  // At level 1 the marker is on its bar; the one far outside the window is not handed to the library.
  assert.deepEqual(await markerTimes(), [T + 60 * 1234]);
  s = await libraryState(p);
  assert.deepEqual(s.range, { from: T + 60 * 1000, to: T + 60 * 1149 });
  assert.equal((await p.page.evaluate(() => window.__velmora.seriesMap.get('main').data()[1].time)) - s.first.time, 60);
  assert.ok(s.count < 5000, `the library holds ${s.count} points`);
  // A tick on the last bar changes the store even though the window does not reach it.
  await p.send({ action: 'update_series_data', id: 'main', data: { time: T + 60 * n, open: 1, high: 2, low: 0, close: 1 } });
  await p.send({ action: 'fit_content' });
  s = await libraryState(p);
  assert.ok(s.range.to >= T + 60 * (n - 512));
  assert.equal(s.last.close, 1);
});

test('markers given under another chart id follow the window of the chart that shows their series', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(N) },
  );
  const k = ((await p.page.evaluate(() => window.__velmora.seriesMap.get('main').data()[1].time)) - T) / 60;
  assert.ok(k > 1, `bins of ${k} bars`);
  const markerTimes = () =>
    p.page.evaluate(() =>
      window.__velmora.seriesMap
        .get('main')
        ._markersPlugin.markers()
        .map((m) => m.time),
    );
  await p.send({
    action: 'add_markers_bulk',
    chartId: 'chart-1',
    id: 'main',
    data: [{ time: bar(1234), position: 'aboveBar', shape: 'arrowDown', color: '#ff0000' }],
  });
  assert.deepEqual(await markerTimes(), [bar(Math.floor(1234 / k) * k)]);
  await p.send({ action: 'set_visible_range', data: { from: bar(1000), to: bar(1149) } });
  assert.deepEqual(await markerTimes(), [bar(1234)]);
  assert.deepEqual(p.pageErrors, []);
});

/** Overlays on a windowed chart and on one whose library holds every bar, at the same view. */
test('boxes and line tools land on the pixel they have when the library holds every bar', async () => {
  const data = columns(N);
  const rows = data.time.map((time, i) => ({
    time,
    open: data.open[i],
    high: data.high[i],
    low: data.low[i],
    close: data.close[i],
  }));
  const windowed = await ctx.newPage();
  const reference = await ctx.newPage();
  await windowed.send(
    { action: 'create_candlestick_series', id: 'main', options: TWO_DECIMALS },
    { action: 'set_series_data', id: 'main', data },
  );
  await reference.send({ action: 'create_candlestick_series', id: 'main', options: TWO_DECIMALS });
  await reference.page.evaluate((rows) => window.__velmora.seriesMap.get('main').setData(rows), rows);
  const view = { from: bar(10_000), to: bar(10_149) };
  await windowed.send({ action: 'set_visible_range', data: view });
  await reference.page.evaluate((view) => window.__velmora.charts.get('chart-0').timeScale().setVisibleRange(view), view);
  const overlays = [
    // Anchored far outside the window (to the left), and inside it.
    {
      action: 'create_box',
      id: 'far',
      data: { start_time: bar(4_000), end_time: bar(10_050), top_price: 110, bottom_price: 95 },
    },
    {
      action: 'create_box',
      id: 'near',
      data: { start_time: bar(10_020), end_time: bar(10_100), top_price: 105, bottom_price: 100 },
    },
    {
      action: 'create_line_tool',
      id: 'line',
      data: { start_time: bar(9_000), start_price: 100, end_time: bar(10_120), end_price: 104 },
    },
  ];
  for (const p of [windowed, reference]) await p.send(...overlays.map((o) => ({ ...o, chartId: 'chart-0' })));
  for (const id of ['box-far', 'box-near']) {
    const [a, b] = [await geometry(windowed, id), await geometry(reference, id)];
    for (const side of ['left', 'right', 'top', 'bottom']) {
      assert.ok(Math.abs(a[side] - b[side]) <= 1, `${id} ${side}: ${a[side]} on the windowed chart, ${b[side]} on the reference`);
    }
  }
  const lineOf = (p) =>
    p.page.evaluate(() => {
      const line = document.querySelector('#line-line line') ?? document.querySelector('#line-line');
      return line ? ['x1', 'y1', 'x2', 'y2'].map((a) => Number(line.getAttribute(a))) : null;
    });
  const [la, lb] = [await lineOf(windowed), await lineOf(reference)];
  assert.ok(la && lb, 'both pages draw the line tool');
  la.forEach((v, i) => assert.ok(Math.abs(v - lb[i]) <= 1, `line ${i}: ${v} against ${lb[i]}`));
  // The library of the windowed chart holds a few thousand bars at most.
  assert.ok((await libraryState(windowed)).count < 5000);
});

test('zooming from 100 bars to the whole history and back keeps the visible span at every switch', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(N) },
  );
  await p.send({ action: 'set_visible_range', data: { from: bar(N - 100), to: bar(N - 1) } });
  const steps = [];
  for (let i = 1; i <= 10; i++) steps.push(100 * Math.pow(N / 100, i / 10));
  for (let i = 9; i >= 0; i--) steps.push(100 * Math.pow(N / 100, i / 10));
  for (const span of steps) {
    // The user's zoom moves the library's logical range; the window follows one frame later.
    const asked = await p.page.evaluate((span) => {
      const ts = window.__velmora.charts.get('chart-0').timeScale();
      const r = ts.getVisibleLogicalRange();
      const bars = window.__velmora.seriesMap.get('main').data();
      const perLogical = (bars[1].time - bars[0].time) / 60;
      const from = r.to - span / perLogical;
      ts.setVisibleLogicalRange({ from, to: r.to });
      // The times of the asked logical range, as the library holding every bar would show them.
      const timeAt = (logical) => bars[0].time + 60 * perLogical * logical;
      return { from: timeAt(Math.max(0, Math.ceil(from))), to: timeAt(Math.min(bars.length - 1, Math.floor(r.to))) };
    }, span);
    await p.settle();
    const shown = await settledRange(p);
    const level = await p.page.evaluate(() => {
      const d = window.__velmora.seriesMap.get('main').data();
      return (d[1].time - d[0].time) / 60;
    });
    const slack = 60 * 2 * level;
    assert.ok(
      Math.abs(shown.from - asked.from) <= slack && Math.abs(shown.to - asked.to) <= slack,
      `${Math.round(span)} bars: asked ${JSON.stringify(asked)}, shown ${JSON.stringify(shown)} at level ${level}`,
    );
    assert.ok((await libraryState(p)).count < 5000);
  }
  const end = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleRange());
  assert.ok(end.to === bar(N - 1) && end.from >= bar(N - 140), JSON.stringify(end));
});

test('a fitted long history starts and ends on the plot: its first and last bins are drawn', async () => {
  const { p } = ctx;
  // Where the library puts the first and the last point it holds, and the plot's width.
  const ends = () =>
    p.page.evaluate(() => {
      const timeScale = window.__velmora.charts.get('chart-0').timeScale();
      const count = window.__velmora.seriesMap.get('main').data().length;
      return {
        first: timeScale.logicalToCoordinate(0),
        last: timeScale.logicalToCoordinate(count - 1),
        width: timeScale.width(),
      };
    });
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(N) },
  );
  const steps = [
    ['fitted by the load', []],
    [
      'fitted again after a zoom',
      [{ action: 'set_visible_range', data: { from: bar(100), to: bar(300) } }, { action: 'fit_content' }],
    ],
  ];
  for (const [what, commands] of steps) {
    if (commands.length > 0) await p.send(...commands);
    const { first, last, width } = await ends();
    assert.ok(first >= 0 && last < width, `${what}: first bin at x ${first}, last at ${last}, plot ${width} px wide`);
  }
});

test('under the threshold the library holds every point as given', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(5000) },
  );
  assert.equal((await libraryState(p)).count, 5000);
});

test('ticks at level k grow the last bin or start a new one; volume bins are summed and follow the bin', async () => {
  const { p } = ctx;
  const data = columns(N);
  data.volume = data.time.map((_, i) => i % 10);
  await p.send({ action: 'create_candlestick_series', id: 'main', options: {} }, { action: 'set_series_data', id: 'main', data });
  const tail = () =>
    p.page.evaluate(() => {
      const v = window.__velmora;
      const d = v.seriesMap.get('main').data();
      return {
        k: (d[1].time - d[0].time) / 60,
        count: d.length,
        last: d.at(-1),
        volume: v.seriesMap.get('volume-main').data().at(-1),
      };
    });
  const { k } = await tail();
  assert.ok(k > 1);
  const bars = data.time.map((time, i) => ({
    time,
    open: data.open[i],
    high: data.high[i],
    low: data.low[i],
    close: data.close[i],
    volume: data.volume[i],
  }));
  const ticks = [];
  for (let i = N; i < N + k + 2; i++) {
    const bar = { time: T + 60 * i, open: 100, high: 100, low: 100, close: 100 };
    ticks.push({ ...bar, close: 99, low: 99 }, { ...bar, high: 101 + (i % 3), close: 100.5 });
  }
  let appended = 0;
  for (const tick of ticks) {
    const before = await tail();
    await p.send(
      { action: 'update_series_data', id: 'main', data: tick },
      { action: 'update_volume_data', id: 'main', data: { time: tick.time, open: tick.open, close: tick.close, volume: 7 } },
    );
    if (bars.at(-1).time === tick.time) bars[bars.length - 1] = { ...tick, volume: 7 };
    else {
      bars.push({ ...tick, volume: 7 });
      appended++;
    }
    const after = await tail();
    const start = Math.floor((bars.length - 1) / k) * k;
    const bin = bars.slice(start);
    const expected = {
      time: bin[0].time,
      open: bin[0].open,
      high: Math.max(...bin.map((b) => b.high)),
      low: Math.min(...bin.map((b) => b.low)),
      close: bin.at(-1).close,
    };
    assert.deepEqual(after.last, expected, `after ${appended} new bars`);
    assert.equal(
      after.volume.value,
      bin.reduce((sum, b) => sum + b.volume, 0),
      JSON.stringify([appended, after, bin.length]),
    );
    assert.equal(after.volume.color, expected.close >= expected.open ? 'rgba(38, 166, 154, 0.5)' : 'rgba(239, 83, 80, 0.5)');
    assert.equal(after.count, before.count + (after.last.time !== before.last.time ? 1 : 0));
  }
});

test('the read-out over a bin shows the bin aggregate and the tooltip its span', async () => {
  const { p } = ctx;
  const data = columns(N);
  await p.send(
    { action: 'create_candlestick_series', id: 'main', name: 'M', options: TWO_DECIMALS },
    { action: 'set_series_data', id: 'main', data },
    { action: 'set_tooltip', data: { enabled: true } },
  );
  await p.page.mouse.move(5, 5);
  await p.settle();
  const { x, y } = await p.page.evaluate(() => {
    const chart = window.__velmora.charts.get('chart-0');
    const d = window.__velmora.seriesMap.get('main').data();
    const rect = chart.chartElement().getBoundingClientRect();
    return {
      x: Math.round(rect.left + chart.timeScale().timeToCoordinate(d[Math.floor(d.length / 2)].time)),
      y: rect.top + rect.height * 0.5,
    };
  });
  await p.page.mouse.move(x, y);
  await p.settle();
  // Bins are about a pixel wide: the bin under the pointer is the one the crosshair took.
  const { bin, k } = await p.page.evaluate((x) => {
    const chart = window.__velmora.charts.get('chart-0');
    const d = window.__velmora.seriesMap.get('main').data();
    const rect = chart.chartElement().getBoundingClientRect();
    const index = Math.round(chart.timeScale().coordinateToLogical(x - rect.left));
    return { bin: d[index], k: (d[1].time - d[0].time) / 60 };
  }, x);
  const tip = await p.page.evaluate(() => {
    const t = document.getElementById('chart-cell-0').querySelector('.floating-tooltip');
    return {
      header: t.querySelector('.tooltip-header')?.textContent,
      rows: Array.from(t.querySelectorAll('.tooltip-row span:last-child')).map((s) => s.textContent),
    };
  });
  const first = (bin.time - T) / 60;
  const bars = Array.from({ length: k }, (_, j) => first + j);
  assert.deepEqual(tip.rows, [
    data.open[first].toFixed(2),
    Math.max(...bars.map((i) => data.high[i])).toFixed(2),
    Math.min(...bars.map((i) => data.low[i])).toFixed(2),
    data.close[first + k - 1].toFixed(2),
  ]);
  assert.ok(tip.header.includes('\u2013'), `the header shows the bin's span: ${tip.header}`);
  await p.page.mouse.move(5, 5);
  await p.send({ action: 'set_tooltip', data: { enabled: false } });
});

test('removing the main series of a windowed chart gives the library every point of a small one again', async () => {
  const { p } = ctx;
  const small = Array.from({ length: 300 }, (_, i) => ({ time: bar(i * 10), value: i }));
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'create_line_series', id: 'line', options: {} },
    { action: 'set_series_data', id: 'main', data: columns(N) },
    { action: 'set_series_data', id: 'line', data: small },
  );
  assert.ok((await libraryState(p, 'line')).count < 300, 'the line is binned with the candles');
  await p.send({ action: 'remove_series', id: 'main' });
  const s = await libraryState(p, 'line');
  assert.equal(s.count, 300);
  assert.deepEqual(s.last, small.at(-1));
});

test('ticks of several bars in one frame reach a windowed library as they would one by one: bins, and raw bars', async () => {
  const { p } = ctx;
  for (const lastInView of [null, 150]) {
    const data = columns(N);
    await p.send(
      { action: 'create_candlestick_series', id: 'main', options: {} },
      { action: 'set_series_data', id: 'main', data },
    );
    if (lastInView) await p.send({ action: 'set_visible_range', data: { from: bar(N - lastInView), to: bar(N - 1) } });
    const k = await p.page.evaluate(() => {
      const d = window.__velmora.seriesMap.get('main').data();
      return (d.at(-1).time - d.at(-2).time) / 60;
    });
    assert.equal(k > 1, !lastInView, `level ${k}`);
    const bars = data.time.map((time, i) => ({
      time,
      open: data.open[i],
      high: data.high[i],
      low: data.low[i],
      close: data.close[i],
    }));
    // Three bins' worth of new bars (or five bars), two ticks each, sent together: one frame runs them all.
    const ticks = [];
    for (let i = N; i < N + Math.max(5, 3 * k); i++) {
      const candle = { time: bar(i), open: 100, high: 100, low: 100, close: 100 };
      ticks.push({ ...candle, low: 98 - (i % 4), close: 99 }, { ...candle, high: 101 + (i % 3), close: 100.5 });
    }
    await p.send(...ticks.map((tick) => ({ action: 'update_series_data', id: 'main', data: tick })));
    for (const tick of ticks) {
      if (bars.at(-1).time === tick.time) bars[bars.length - 1] = tick;
      else bars.push(tick);
    }
    // Bins are aligned on multiples of k from the first bar; compare the last four.
    const expected = [];
    for (let start = Math.floor((bars.length - 1) / k) * k - 3 * k; start < bars.length; start += k) {
      const bin = bars.slice(start, start + k);
      expected.push({
        time: bin[0].time,
        open: bin[0].open,
        high: Math.max(...bin.map((b) => b.high)),
        low: Math.min(...bin.map((b) => b.low)),
        close: bin.at(-1).close,
      });
    }
    const shown = await p.page.evaluate(
      (count) =>
        window.__velmora.seriesMap
          .get('main')
          .data()
          .slice(-count)
          .map(({ time, open, high, low, close }) => ({ time, open, high, low, close })),
      expected.length,
    );
    assert.deepEqual(shown, expected, `level ${k}`);
    await p.send({ action: 'remove_series', id: 'main' });
  }
});

test('a history that ticks its way past the threshold is windowed then, its visible bars unmoved', async () => {
  const { p } = ctx;
  const start = 4990;
  await p.send(
    { action: 'create_candlestick_series', id: 'main', options: TWO_DECIMALS },
    { action: 'set_series_data', id: 'main', data: columns(start) },
    { action: 'set_visible_range', data: { from: bar(start - 300), to: bar(start - 200) } },
  );
  assert.equal((await libraryState(p)).count, start);
  const xOf = () =>
    p.page.evaluate(
      (times) => times.map((time) => window.__velmora.charts.get('chart-0').timeScale().timeToCoordinate(time)),
      [bar(start - 290), bar(start - 201)],
    );
  const before = await xOf();
  // New bars one tick each, past the threshold; the view, away from the last bar, stays where it was.
  const ticks = [];
  for (let i = start; i < start + 20; i++) {
    ticks.push({ action: 'update_series_data', id: 'main', data: { time: bar(i), open: 100, high: 101, low: 99, close: 100.5 } });
  }
  await p.send(...ticks);
  const s = await libraryState(p);
  assert.ok(s.count < 2000, `the library holds ${s.count} of ${start + 20} bars`);
  assert.equal(s.last.time, bar(start + 19));
  assert.equal(s.last.close, 100.5);
  const after = await xOf();
  after.forEach((x, i) => assert.ok(Math.abs(x - before[i]) <= 1, `bar ${i}: x ${before[i]} then ${x}`));
  await p.send({ action: 'remove_series', id: 'main' });
});

test('sync maps a range by time through the stores: a target windowed elsewhere lands on the same bars across a gap', async () => {
  const { p } = ctx;
  const gapped = columns(N);
  // Chart 1's bars after the 10,000th come a day later.
  gapped.time = gapped.time.map((time, i) => (i >= 10_000 ? time + 86_400 : time));
  await p.send(
    { action: 'set_layout', layout: '2x1' },
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: TWO_DECIMALS },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: columns(N) },
    { action: 'create_candlestick_series', chartId: 'chart-1', id: 'other', options: TWO_DECIMALS },
    { action: 'set_series_data', chartId: 'chart-1', id: 'other', data: gapped },
    { action: 'set_visible_range', chartId: 'chart-1', data: { from: gapped.time[N - 150], to: gapped.time[N - 1] } },
    { action: 'set_sync', data: { enabled: true } },
  );
  await p.send({ action: 'set_visible_range', chartId: 'chart-0', data: { from: bar(3000), to: bar(3100) } });
  await p.settle();
  const shown = await p.page.evaluate(() =>
    ['chart-0', 'chart-1'].map((id) => {
      const range = window.__velmora.charts.get(id).timeScale().getVisibleRange();
      return [range.from, range.to];
    }),
  );
  assert.deepEqual(shown[0], [bar(3000), bar(3100)]);
  shown[1].forEach((time, i) => assert.ok(Math.abs(time - shown[0][i]) <= 60, `chart-1 shows ${shown[1]}, chart-0 ${shown[0]}`));
  await p.send({ action: 'set_sync', data: { enabled: false } });
});
