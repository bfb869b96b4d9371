// Cross-chart synchronisation: the range mirror by logical range, the crosshair mirror by time, hidden
// charts skipped, switching off, and registering twice.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 } from '../shared/bars.mjs';

// One page for the whole file, its tests in order: coupling off, on, off again, on twice, and
// targets without data. All four charts hold the same 200 points; the layout is "2x1".
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await fourCharts(p);
});

const points = (n) => Array.from({ length: n }, (_, i) => ({ time: T0 + i * 60, value: 100 + Math.sin(i) }));

async function fourCharts(p) {
  const commands = [{ action: 'set_layout', layout: '2x1' }];
  for (const n of [0, 1, 2, 3]) {
    commands.push(
      { action: 'create_line_series', chartId: `chart-${n}`, id: `s${n}`, name: `s${n}`, options: { color: '#fff' } },
      { action: 'set_series_data', chartId: `chart-${n}`, id: `s${n}`, data: points(200) },
    );
  }
  // Chart 1 draws its vertical crosshair line in magenta, to be found on its canvases.
  commands.push({
    action: 'configure_chart',
    chartId: 'chart-1',
    data: { crosshair: { vertLine: { color: '#ff00ff', style: 0, width: 3 } } },
  });
  await p.send(...commands);
  // Record what the manager asks of each chart: crosshair placements and clears.
  await p.page.evaluate(() => {
    window.__calls = [];
    // The source's own events: the library may report one pointer move more than once.
    window.__sourceMoves = 0;
    window.__sourceRanges = 0;
    const source = window.__velmora.charts.get('chart-0');
    source.subscribeCrosshairMove((param) => {
      if (param.time !== undefined && param.point) window.__sourceMoves += 1;
    });
    source.timeScale().subscribeVisibleLogicalRangeChange(() => {
      window.__sourceRanges += 1;
    });
    for (const [id, chart] of window.__velmora.charts) {
      const set = chart.setCrosshairPosition.bind(chart);
      const clear = chart.clearCrosshairPosition.bind(chart);
      chart.setCrosshairPosition = (price, time, series) => {
        window.__calls.push({
          id,
          op: 'set',
          price: String(price),
          time,
          reference: series === window.__velmora.getSeriesForChart(id),
        });
        return set(price, time, series);
      };
      chart.clearCrosshairPosition = () => {
        window.__calls.push({ id, op: 'clear' });
        return clear();
      };
    }
  });
}

const calls = async (p) => p.page.evaluate(() => window.__calls.splice(0));
const sourceMoves = (p) => p.page.evaluate(() => window.__sourceMoves);
const sourceRanges = (p) => p.page.evaluate(() => window.__sourceRanges);

/** Magenta pixels drawn on chart 1's canvases: its vertical crosshair line. */
const magentaOnChart1 = (p) =>
  p.page.evaluate(() => {
    let count = 0;
    for (const canvas of window.__velmora.charts.get('chart-1').chartElement().querySelectorAll('canvas')) {
      if (canvas.width === 0 || canvas.height === 0) continue;
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      for (let i = 0; i < data.length; i += 4) if (data[i] > 230 && data[i + 1] < 40 && data[i + 2] > 230) count++;
    }
    return count;
  });

const ranges = (p) =>
  p.page.evaluate(() =>
    Array.from(window.__velmora.charts.values()).map((c) => {
      const r = c.timeScale().getVisibleLogicalRange();
      // "+ 0": a start a hair below zero rounds to -0, which deepEqual tells from 0.
      return r && [Math.round(r.from * 100) / 100 + 0, Math.round(r.to * 100) / 100 + 0];
    }),
  );

/** Waits `n` animation frames. */
const frames = (p, n) =>
  p.page.evaluate(
    (count) =>
      new Promise((done) => {
        const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
    n,
  );

// The library reports the source's new range in its next frame, the mirror follows in the frame after
// (once per frame), and the target applies it in its own next frame.
async function zoomChart0(p, from, to) {
  await p.page.evaluate(
    ([f, t]) => window.__velmora.charts.get('chart-0').timeScale().setVisibleLogicalRange({ from: f, to: t }),
    [from, to],
  );
  await p.settle();
  await frames(p, 3);
}

/** Moves the real pointer over chart 0 at bar `index`; returns the time of that bar. */
async function hoverChart0(p, index) {
  const { x, y, time } = await p.page.evaluate((i) => {
    const chart = window.__velmora.charts.get('chart-0');
    const rect = chart.chartElement().getBoundingClientRect();
    const time = window.__velmora.seriesMap.get('s0').dataByIndex(i).time;
    return { x: rect.left + chart.timeScale().timeToCoordinate(time), y: rect.top + rect.height * 0.6, time };
  }, index);
  await p.page.mouse.move(x, y);
  await p.settle();
  return time;
}

test('with coupling off nothing is mirrored', async () => {
  const before = await ranges(p);
  await zoomChart0(p, 50, 80);
  const after = await ranges(p);
  assert.deepEqual(after[0], [50, 80]);
  assert.deepEqual(after.slice(1), before.slice(1));
  await hoverChart0(p, 60);
  assert.deepEqual(await calls(p), []);
});

test('coupling on in "2x1" mirrors range and crosshair to chart 1 only', async () => {
  const before = await ranges(p);
  await p.send({ action: 'set_sync', data: { enabled: true } });
  await zoomChart0(p, 40.5, 90.5);
  const after = await ranges(p);
  assert.deepEqual(after.slice(0, 2), [
    [40.5, 90.5],
    [40.5, 90.5],
  ]);
  assert.deepEqual(after.slice(2), before.slice(2));

  await calls(p);
  const moves = await sourceMoves(p);
  const time = await hoverChart0(p, 60);
  const mirrored = await calls(p);
  assert.ok(mirrored.length > 0);
  assert.deepEqual(
    mirrored,
    Array((await sourceMoves(p)) - moves).fill({ id: 'chart-1', op: 'set', price: 'NaN', time, reference: true }),
  );
  assert.ok((await magentaOnChart1(p)) > 100);
  // Leaving the chart clears the mirrored crosshair, from the screen too.
  await p.page.mouse.move(5, 5);
  await p.settle();
  assert.deepEqual(await calls(p), [{ id: 'chart-1', op: 'clear' }]);
  assert.equal(await magentaOnChart1(p), 0);

  // Shown again, a hidden chart is a target at the next change.
  await p.send({ action: 'set_layout', layout: '2x2' });
  await zoomChart0(p, 10, 30);
  assert.deepEqual(await ranges(p), [
    [10, 30],
    [10, 30],
    [10, 30],
    [10, 30],
  ]);
  await p.send({ action: 'set_layout', layout: '2x1' });
});

test('set_sync off clears every crosshair and stops mirroring', async () => {
  await p.send({ action: 'set_sync', data: { enabled: true } });
  await hoverChart0(p, 20);
  await calls(p);
  assert.ok((await magentaOnChart1(p)) > 100);
  await p.send({ action: 'set_sync', data: { enabled: false } });
  assert.equal(await magentaOnChart1(p), 0);
  assert.deepEqual((await calls(p)).map((c) => `${c.op} ${c.id}`).sort(), [
    'clear chart-0',
    'clear chart-1',
    'clear chart-2',
    'clear chart-3',
  ]);
  assert.equal(await p.page.evaluate(() => window.__velmora.SyncManager._rafId), null);
  await hoverChart0(p, 25);
  assert.deepEqual(await calls(p), []);
});

test('set_sync on twice registers nothing twice: each change reaches a target once', async () => {
  await p.send({ action: 'set_sync', data: { enabled: true } }, { action: 'set_sync', data: { enabled: true } });
  assert.equal(await p.page.evaluate(() => window.__velmora.SyncManager.charts.length), 4);
  await p.page.evaluate(() => {
    const scale = window.__velmora.charts.get('chart-1').timeScale();
    const set = scale.setVisibleLogicalRange.bind(scale);
    window.__rangeCalls = 0;
    scale.setVisibleLogicalRange = (range) => {
      window.__rangeCalls += 1;
      return set(range);
    };
  });
  const ranges0 = await sourceRanges(p);
  await zoomChart0(p, 20, 60);
  assert.equal(await p.page.evaluate(() => window.__rangeCalls), (await sourceRanges(p)) - ranges0);
  await calls(p);
  const moves = await sourceMoves(p);
  await hoverChart0(p, 30);
  const toChart1 = (await calls(p)).filter((c) => c.id === 'chart-1').length;
  assert.ok(toChart1 > 0);
  assert.equal(toChart1, (await sourceMoves(p)) - moves);
});

test('targets without series, or whose series has no data yet, are left unchanged without errors', async () => {
  await p.send(
    { action: 'clear_all_series', chartId: 'chart-1' },
    { action: 'create_line_series', chartId: 'chart-1', id: 'empty', name: 'e', options: { color: '#fff' } },
    { action: 'set_sync', data: { enabled: true } },
  );
  await hoverChart0(p, 40);
  await hoverChart0(p, 41);
  await p.settle();
  assert.deepEqual(p.pageErrors, []);
  assert.deepEqual(p.emitted('js_error'), []);

  // Without any series chart 1 gets no crosshair at all.
  await p.send({ action: 'remove_series', chartId: 'chart-1', id: 'empty' });
  await calls(p);
  await hoverChart0(p, 50);
  assert.deepEqual(await calls(p), []);
});

test('ranges are mirrored by time onto unequal histories; a span beyond a target’s bars never blanks it', async () => {
  const from = (start, step, n) => Array.from({ length: n }, (_, i) => ({ time: start + i * step, value: 100 + Math.sin(i) }));
  await p.send(
    { action: 'set_layout', layout: '2x2' },
    { action: 'clear_all_series', chartId: 'chart-1' },
    { action: 'clear_all_series', chartId: 'chart-2' },
    { action: 'clear_all_series', chartId: 'chart-3' },
    // Chart 1 starts 50 bars later, chart 2 has bars twice as wide, chart 3 ends before chart 0 starts.
    { action: 'create_line_series', chartId: 'chart-1', id: 'late', options: {} },
    { action: 'set_series_data', chartId: 'chart-1', id: 'late', data: from(T0 + 50 * 60, 60, 100) },
    { action: 'create_line_series', chartId: 'chart-2', id: 'wide', options: {} },
    { action: 'set_series_data', chartId: 'chart-2', id: 'wide', data: from(T0, 120, 150) },
    { action: 'create_line_series', chartId: 'chart-3', id: 'old', options: {} },
    { action: 'set_series_data', chartId: 'chart-3', id: 'old', data: from(T0 - 100 * 60, 60, 30) },
  );
  // Let the fitted charts report their new ranges before coupling starts.
  await frames(p, 3);
  await p.send({ action: 'set_sync', data: { enabled: true } });
  const cases = [
    // chart-0's bars 60..100 are T0+1h..T0+1h40.
    [
      [60, 100],
      [
        [60, 100],
        [10, 50],
        [30, 50],
        [-11, 29],
      ],
    ],
    [
      [60.5, 99.5],
      [
        [60.5, 99.5],
        [10.5, 49.5],
        [30.25, 49.75],
        [-10, 29],
      ],
    ],
    // Before chart 1's first bar: chart 1 keeps the width at its first bar.
    [
      [0, 30],
      [
        [0, 30],
        [0, 30],
        [0, 15],
        [-1, 29],
      ],
    ],
  ];
  for (const [range, expected] of cases) {
    await zoomChart0(p, ...range);
    await p.settle();
    assert.deepEqual(await ranges(p), expected, JSON.stringify(range));
  }
  // Every target still shows bars.
  const drawn = await p.page.evaluate(() =>
    ['chart-1', 'chart-2', 'chart-3'].map((id) => window.__velmora.charts.get(id).timeScale().getVisibleRange() !== null),
  );
  assert.deepEqual(drawn, [true, true, true]);
  assert.deepEqual(p.pageErrors, []);
});
