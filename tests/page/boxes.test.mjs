// Boxes: geometry against the chart's coordinates, border and fill updates, text, visibility,
// repeated ids and refused commands.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { bar, chartWithBars, coords, geometry, near, warningsWith } from './overlay-fixture.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await chartWithBars(p);
});

const create = (id, data) => ({ action: 'create_box', chartId: 'chart-0', id, data });
const update = (id, data) => ({ action: 'update_box', id, data });

function style(id) {
  return p.page.evaluate((id) => {
    const el = document.getElementById(`box-${id}`);
    const cs = getComputedStyle(el);
    return {
      display: cs.display,
      background: cs.backgroundColor,
      borderWidth: cs.borderTopWidth,
      borderStyle: cs.borderTopStyle,
      borderColor: cs.borderTopColor,
      color: cs.color,
      fontSize: cs.fontSize,
      whiteSpace: cs.whiteSpace,
      text: el.textContent,
    };
  }, id);
}

test('a box spans its two times and two prices, whatever their order and names', async () => {
  const { x, y } = await coords(p, { times: [bar(10), bar(25)], prices: [100, 110] });
  const expected = { left: x[0], right: x[1], top: y[1], bottom: y[0] };
  const cases = [
    { id: 'plain', data: { start_time: bar(10), end_time: bar(25), top_price: 110, bottom_price: 100 } },
    { id: 'swapped', data: { start_time: bar(25), end_time: bar(10), top_price: 100, bottom_price: 110 } },
    { id: 'other-names', data: { start_time: bar(10), end_time: bar(25), start_price: 100, end_price: 110 } },
  ];
  await p.send(...cases.map((c) => create(c.id, { color: 'rgba(0, 0, 255, 0.3)', ...c.data })));
  for (const c of cases) {
    const g = await geometry(p, `box-${c.id}`);
    for (const side of ['left', 'right', 'top', 'bottom']) near(assert, g[side], expected[side], `${c.id} ${side}`);
  }
  await p.send({ action: 'remove_all_boxes' });
});

test('edges off the time scale run out of the cell or hide the box', async () => {
  const { x, y } = await coords(p, { times: [bar(10)], prices: [100, 110] });
  const prices = { top_price: 110, bottom_price: 100, color: '#123456' };
  await p.send(
    create('open-end', { start_time: bar(10), ...prices }),
    create('before-range', { start_time: bar(0) - 3600, end_time: bar(10), ...prices }),
    create('off-bar-start', { start_time: bar(10) + 30, end_time: bar(20), ...prices }),
  );
  const open = await geometry(p, 'box-open-end');
  near(assert, open.left, x[0], 'open-end left');
  near(assert, open.right, open.containerWidth + 9999, 'open-end right');
  near(assert, open.top, y[1], 'open-end top');
  const before = await geometry(p, 'box-before-range');
  near(assert, before.left, -10000, 'before-range left');
  near(assert, before.right, x[0], 'before-range right');
  assert.equal((await geometry(p, 'box-off-bar-start')).display, 'none');
  await p.send({ action: 'remove_all_boxes' });
});

test('updates: colour alone keeps the border, width 0 removes it, text shows centred and clears', async () => {
  await p.send(
    create('styled', { start_time: bar(10), end_time: bar(30), top_price: 112, bottom_price: 98, color: 'rgb(0, 0, 255)' }),
  );
  let s = await style('styled');
  assert.equal(s.background, 'rgb(0, 0, 255)');
  assert.deepEqual([s.borderWidth, s.borderStyle, s.borderColor], ['1px', 'solid', 'rgb(0, 0, 255)']);
  assert.equal(s.display, 'block');

  await p.send(update('styled', { color: 'rgb(255, 0, 0)' }));
  s = await style('styled');
  assert.equal(s.background, 'rgb(255, 0, 0)');
  assert.equal(s.borderColor, 'rgb(0, 0, 255)', 'the border keeps the old fill colour');

  await p.send(update('styled', { border_width: 0 }));
  assert.equal((await style('styled')).borderWidth, '0px');

  await p.send(update('styled', { text: 'Demand <b>zone</b>' }));
  s = await style('styled');
  assert.equal(s.text, 'Demand <b>zone</b>', 'the text is plain text');
  assert.equal(await p.page.evaluate(() => document.querySelector('#box-styled b')), null);
  assert.deepEqual([s.display, s.color, s.fontSize, s.whiteSpace], ['flex', 'rgb(255, 255, 255)', '12px', 'nowrap']);
  const centre = await p.page.evaluate(() => {
    const el = document.getElementById('box-styled');
    const range = document.createRange();
    range.selectNodeContents(el);
    const t = range.getBoundingClientRect();
    const b = el.getBoundingClientRect();
    return { dx: t.left + t.width / 2 - (b.left + b.width / 2), dy: t.top + t.height / 2 - (b.top + b.height / 2) };
  });
  near(assert, centre.dx, 0, 'text centred horizontally', 1);
  near(assert, centre.dy, 0, 'text centred vertically', 1);

  await p.send(update('styled', { text_color: 'rgb(1, 2, 3)' }));
  assert.equal((await style('styled')).color, 'rgb(1, 2, 3)');

  await p.send(update('styled', { text: '' }));
  s = await style('styled');
  assert.equal(s.text, '');
  assert.equal(s.display, 'block');
  await p.send({ action: 'remove_all_boxes' });
});

test('visible false hides a box with text; visible true shows it again centred', async () => {
  const { x } = await coords(p, { times: [bar(5), bar(15)] });
  await p.send(
    create('vis', {
      start_time: bar(5),
      end_time: bar(15),
      top_price: 110,
      bottom_price: 100,
      color: '#334455',
      text: 'T',
      visible: false,
    }),
  );
  assert.equal((await style('vis')).display, 'none');
  await p.send(update('vis', { visible: true }));
  const g = await geometry(p, 'box-vis');
  assert.equal(g.display, 'flex');
  near(assert, g.left, x[0], 'left');
  near(assert, g.right, x[1], 'right');
  await p.send(update('vis', { visible: false }));
  assert.equal((await style('vis')).display, 'none');
  await p.send({ action: 'remove_all_boxes' });
});

test('a repeated create_box id replaces the earlier box and its element', async () => {
  const { x } = await coords(p, { times: [bar(30), bar(40)] });
  await p.send(
    create('again', { start_time: bar(5), end_time: bar(15), top_price: 110, bottom_price: 100, color: '#111111' }),
    create('again', { start_time: bar(30), end_time: bar(40), top_price: 110, bottom_price: 100, color: '#222222' }),
  );
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('.overlay-box').length), 1);
  const g = await geometry(p, 'box-again');
  near(assert, g.left, x[0], 'the second box is the one shown');
  await p.send({ action: 'remove_box', id: 'again' });
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('.overlay-box').length), 0);
});

test('a box without a usable edge, time or data is refused with a warning', async () => {
  const good = { start_time: bar(5), end_time: bar(15), top_price: 110, bottom_price: 100 };
  const cases = [
    { id: 'no-data', data: null, warning: 'no "data"' },
    { id: 'no-bottom', data: { start_time: bar(5), top_price: 110 }, warning: '"bottom_price"' },
    { id: 'text-top', data: { ...good, top_price: 'high' }, warning: '"top_price"' },
    { id: 'no-start', data: { ...good, start_time: undefined }, warning: '"start_time"' },
  ];
  await p.send(...cases.map((c) => create(c.id, c.data)), { action: 'update_box', id: 'ghost', data: { color: 'red' } });
  for (const c of cases) {
    assert.equal(await geometry(p, `box-${c.id}`), null, c.id);
    assert.equal(warningsWith(p, `create_box "${c.id}"`).filter((m) => m.text.includes(c.warning)).length, 1, c.id);
  }
  // An update of an unknown id does nothing, and says so once.
  assert.equal(warningsWith(p, 'update_box "ghost": no drawing has this id; ignored').length, 1);
  assert.equal(await p.page.evaluate(() => window.__velmora.BoxManager._boxes.size), 0);
});
