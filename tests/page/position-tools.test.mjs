// Position tools: figures of the statistics box, zone geometry against the chart's coordinates,
// visibility, first creation wins, refused commands.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { bar, bars, chartWithBars, coords, geometry, near, warningsWith } from './overlay-fixture.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await chartWithBars(p);
});

const create = (id, data, chartId = 'chart-0') => ({ action: 'create_position', chartId, id, data });

/** The statistics box as text: header words and the label/value pairs, and the side's colour. */
function stats(id) {
  return p.page.evaluate((id) => {
    const box = document.querySelector(`#pos-${id} .position-stats`);
    const [header, prices, results] = box.children;
    const side = header.children[0];
    const pairs = (grid) => {
      const cells = [...grid.children].map((c) => c.textContent);
      const out = {};
      for (let i = 0; i < cells.length; i += 2) out[cells[i]] = cells[i + 1];
      return out;
    };
    return {
      side: side.textContent,
      sideColor: getComputedStyle(side).color,
      qty: header.children[1].textContent,
      ...pairs(prices),
      ...pairs(results),
    };
  }, id);
}

const GREEN = 'rgb(76, 175, 80)';
const RED = 'rgb(244, 67, 54)';
const base = { start_time: bar(10), end_time: bar(20) };

test('the statistics box shows side, quantity, prices and the ratio, reward and risk', async () => {
  const cases = [
    {
      id: 'fig-long',
      data: { ...base, type: 'long', entry_price: 100, tp_price: 110, sl_price: 95, quantity: 2 },
      expect: {
        side: 'LONG',
        sideColor: GREEN,
        qty: 'Qty: 2',
        'Entry:': '100.00',
        'TP:': '110.00',
        'SL:': '95.00',
        'Ratio:': '2.00',
        'Reward:': '$20.00',
        'Risk:': '$10.00',
      },
    },
    {
      id: 'fig-stop-at-entry',
      data: { ...base, type: 'long', entry_price: 100, tp_price: 104, sl_price: 100 },
      expect: { 'Ratio:': '\u221e', 'Risk:': '$0.00', 'Reward:': '$4.00' },
    },
    {
      id: 'fig-short-wrong-side',
      data: { ...base, type: 'short', entry_price: 100, tp_price: 105, sl_price: 98, quantity: 1.5 },
      expect: { side: 'SHORT', sideColor: RED, qty: 'Qty: 1.5', 'Reward:': '$-7.50', 'Risk:': '$3.00', 'Ratio:': '2.50' },
    },
    {
      id: 'fig-capital-long',
      data: { ...base, type: 'Long', entry_price: 100, tp_price: 110, sl_price: 95 },
      expect: { side: 'SHORT', sideColor: RED, 'Reward:': '$-10.00' },
    },
    {
      id: 'fig-qty-zero',
      data: { ...base, type: 'long', entry_price: 100, tp_price: 103, sl_price: 99, quantity: 0 },
      expect: { qty: 'Qty: 1', 'Reward:': '$3.00', 'Risk:': '$1.00', 'Ratio:': '3.00' },
    },
  ];
  await p.send(...cases.map((c) => create(c.id, c.data)));
  for (const c of cases) {
    const shown = await stats(c.id);
    for (const [key, value] of Object.entries(c.expect)) assert.equal(shown[key], value, `${c.id} ${key}`);
  }
  // A stop-loss on the entry leaves a zone of no height (only its two border lines show).
  assert.equal((await geometry(p, 'pos-fig-stop-at-entry')).display, 'block');
  const lossHeight = await p.page.evaluate(() => document.querySelector('#pos-fig-stop-at-entry .position-zone-sl').style.height);
  assert.equal(lossHeight, '0px');
  await p.send({ action: 'remove_all_positions' });
});

/** Zones, entry line and statistics box of a position, relative to the overlay container. */
function parts(id) {
  return p.page.evaluate((id) => {
    const root = document.getElementById(`pos-${id}`);
    const c = root.parentElement.getBoundingClientRect();
    const rect = (sel) => {
      const r = root.querySelector(sel).getBoundingClientRect();
      return { left: r.left - c.left, right: r.right - c.left, top: r.top - c.top, bottom: r.bottom - c.top };
    };
    return {
      display: getComputedStyle(root).display,
      width: c.width,
      tp: rect('.position-zone-tp'),
      sl: rect('.position-zone-sl'),
      entry: rect('.position-entry'),
      stats: rect('.position-stats'),
    };
  }, id);
}

test('zones span the times and prices, the statistics box sits left of them, centred on the levels', async () => {
  const prices = { entry_price: 105, tp_price: 112, sl_price: 101 };
  const { x, y } = await coords(p, { times: [bar(10), bar(20)], prices: [105, 112, 101] });
  const [yEntry, yTp, ySl] = y;
  const cases = [
    { id: 'geo-forward', data: { start_time: bar(10), end_time: bar(20) }, left: x[0], right: x[1] },
    { id: 'geo-backward', data: { start_time: bar(20), end_time: bar(10) }, left: x[0], right: x[1] },
    { id: 'geo-open', data: { start_time: bar(10) }, left: x[0], right: 'W' },
    { id: 'geo-end-off-scale', data: { start_time: bar(10), end_time: bar(20) + 17 }, left: x[0], right: 'W' },
    { id: 'geo-before-range', data: { start_time: bar(0) - 3600, end_time: bar(20) }, left: 0, right: x[1] },
  ];
  await p.send(...cases.map((c) => create(c.id, { ...prices, type: 'long', ...c.data })));
  // An open end stops at the plot's right edge: the zones never cover the price axis or its labels.
  const plotRight = await p.page.evaluate(() => {
    const chart = window.__velmora.charts.get('chart-0');
    return chart.priceScale('left').width() + chart.timeScale().width();
  });
  for (const c of cases) {
    const g = await parts(c.id);
    assert.ok(plotRight < g.width - 20, `the price axis lies right of the plot (${plotRight} of ${g.width})`);
    const right = c.right === 'W' ? plotRight : c.right;
    assert.equal(g.display, 'block', c.id);
    near(assert, g.tp.left, c.left, `${c.id} tp left`);
    near(assert, g.tp.right, right, `${c.id} tp right`);
    near(assert, g.tp.top, Math.min(yTp, yEntry), `${c.id} tp top`);
    near(assert, g.tp.bottom, Math.max(yTp, yEntry), `${c.id} tp bottom`);
    near(assert, g.sl.left, c.left, `${c.id} sl left`);
    near(assert, g.sl.top, Math.min(ySl, yEntry), `${c.id} sl top`);
    near(assert, g.sl.bottom, Math.max(ySl, yEntry), `${c.id} sl bottom`);
    near(assert, g.entry.top, yEntry, `${c.id} entry top`);
    near(assert, g.entry.right, right, `${c.id} entry right`);
    near(assert, g.stats.right, c.left - 8, `${c.id} stats right edge`);
    near(assert, (g.stats.top + g.stats.bottom) / 2, (yTp + ySl) / 2, `${c.id} stats middle`, 0.6);
  }
  // Pinned to the left edge, the statistics box lies wholly outside the cell.
  assert.ok((await parts('geo-before-range')).stats.right < 0);
  await p.send({ action: 'remove_all_positions' });
});

test('levels beyond the pane are cut at its edges: the zones never cover the time axis', async () => {
  await p.send(create('far', { start_time: bar(10), entry_price: 105, tp_price: 1e6, sl_price: -1e6, type: 'long' }));
  const g = await parts('far');
  const paneHeight = await p.page.evaluate(() => window.__velmora.charts.get('chart-0').panes()[0].getHeight());
  assert.equal(g.display, 'block');
  near(assert, g.tp.top, 0, 'take-profit zone cut at the top');
  near(assert, g.sl.bottom, paneHeight, 'stop-loss zone cut at the pane bottom, above the time axis');
  await p.send({ action: 'remove_all_positions' });
});

test('a start inside the visible range that is not a bar time hides the tool', async () => {
  await p.send(
    create('off-bar', { start_time: bar(10) + 30, end_time: bar(20), entry_price: 105, tp_price: 110, sl_price: 100 }),
  );
  assert.equal((await geometry(p, 'pos-off-bar')).display, 'none');
  await p.send({ action: 'remove_position', id: 'off-bar' });
  assert.equal(await geometry(p, 'pos-off-bar'), null);
});

test('visible false hides the tool until an update shows it; update moves zones and figures together', async () => {
  const data = {
    start_time: bar(10),
    end_time: bar(20),
    entry_price: 105,
    tp_price: 110,
    sl_price: 100,
    type: 'long',
    visible: false,
  };
  await p.send(create('vis', data));
  assert.equal((await geometry(p, 'pos-vis')).display, 'none');

  await p.send({ action: 'update_position', id: 'vis', data: { visible: true, tp_price: 115 } });
  const { y } = await coords(p, { prices: [105, 115] });
  const g = await parts('vis');
  assert.equal(g.display, 'block');
  near(assert, g.tp.top, y[1], 'tp top follows the new take-profit');
  near(assert, g.tp.bottom, y[0], 'tp bottom stays on the entry');
  const shown = await stats('vis');
  assert.equal(shown['TP:'], '115.00');
  assert.equal(shown['Ratio:'], '2.00');
  assert.equal(shown['Reward:'], '$10.00');
  await p.send({ action: 'remove_all_positions' });
});

test('the first creation wins: a repeated create_position changes nothing', async () => {
  const data = { start_time: bar(10), end_time: bar(20), entry_price: 105, tp_price: 110, sl_price: 100, type: 'long' };
  await p.send(create('twice', data), create('twice', { ...data, tp_price: 120, type: 'short' }));
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('[id="pos-twice"]').length), 1);
  const shown = await stats('twice');
  assert.equal(shown.side, 'LONG');
  assert.equal(shown['TP:'], '110.00');
  await p.send({ action: 'remove_all_positions' });
});

test('a position without usable prices, times or data is refused with a warning', async () => {
  const good = { start_time: bar(10), entry_price: 105, tp_price: 110, sl_price: 100 };
  const cases = [
    { id: 'no-data', data: undefined, warning: 'no "data"' },
    { id: 'no-entry', data: { ...good, entry_price: undefined }, warning: '"entry_price"' },
    { id: 'text-tp', data: { ...good, tp_price: '110' }, warning: '"tp_price"' },
    { id: 'no-start', data: { ...good, start_time: undefined }, warning: '"start_time"' },
    { id: 'bad-end', data: { ...good, end_time: 'later' }, warning: '"end_time"' },
  ];
  await p.send(...cases.map((c) => create(c.id, c.data)));
  for (const c of cases) {
    assert.equal(await geometry(p, `pos-${c.id}`), null, c.id);
    assert.equal(warningsWith(p, `create_position "${c.id}"`).filter((m) => m.text.includes(c.warning)).length, 1, c.id);
  }
  assert.equal(await p.page.evaluate(() => window.__velmora.PositionToolManager._positions.size), 0);

  // An update that would break the figures is refused too and leaves the tool as it was.
  await p.send(create('kept', good), { action: 'update_position', id: 'kept', data: { sl_price: null } });
  assert.equal((await stats('kept'))['SL:'], '100.00');
  assert.equal(warningsWith(p, 'update_position "kept"').length, 1);
  await p.send({ action: 'remove_all_positions' });
});

test('a position on a chart without series stays hidden until the chart has data', async () => {
  const data = { start_time: bar(10), end_time: bar(20), entry_price: 105, tp_price: 110, sl_price: 100 };
  await p.send(create('later', data, 'chart-1'));
  assert.equal((await geometry(p, 'pos-later')).display, 'none');
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-1', id: 'second' },
    { action: 'set_series_data', chartId: 'chart-1', id: 'second', data: bars() },
  );
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.getElementById('pos-later')).display), 'block');
  await p.send({ action: 'remove_all_positions' });
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('[id^="pos-"]').length), 0);
});
