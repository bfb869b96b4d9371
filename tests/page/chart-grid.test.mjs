// The chart grid: the four charts built at start-up, their cells, the layouts and resizing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0, points } from '../shared/bars.mjs';

const ctx = sharedChartPage();
const errorsOf = () => ctx.errors();

/** Container class, shown cell ids, and the layout the page reports. */
const gridState = (p) =>
  p.page.evaluate(() => ({
    className: document.getElementById('chart-container').className,
    shown: [...document.querySelectorAll('.chart-cell')].filter((c) => c.style.display !== 'none').map((c) => c.id),
    currentLayout: window.__velmora.currentLayout,
  }));

const cellsUpTo = (n) => ['chart-cell-0', 'chart-cell-1', 'chart-cell-2', 'chart-cell-3'].slice(0, n);

test('start-up builds four charts with their cells, legend containers and tooltips, layout "single"', async () => {
  const { p } = ctx;
  const built = await p.page.evaluate(() => ({
    charts: [...window.__velmora.charts.keys()],
    cells: [...document.getElementById('chart-container').children].map((cell) => ({
      id: cell.id,
      className: cell.className,
      // The cell's own children; the overlay layers (boxes, position and line tools) sit around them.
      children: [...cell.children].filter((c) => !c.classList.contains('overlay-layer')).map((c) => c.className || c.tagName),
      legend: cell.querySelector('.chart-legend')?.id,
      legendContent: cell.querySelectorAll('.chart-legend > .legend-content').length,
    })),
    seriesSets: window.__velmora.chartSeriesMap.size,
    activeChartId: window.__velmora.activeChartId,
  }));
  assert.deepEqual(built.charts, ['chart-0', 'chart-1', 'chart-2', 'chart-3']);
  assert.equal(built.seriesSets, 0);
  assert.equal(built.activeChartId, undefined);
  built.cells.forEach((cell, n) => {
    assert.equal(cell.id, `chart-cell-${n}`);
    assert.equal(cell.className, 'chart-cell');
    assert.equal(cell.legend, `chart-${n}-legend`);
    assert.equal(cell.legendContent, 1);
    // Legend first, the library's element next, the floating tooltip after it.
    assert.equal(cell.children[0], 'chart-legend');
    assert.equal(cell.children.indexOf('floating-tooltip'), cell.children.length - 1);
    assert.ok(cell.children.length >= 3);
  });
  assert.deepEqual(await gridState(p), { className: 'layout-single', shown: cellsUpTo(1), currentLayout: 'single' });
});

test('every chart gets the page options', async () => {
  const { p } = ctx;
  const options = await p.page.evaluate(() =>
    [...window.__velmora.charts.values()].map((chart) => {
      const o = chart.options();
      const right = chart.priceScale('right').options();
      return {
        background: o.layout.background.color,
        textColor: o.layout.textColor,
        grid: [o.grid.vertLines.color, o.grid.horzLines.color],
        crosshair: [o.crosshair.mode, o.crosshair.horzLine.visible, o.crosshair.horzLine.labelVisible],
        right: [right.autoScale, right.scaleMargins.top, right.scaleMargins.bottom],
        leftVisible: chart.priceScale('left').options().visible,
        time: [o.timeScale.timeVisible, o.timeScale.secondsVisible, o.timeScale.barSpacing],
        formatters: [typeof o.localization.timeFormatter, typeof o.timeScale.tickMarkFormatter],
      };
    }),
  );
  for (const o of options) {
    assert.deepEqual(o, {
      background: 'transparent',
      textColor: '#d1d4dc',
      grid: ['#161619', '#161619'],
      crosshair: [0, true, true],
      right: [true, 0.05, 0.05],
      leftVisible: false,
      time: [true, false, 10],
      formatters: ['function', 'function'],
    });
  }
});

test('layout names in every spelling give the same layout and cell count', async () => {
  const { p } = ctx;
  const cases = [
    ['single', 'single', 1],
    ['2x1', '2x1', 2],
    ['1x2', '1x2', 2],
    ['1p2', '1p2', 3],
    ['2x2', '2x2', 4],
    ['  2X2 ', '2x2', 4],
    ['"2x2"', '2x2', 4],
    ["'2x2'", '2x2', 4],
    ["  '1P2'  ", '1p2', 3],
    ['double', 'double', 2],
    ['2', '2', 2],
    ['3', '3', 3],
    ['4', '4', 4],
    ['1p3', '1p3', 4],
    ['whatever', '1p3', 4], // no layout: refused, the one shown stays
  ];
  for (const [name, normal, count] of cases) {
    await p.send({ action: 'set_layout', layout: name });
    assert.deepEqual(
      await gridState(p),
      { className: `layout-${normal}`, shown: cellsUpTo(count), currentLayout: normal },
      `layout ${JSON.stringify(name)}`,
    );
  }
  // `data.type` when `layout` is absent or empty; "single" when neither is given.
  for (const [command, normal] of [
    [{ action: 'set_layout', data: { type: '1x2' } }, '1x2'],
    [{ action: 'set_layout', layout: '', data: { type: '2x1' } }, '2x1'],
    [{ action: 'set_layout' }, 'single'],
  ]) {
    await p.send(command);
    assert.equal((await gridState(p)).currentLayout, normal);
  }
  assert.deepEqual(errorsOf(), []);
});

test('the named layouts arrange the cells as rows and columns', async () => {
  const { p } = ctx;
  const boxes = async (layout) => {
    await p.send({ action: 'set_layout', layout });
    return p.page.evaluate(() =>
      [...document.querySelectorAll('.chart-cell')]
        .filter((c) => c.style.display !== 'none')
        .map((c) => {
          const r = c.getBoundingClientRect();
          return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
        }),
    );
  };
  const [a, b] = await boxes('2x1');
  assert.equal(a.y, b.y);
  assert.ok(b.x > a.x + a.w - 1, 'side by side');
  const [c, d] = await boxes('1x2');
  assert.equal(c.x, d.x);
  assert.ok(d.y > c.y + c.h - 1, 'one above the other');
  const [top, left, right] = await boxes('1p2');
  assert.ok(top.w > left.w * 1.9, 'the first cell spans both columns');
  assert.equal(left.y, right.y);
  assert.ok(left.y > top.y);
  const four = await boxes('2x2');
  assert.equal(four[0].y, four[1].y);
  assert.equal(four[2].y, four[3].y);
  assert.ok(four[2].y > four[0].y);
  assert.equal(b.x - (a.x + a.w), 4, 'cells are 4 px apart');
});

test('hidden charts keep their series and take commands; shown again they are sized to their cells', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'set_layout', layout: '2x2' },
    { action: 'create_line_series', chartId: 'chart-3', id: 'hidden-line', options: { color: '#ff0000' } },
    { action: 'set_layout', layout: 'single' },
    {
      action: 'set_series_data',
      chartId: 'chart-3',
      id: 'hidden-line',
      data: [1, 2, 3].map((n) => ({ time: T0 + n * 60, value: n })),
    },
    { action: 'update_series_data', chartId: 'chart-3', id: 'hidden-line', data: { time: 1700000240, value: 4 } },
  );
  await p.page.setViewportSize({ width: 1100, height: 700 });
  await p.send({ action: 'set_layout', layout: '2x2' });
  const state = await p.page.evaluate(() => {
    const cell = document.getElementById('chart-cell-3');
    const chart = window.__velmora.charts.get('chart-3');
    return {
      values: window.__velmora.seriesMap
        .get('hidden-line')
        .data()
        .map((d) => d.value),
      size: [chart.options().width, chart.options().height],
      cell: [cell.clientWidth, cell.clientHeight],
    };
  });
  assert.deepEqual(state.values, [1, 2, 3, 4]);
  assert.deepEqual(state.size, state.cell);
});

test('the window and the cells resize the shown charts; a hidden chart keeps its size', async () => {
  const { p } = ctx;
  await p.send({ action: 'set_layout', layout: '2x1' });
  const before = await p.page.evaluate(() => window.__velmora.charts.get('chart-2').options().width);
  await p.page.setViewportSize({ width: 900, height: 600 });
  await p.page.waitForFunction(() => {
    const cell = document.getElementById('chart-cell-0');
    return Math.abs(window.__velmora.charts.get('chart-0').options().width - cell.clientWidth) < 1;
  });
  const sizes = await p.page.evaluate(() =>
    ['0', '1'].map((n) => {
      const cell = document.getElementById(`chart-cell-${n}`);
      const chart = window.__velmora.charts.get(`chart-${n}`);
      return [chart.options().width - cell.clientWidth, chart.options().height - cell.clientHeight];
    }),
  );
  // The observer reports fractional sizes; the cell's client size is rounded.
  for (const diff of sizes.flat()) assert.ok(Math.abs(diff) < 1, `chart matches its cell (${sizes})`);
  assert.equal(await p.page.evaluate(() => window.__velmora.charts.get('chart-2').options().width), before);
});

test('the cell the pointer entered last is the active one', async () => {
  const { p } = ctx;
  await p.send({ action: 'set_layout', layout: '2x1' });
  for (const n of [1, 0]) {
    const box = await p.page.evaluate((i) => {
      const r = document.getElementById(`chart-cell-${i}`).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }, n);
    await p.page.mouse.move(box.x, box.y);
    const state = await p.page.evaluate(() => ({
      active: [...document.querySelectorAll('.chart-cell.active')].map((c) => c.id),
      activeChartId: window.__velmora.activeChartId,
    }));
    assert.deepEqual(state, { active: [`chart-cell-${n}`], activeChartId: `chart-${n}` });
  }
});

test('a layout entry of the View menu applies its layout, marks itself and closes the menu; set_layout leaves the marks', async () => {
  const { p } = ctx;
  const marks = () =>
    p.page.evaluate(() => ({
      active: [...document.querySelectorAll('#view-menu-dropdown [data-layout]')]
        .filter((e) => e.classList.contains('active'))
        .map((e) => e.dataset.layout),
      open: document.getElementById('view-menu-dropdown').classList.contains('visible'),
      trigger: document.getElementById('view-menu-trigger').classList.contains('active'),
    }));
  const entries = await p.page.evaluate(() =>
    [...document.querySelectorAll('#view-menu-dropdown [data-layout]')].map((e) => e.dataset.layout),
  );
  assert.deepEqual(entries, ['single', '2x1', '1x2', '1p2', '2x2'], 'the view menu lists the five layouts');
  for (const layout of ['1p2', '2x1']) {
    await p.page.evaluate((name) => {
      document.getElementById('view-menu-dropdown').classList.add('visible');
      document.getElementById('view-menu-trigger').classList.add('active');
      document.querySelector(`#view-menu-dropdown [data-layout="${name}"]`).click();
    }, layout);
    assert.deepEqual(await marks(), { active: [layout], open: false, trigger: false });
    assert.equal((await gridState(p)).className, `layout-${layout}`);
  }
  await p.send({ action: 'set_layout', layout: '2x2' });
  assert.deepEqual((await marks()).active, ['2x1']);
  // The markup carries no inline handlers; its entries get listeners from the page's modules.
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('[onclick]').length), 0);
});

test('scrollToRealTime scrolls every chart, hidden ones included, to its latest bar', async () => {
  const { p } = ctx;
  const bars = points(400);
  const commands = [];
  for (const chartId of ['chart-0', 'chart-3']) {
    commands.push(
      { action: 'create_line_series', chartId, id: `rt-${chartId}`, options: {} },
      { action: 'set_series_data', chartId, id: `rt-${chartId}`, data: bars },
      { action: 'set_visible_range', chartId, data: { from: bars[10].time, to: bars[60].time } },
    );
  }
  await p.send(...commands);
  const before = await p.page.evaluate(() =>
    ['chart-0', 'chart-3'].map((id) => window.__velmora.charts.get(id).timeScale().getVisibleLogicalRange().to),
  );
  for (const to of before) assert.ok(to < 100, `scrolled back first (to=${to})`);
  await p.page.evaluate(() => window.__velmora.scrollToRealTime());
  // The library scrolls with a short animation; every chart's right edge moves towards its last bar.
  await p.page.waitForFunction(
    (starts) =>
      ['chart-0', 'chart-3'].every(
        (id, i) => window.__velmora.charts.get(id).timeScale().getVisibleLogicalRange().to > starts[i] + 50,
      ),
    before,
  );
});
