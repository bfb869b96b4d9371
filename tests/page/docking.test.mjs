// Docking: no panel, card or notification lies over a chart's price axis, time axis or legend, in
// every layout and window size, with and without positions; the panels take their room from the grid.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage, CHART_IDS } from './chart-page.mjs';
import { T0 } from '../shared/bars.mjs';

const h = sharedChartPage({ reset: false });
let p;

const bar = (i) => {
  const open = 150 + Math.sin(i / 5) * 4;
  return { time: T0 + i * 60, open, high: open + 2, low: open - 2, close: open + Math.cos(i) * 1.5, volume: 14_660_259 + i };
};
const BARS = Array.from({ length: 120 }, (_, i) => bar(i));
const POSITION = { id: 'p1', side: 'buy', qty: 1, entry: 150.5, price: 151.25, tp: 160, sl: 140, pnl: 0.75 };
const LAYOUTS = ['single', '2x1', '1x2', '1p2', '2x2'];
const SIZES = [
  { width: 1400, height: 900 },
  { width: 1024, height: 700 },
];

before(async () => {
  p = await h.page();
  const perChart = CHART_IDS.flatMap((chartId, n) => [
    { action: 'create_candlestick_series', chartId, id: `c${n}`, name: `SYM${n}`, options: {} },
    { action: 'set_series_data', chartId, id: `c${n}`, data: BARS },
    { action: 'set_volume_data', chartId, id: `c${n}`, data: BARS },
    {
      action: 'create_line_series',
      chartId,
      id: `rsi${n}`,
      name: 'RSI',
      indicator: `rsi-${n}`,
      indicatorTypeName: 'RSI',
      options: { color: '#fff', priceScaleId: 'pane-rsi' },
    },
    { action: 'set_series_data', chartId, id: `rsi${n}`, data: BARS.map((b, i) => ({ time: b.time, value: 30 + (i % 40) })) },
  ]);
  await p.send(...perChart);
});

/** Rectangles of every shown chart's price axis, time axis and legend, and of every panel shown. */
function geometry() {
  return p.page.evaluate((ids) => {
    const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
    const keep = [];
    for (const id of ids) {
      const cell = document.getElementById(id.replace('chart-', 'chart-cell-'));
      const chart = window.__velmora.charts.get(id);
      if (!cell || cell.style.display === 'none') continue;
      const r = cell.getBoundingClientRect();
      const priceWidth = chart.priceScale('right').width();
      const timeHeight = chart.timeScale().height();
      keep.push({
        what: `${id} price axis`,
        ...box({ left: r.right - priceWidth, top: r.top, right: r.right, bottom: r.bottom }),
      });
      keep.push({
        what: `${id} time axis`,
        ...box({ left: r.left, top: r.bottom - timeHeight, right: r.right, bottom: r.bottom }),
      });
      keep.push({ what: `${id} legend`, ...box(cell.querySelector('.chart-legend').getBoundingClientRect()) });
      keep.push({ what: `${id} cell`, ...box(r), cell: true });
    }
    const covers = [];
    const shown = (el) => el && !el.classList.contains('hidden') && el.getBoundingClientRect().height > 0;
    for (const id of ['trade-panel', 'info-panel', 'positions-panel']) {
      const el = document.getElementById(id);
      if (shown(el)) covers.push({ what: id, ...box(el.getBoundingClientRect()) });
    }
    // A card is seen only where its stack does not clip it.
    const stack = document.getElementById('notification-container')?.getBoundingClientRect();
    for (const card of document.querySelectorAll('#notification-container .notification')) {
      const r = card.getBoundingClientRect();
      const seen = {
        left: Math.max(r.left, stack.left),
        top: Math.max(r.top, stack.top),
        right: Math.min(r.right, stack.right),
        bottom: Math.min(r.bottom, stack.bottom),
      };
      if (seen.right > seen.left && seen.bottom > seen.top) covers.push({ what: `notification "${card.textContent}"`, ...seen });
    }
    return { keep, covers, viewport: { width: innerWidth, height: innerHeight } };
  }, CHART_IDS);
}

const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

async function settle() {
  // The positions panel slides in over .3 s; the charts follow their cells within a frame or two.
  await p.page.waitForTimeout(450);
  await p.settle();
}

test('panels, cards and notifications never cover an axis or a legend, and the charts fit the window', async () => {
  for (const size of SIZES) {
    await p.page.setViewportSize(size);
    for (const withPositions of [false, true]) {
      for (const layout of LAYOUTS) {
        await p.send(
          { action: 'set_layout', layout },
          { action: 'set_trading_visibility', data: { visible: true } },
          { action: 'update_info_panel', data: { Trend: 'Bullish', Regime: 'Range bound' } },
          { action: 'update_positions', data: withPositions ? [POSITION] : [] },
          { action: 'show_notification', data: { message: 'Order filled: BUY 1 @ 151.25', type: 'success', duration: 60_000 } },
        );
        await p.page.evaluate(() => window.__velmora.showNotification('Connected to the feed', 'info', 60_000));
        await settle();
        const { keep, covers, viewport } = await geometry();
        const where = `${size.width}x${size.height} ${layout} ${withPositions ? 'with' : 'without'} positions`;
        assert.ok(covers.length >= 4, `${where}: panels and cards shown: ${covers.map((c) => c.what)}`);
        for (const k of keep) {
          assert.ok(
            k.left >= 0 && k.top >= 0 && k.right <= viewport.width + 0.5 && k.bottom <= viewport.height + 0.5,
            `${where}: ${k.what} inside the window`,
          );
          for (const c of covers) {
            if (k.cell && c.what.startsWith('notification')) continue; // cards sit inside a plot area
            assert.ok(!overlap(k, c), `${where}: ${c.what} ${JSON.stringify(c)} covers ${k.what} ${JSON.stringify(k)}`);
          }
        }
        // The positions panel gives its room back while it has nothing to list.
        const bottomDock = await p.page.evaluate(() => document.getElementById('positions-panel').getBoundingClientRect().height);
        assert.ok(withPositions ? bottomDock > 100 : bottomDock < 50, `${where}: positions panel ${bottomDock}px high`);
        await p.page.evaluate(() => document.getElementById('notification-container')?.replaceChildren());
      }
    }
  }
});

test('the panels take their room from the first frame: shown before any data, the grid has already shrunk', async () => {
  const fresh = await h.newPage();
  await fresh.page.setViewportSize({ width: 1024, height: 700 });
  await fresh.send({ action: 'set_trading_visibility', data: { visible: true } });
  await fresh.page.waitForTimeout(450);
  const rects = await fresh.page.evaluate(() =>
    ['chart-container', 'trade-panel', 'positions-panel'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }),
  );
  const [grid, trade, positions] = rects;
  assert.ok(grid.right <= trade.left, `grid ${JSON.stringify(grid)} beside the execution card ${JSON.stringify(trade)}`);
  assert.ok(grid.bottom <= positions.top, `grid ${JSON.stringify(grid)} above the positions panel ${JSON.stringify(positions)}`);
  await fresh.close();
});

test('a card dragged out floats and gives its room back; dropped at the left edge the column docks on the left', async () => {
  await p.page.setViewportSize({ width: 1400, height: 900 });
  await p.send(
    { action: 'set_layout', layout: 'single' },
    { action: 'set_trading_visibility', data: { visible: true } },
    { action: 'set_info_panel_visibility', data: { visible: false } },
  );
  const gridRight = () => p.page.evaluate(() => document.getElementById('chart-container').getBoundingClientRect().right);
  assert.ok((await gridRight()) < 1400 - 200);
  const drag = async (toX, toY) => {
    const header = await p.page.locator('.trade-header').boundingBox();
    await p.page.mouse.move(header.x + 20, header.y + header.height / 2);
    await p.page.mouse.down();
    await p.page.mouse.move(toX - 10, toY);
    await p.page.mouse.move(toX, toY);
    await p.page.mouse.up();
    await p.settle();
  };
  await drag(700, 400);
  assert.equal(await gridRight(), 1400, 'the floating card takes no room');
  // Double click docks it again where it was.
  await p.page.dblclick('.trade-header');
  await p.settle();
  assert.ok((await gridRight()) < 1400 - 200);
  await drag(5, 400);
  const state = await p.page.evaluate(() => ({
    grid: document.getElementById('chart-container').getBoundingClientRect().left,
    card: document.getElementById('trade-panel').getBoundingClientRect().right,
    left: document.body.classList.contains('dock-left'),
  }));
  assert.equal(state.left, true);
  assert.ok(state.card <= state.grid, JSON.stringify(state));
  // Folding the card keeps it in its column.
  await p.page.click('#trade-panel .card-toggle');
  assert.equal(await p.page.evaluate(() => document.getElementById('trade-panel').classList.contains('collapsed')), true);
  await drag(1395, 400);
  assert.equal(await p.page.evaluate(() => document.body.classList.contains('dock-left')), false);
});
