// The overlay layer the three managers share: containers in each cell, one layout pass per manager
// per frame, re-layout on scrolling, zooming and new data, the left price scale.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { bar, bars, chartWithBars, coords, geometry, near } from './overlay-fixture.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await chartWithBars(p);
});

/** One tool of each manager between bars 10 and 30. */
const TOOLS = [
  {
    action: 'create_box',
    id: 'b',
    data: { start_time: bar(10), end_time: bar(30), top_price: 110, bottom_price: 100, color: '#2962ff' },
  },
  {
    action: 'create_position',
    id: 'p',
    data: { start_time: bar(10), end_time: bar(30), entry_price: 105, tp_price: 110, sl_price: 100, type: 'long' },
  },
  {
    action: 'create_line_tool',
    id: 'l',
    data: { type: 'trendline', start_time: bar(10), start_price: 100, end_time: bar(30), end_price: 110 },
  },
];
const REMOVE_ALL = [{ action: 'remove_all_boxes' }, { action: 'remove_all_positions' }, { action: 'remove_all_line_tools' }];

/** Asserts that each tool sits where the chart's coordinates of bars 10 and 30 put it now. */
async function assertPlaced(label, seriesId = 'main') {
  const { x, y } = await coords(p, { times: [bar(10), bar(30)], prices: [100, 105, 110], seriesId });
  const box = await geometry(p, 'box-b');
  near(assert, box.left, x[0], `${label}: box left`);
  near(assert, box.right, x[1], `${label}: box right`);
  near(assert, box.top, y[2], `${label}: box top`);
  near(assert, box.bottom, y[0], `${label}: box bottom`);
  const entry = await p.page.evaluate(() => {
    const el = document.querySelector('#pos-p .position-entry');
    const r = el.getBoundingClientRect();
    const c = document.querySelector('#chart-cell-0 .position-layer').getBoundingClientRect();
    const plotHeight = window.__velmora.charts.get('chart-0').panes()[0].getHeight();
    return { left: r.left - c.left, top: r.top - c.top, shown: getComputedStyle(el).display !== 'none', plotHeight };
  });
  if (y[1] >= 0 && y[1] <= entry.plotHeight) {
    assert.ok(entry.shown, `${label}: entry line shown`);
    near(assert, entry.left, x[0], `${label}: entry line left`);
    near(assert, entry.top, y[1], `${label}: entry line top`);
  } else {
    // An entry price off the plot draws no entry line over the axes.
    assert.equal(entry.shown, false, `${label}: entry line hidden off the plot`);
  }
  const line = await p.page.evaluate(() => {
    const l = document.querySelector('#line-l line');
    return { x1: Number(l.getAttribute('x1')), y1: Number(l.getAttribute('y1')), x2: Number(l.getAttribute('x2')) };
  });
  near(assert, line.x1, x[0], `${label}: line x1`, 0.01);
  near(assert, line.y1, y[0], `${label}: line y1`, 0.01);
  near(assert, line.x2, x[1], `${label}: line x2`, 0.01);
}

test('each cell holds the three containers in their places, over the chart and letting the mouse through', async () => {
  const layers = await p.page.evaluate(() =>
    [...document.querySelectorAll('.chart-cell')].map((cell) => {
      const kids = [...cell.children];
      const layer = (cls) => {
        const el = cell.querySelector(`:scope > .${cls}`);
        const cs = getComputedStyle(el);
        return {
          index: kids.indexOf(el),
          tag: el.tagName.toLowerCase(),
          zIndex: cs.zIndex,
          pointerEvents: cs.pointerEvents,
          position: cs.position,
          top: cs.top,
          left: cs.left,
        };
      };
      return { count: kids.length, line: layer('line-tool-layer'), position: layer('position-layer'), box: layer('box-layer') };
    }),
  );
  assert.equal(layers.length, 4);
  for (const cell of layers) {
    assert.deepEqual([cell.line.index, cell.position.index, cell.box.index], [0, 1, cell.count - 1]);
    assert.deepEqual([cell.line.tag, cell.position.tag, cell.box.tag], ['svg', 'div', 'div']);
    assert.deepEqual([cell.line.zIndex, cell.position.zIndex, cell.box.zIndex], ['102', '101', '9999']);
    for (const l of [cell.line, cell.position, cell.box]) {
      assert.deepEqual([l.pointerEvents, l.position, l.top, l.left], ['none', 'absolute', '0px', '0px']);
    }
  }
});

test('a burst of crosshair moves costs one layout pass per manager in one frame', async () => {
  await p.send(...TOOLS.map((t) => ({ ...t, chartId: 'chart-0' })));
  // Record the frame of every per-tool layout call.
  await p.page.evaluate(() => {
    window.__layouts = [];
    for (const [name, method] of [
      ['BoxManager', 'updateBoxPosition'],
      ['PositionToolManager', 'updatePosition'],
      ['LineToolManager', 'updateTool'],
    ]) {
      const manager = window.__velmora[name];
      const original = manager[method];
      manager[method] = function (...args) {
        window.__layouts.push({ name, frame: document.timeline.currentTime });
        return original.apply(this, args);
      };
    }
  });
  const during = await p.page.evaluate(() => {
    const chart = window.__velmora.charts.get('chart-0');
    const series = window.__velmora.seriesMap.get('main');
    const start = window.__layouts.length;
    for (let i = 0; i < 40; i += 1) chart.setCrosshairPosition(100 + i / 4, 1_700_000_040 + (i % 50) * 60, series);
    for (let i = 0; i < 10; i += 1) document.getElementById('chart-cell-0').dispatchEvent(new WheelEvent('wheel'));
    return window.__layouts.length - start;
  });
  assert.equal(during, 0, 'events only mark the chart dirty');
  await p.settle();
  const calls = await p.page.evaluate(() => window.__layouts);
  const frames = new Set(calls.map((c) => c.frame));
  assert.equal(frames.size, 1, 'all layout work ran in one frame');
  assert.deepEqual(calls.map((c) => c.name).sort(), ['BoxManager', 'LineToolManager', 'PositionToolManager']);
});

test('the tools follow scrolling and zooming', async () => {
  await assertPlaced('at rest');
  const cell = await p.page.evaluate(() => {
    const r = document.getElementById('chart-cell-0').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  // Drag the chart to the right by 150 px.
  await p.page.mouse.move(cell.x, cell.y);
  await p.page.mouse.down();
  for (let i = 1; i <= 10; i += 1) await p.page.mouse.move(cell.x + 15 * i, cell.y);
  await p.page.mouse.up();
  await p.settle();
  await assertPlaced('after dragging');
  // Zoom in with the wheel.
  await p.page.mouse.wheel(0, -300);
  await p.settle();
  await assertPlaced('after zooming');
  await p.send({ action: 'fit_content', chartId: 'chart-0' });
  await assertPlaced('after fitting');
});

test('new data re-lays out every chart, even when another chart was marked dirty in the same frame', async () => {
  // The pointer leaves the chart, whose crosshair would otherwise mark it dirty on new data.
  await p.page.mouse.move(1, 1);
  await p.send({ action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars() });
  // Queue new prices for chart-0, then mark chart-1 dirty before the queue's frame runs.
  await p.page.evaluate((data) => {
    window.__harness.emit('command', JSON.stringify({ action: 'set_series_data', chartId: 'chart-0', id: 'main', data }));
    document.getElementById('chart-cell-1').dispatchEvent(new WheelEvent('wheel'));
  }, bars(30));
  await p.settle();
  await assertPlaced('after new data');
});

test('a visible left price scale shifts the overlays with the pane', async () => {
  await p.page.evaluate(() => window.__velmora.charts.get('chart-0').applyOptions({ leftPriceScale: { visible: true } }));
  await p.settle();
  assert.ok((await p.page.evaluate(() => window.__velmora.charts.get('chart-0').priceScale('left').width())) > 0);
  await assertPlaced('with a left price scale');
  await p.page.evaluate(() => window.__velmora.charts.get('chart-0').applyOptions({ leftPriceScale: { visible: false } }));
  await p.settle();
  await assertPlaced('without it again');
});

test('when the last series goes the tools stay where they were; a new series places them again', async () => {
  const before = await geometry(p, 'box-b');
  await p.send({ action: 'remove_series', chartId: 'chart-0', id: 'main' });
  await p.page.evaluate(() => document.getElementById('chart-cell-0').dispatchEvent(new WheelEvent('wheel')));
  await p.settle();
  assert.deepEqual(await geometry(p, 'box-b'), before);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.getElementById('pos-p')).display), 'block');
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#line-l line').length), 1);

  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'fresh' },
    { action: 'set_series_data', chartId: 'chart-0', id: 'fresh', data: bars(-20) },
  );
  await assertPlaced('on the new series', 'fresh');
  await p.send(...REMOVE_ALL);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('.overlay-layer > *').length), 0);
});
