// Drawings made with the real pointer and keyboard: the toolbar, both drawing gestures, selecting,
// moving, anchor drags, delete, undo and redo, Escape, the magnet, Shift and the measure; every change
// reaches the controlling process as an action line whose anchors are the chart library's own
// conversions of the pixels the pointer was at.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { bar, bars, chartWithBars, coords } from './overlay-fixture.mjs';
import { rgbaOf } from './png.mjs';

const h = sharedChartPage({ reset: false });
let p;
let mouse;
let keyboard;
before(async () => {
  p = await h.page();
  await chartWithBars(p);
  mouse = p.page.mouse;
  keyboard = p.page.keyboard;
});

const TOOL_NAMES = [
  'Trend line',
  'Ray',
  'Extended line',
  'Horizontal line',
  'Horizontal ray',
  'Vertical line',
  'Rectangle',
  'Fibonacci retracement',
  'Long position',
  'Short position',
  'Text',
  'Measure',
  'Magnet',
  'Remove all drawings',
];

const button = (name) => p.page.getByRole('button', { name, exact: true });

/** Lines sent since `from` (an index into everything emitted). */
function linesSince(from) {
  return p
    .emitted()
    .slice(from)
    .filter((a) => a.action.startsWith('drawing_'));
}

let mark = 0;
beforeEach(async () => {
  await keyboard.press('Escape');
  await keyboard.press('Escape');
  await button('Remove all drawings').click();
  await p.settle();
  mark = p.emitted().length;
});

/** Page pixels of a bar time and price on chart-0. */
async function at(time, price) {
  const { x, y } = await coords(p, { times: [time], prices: [price] });
  const cell = await p.page.locator('#chart-cell-0').boundingBox();
  // Whole pixels: the page gets the pointer at whole pixels.
  return { x: Math.round(cell.x + x[0]), y: Math.round(cell.y + y[0]) };
}

/** The library's time and price (rounded to the series' precision) at page pixels. */
function libraryPoint(pt) {
  return p.page.evaluate((pt) => {
    const chart = window.__velmora.charts.get('chart-0');
    const series = window.__velmora.seriesMap.get('main');
    const cell = document.getElementById('chart-cell-0').getBoundingClientRect();
    const origin = chart.priceScale('left').width();
    const time = chart.timeScale().coordinateToTime(pt.x - cell.left - origin);
    const precision = series.options().priceFormat.precision;
    const price = Number(series.coordinateToPrice(pt.y - cell.top).toFixed(precision));
    return { time, price };
  }, pt);
}

async function drag(from, to, steps = 8) {
  await mouse.move(from.x, from.y);
  await mouse.down();
  await mouse.move(to.x, to.y, { steps });
  await mouse.up();
  await p.settle();
}

test('the toolbar names every tool, sits left of the chart grid in every layout and hides on command', async () => {
  for (const name of TOOL_NAMES) {
    assert.equal(await button(name).count(), 1, name);
    assert.ok((await button(name).getAttribute('title')).startsWith(name), `${name} has a tooltip`);
  }
  for (const layout of ['single', '2x2', '1p2']) {
    await p.send({ action: 'set_layout', layout });
    const bar = await p.page.locator('#drawing-toolbar').boundingBox();
    const grid = await p.page.locator('#chart-container').boundingBox();
    assert.ok(bar.width > 20, layout);
    assert.ok(bar.x + bar.width <= grid.x + 0.5, `${layout}: the toolbar ends where the grid begins`);
    const legend = await p.page.locator('#chart-cell-0 .legend, #chart-cell-0 [class*="legend"]').first().boundingBox();
    if (legend) assert.ok(legend.x >= bar.x + bar.width, `${layout}: the legend is clear of the toolbar`);
  }
  await p.send({ action: 'set_layout', layout: 'single' });
  await p.send({ action: 'set_drawing_tools', visible: false });
  assert.equal(await p.page.locator('#drawing-toolbar').isVisible(), false);
  const hidden = await p.page.locator('#chart-container').boundingBox();
  await p.send({ action: 'set_drawing_tools', visible: true });
  const shown = await p.page.locator('#chart-container').boundingBox();
  assert.ok(shown.x > hidden.x, 'the grid makes room for the toolbar');
});

test('press-drag-release draws a trend line whose anchors are the library conversions of the pointer', async () => {
  await button('Trend line').click();
  assert.equal(await button('Trend line').getAttribute('aria-pressed'), 'true');
  const a = await at(bar(10), 100);
  const b = await at(bar(30), 110);
  await drag(a, b);
  const lines = linesSince(mark);
  assert.equal(lines.length, 1, JSON.stringify(lines));
  const { data } = lines[0];
  assert.equal(lines[0].action, 'drawing_created');
  assert.equal(data.type, 'trend_line');
  assert.equal(data.chartId, 'chart-0');
  assert.deepEqual(data.points, [await libraryPoint(a), await libraryPoint(b)]);
  assert.equal(data.points[0].time, bar(10));
  assert.equal(data.points[1].time, bar(30));
  assert.equal(await button('Trend line').getAttribute('aria-pressed'), 'false', 'the tool is put down after one drawing');
  assert.equal(await p.page.locator(`#chart-cell-0 .drawing[data-drawing-id="${data.id}"] line`).count(), 1);
});

test('click-move-click draws a rectangle; Escape abandons a drawing in progress without a word', async () => {
  await button('Rectangle').click();
  const a = await at(bar(12), 95);
  const b = await at(bar(20), 112);
  await mouse.click(a.x, a.y);
  await mouse.move(b.x, b.y, { steps: 5 });
  assert.equal(await p.page.locator('#chart-cell-0 .drawing[data-type="rectangle"] rect').count(), 1, 'the preview follows');
  assert.equal(linesSince(mark).length, 0, 'nothing is sent before the drawing ends');
  await mouse.click(b.x, b.y);
  await p.settle();
  const [created] = linesSince(mark);
  assert.equal(created.data.type, 'rectangle');
  assert.deepEqual(created.data.points, [await libraryPoint(a), await libraryPoint(b)]);

  await keyboard.press('Alt+T');
  const c = await at(bar(40), 100);
  await mouse.click(c.x, c.y);
  await mouse.move(c.x + 60, c.y - 40, { steps: 4 });
  await keyboard.press('Escape');
  await mouse.click(c.x + 80, c.y - 50);
  await p.settle();
  assert.equal(linesSince(mark).length, 1, 'the abandoned line was never sent');
  assert.equal(await p.page.locator('#chart-cell-0 .drawing[data-type="trend_line"]').count(), 0);
});

test('one click draws a horizontal and a vertical line (Alt+H, Alt+V)', async () => {
  const a = await at(bar(25), 104);
  await keyboard.press('Alt+H');
  await mouse.click(a.x, a.y);
  await keyboard.press('Alt+V');
  await mouse.click(a.x, a.y - 30);
  await p.settle();
  const lines = linesSince(mark);
  assert.deepEqual(
    lines.map((l) => [l.action, l.data.type, l.data.points.length]),
    [
      ['drawing_created', 'horizontal_line', 1],
      ['drawing_created', 'vertical_line', 1],
    ],
  );
  assert.deepEqual(lines[0].data.points[0], await libraryPoint(a));
  assert.equal(lines[1].data.points[0].time, bar(25));
});

test('a drawing is selected by a click, moved by its body and reshaped by a handle', async () => {
  await button('Trend line').click();
  const a = await at(bar(10), 100);
  const b = await at(bar(30), 110);
  await drag(a, b);
  const id = linesSince(mark)[0].data.id;
  await mouse.click(0, 0); // away from the chart: the selection stays
  // The middle of the line, then 5 bars right and down.
  const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  const step = (await at(bar(35), 105)).x - (await at(bar(30), 105)).x;
  await drag(mid, { x: mid.x + step, y: mid.y + 20 });
  let [changed] = linesSince(mark).filter((l) => l.action === 'drawing_changed');
  assert.equal(changed.data.id, id);
  assert.deepEqual(
    changed.data.points.map((pt) => pt.time),
    [bar(15), bar(35)],
  );
  assert.ok(changed.data.points[0].price < 100 && changed.data.points[1].price < 110, 'moved down');
  // The end handle alone, to bar 50.
  const end = await at(bar(35), changed.data.points[1].price);
  const target = await at(bar(50), 115);
  const before = linesSince(mark).length;
  await drag(end, target);
  changed = linesSince(mark)[before];
  assert.equal(changed.action, 'drawing_changed');
  assert.deepEqual(changed.data.points[1], await libraryPoint(target));
  assert.equal(changed.data.points[0].time, bar(15), 'the other anchor stays');
  // A press on the empty chart clears the selection; the chart pans as usual.
  await mouse.click(a.x, a.y + 150);
  await p.settle();
  assert.equal(await p.page.locator('#chart-cell-0 .drawing-handle').count(), 0);
});

test('Delete removes the selection; Ctrl+Z and Ctrl+Shift+Z take it back and again', async () => {
  await keyboard.press('Alt+H');
  const a = await at(bar(20), 102);
  await mouse.click(a.x, a.y);
  await p.settle();
  const id = linesSince(mark)[0].data.id;
  await keyboard.press('Delete');
  await keyboard.press('Control+z');
  await keyboard.press('Control+z');
  await keyboard.press('Control+Shift+z');
  await p.settle();
  assert.deepEqual(
    linesSince(mark).map((l) => [l.action, l.data.id]),
    [
      ['drawing_created', id],
      ['drawing_removed', id],
      ['drawing_created', id],
      ['drawing_removed', id],
      ['drawing_created', id],
    ],
  );
  assert.equal(await p.page.locator(`#chart-cell-0 .drawing[data-drawing-id="${id}"]`).count(), 1);
  // Backspace as well.
  await mouse.click(a.x + 100, a.y);
  await keyboard.press('Backspace');
  await p.settle();
  assert.equal(linesSince(mark).at(-1).action, 'drawing_removed');
});

test("the magnet snaps to the bar's high within 10 px; Shift keeps a trend line level", async () => {
  const data = bars();
  const high = data[20].high;
  await button('Magnet').click();
  assert.equal(await button('Magnet').getAttribute('aria-pressed'), 'true');
  await keyboard.press('Alt+H');
  const near = await at(bar(20), high);
  await mouse.click(near.x, near.y - 6);
  await p.settle();
  assert.equal(linesSince(mark).at(-1).data.points[0].price, high);
  await button('Magnet').click();

  await keyboard.press('Alt+T');
  const a = await at(bar(10), 100);
  await keyboard.down('Shift');
  await mouse.move(a.x, a.y);
  await mouse.down();
  await mouse.move(a.x + 200, a.y - 12, { steps: 6 });
  await mouse.up();
  await keyboard.up('Shift');
  await p.settle();
  const { points } = linesSince(mark).at(-1).data;
  assert.equal(points[1].price, points[0].price, 'level');
  assert.ok(points[1].time > points[0].time);
});

test('measure shows bars, span, change and percent while the button is down and leaves nothing', async () => {
  const a = await at(bar(10), 100);
  const b = await at(bar(20), 110);
  for (const start of ['tool', 'shift']) {
    if (start === 'tool') await keyboard.press('Alt+M');
    else await keyboard.down('Shift');
    await mouse.move(a.x, a.y);
    await mouse.down();
    await mouse.move(b.x, b.y, { steps: 5 });
    await p.settle();
    const text = await p.page.locator('#chart-cell-0 .drawing-measure-label').textContent();
    assert.match(text, /10 bars, 10m/, start);
    assert.match(text, /\+\d+(\.\d+)? \(\+\d+\.\d\d%\)/, start);
    await mouse.up();
    if (start === 'shift') await keyboard.up('Shift');
    await p.settle();
    assert.equal(await p.page.locator('#chart-cell-0 .drawing-measure').count(), 0, `${start}: nothing left`);
  }
  assert.equal(linesSince(mark).length, 0);
});

test("the controlling process's trend line is dragged like the person's and keeps its id; a locked one stays", async () => {
  const data = (extra) => ({
    type: 'trendline',
    start_time: bar(10),
    start_price: 100,
    end_time: bar(30),
    end_price: 110,
    ...extra,
  });
  await p.send(
    { action: 'create_line_tool', chartId: 'chart-0', id: 'bot-line', data: data({}) },
    {
      action: 'create_box',
      chartId: 'chart-0',
      id: 'bot-box',
      data: { start_time: bar(40), end_time: bar(50), top_price: 92, bottom_price: 88, color: 'rgba(0,0,255,0.2)', locked: true },
    },
  );
  assert.equal(linesSince(mark).length, 0, 'the controlling process is not told of its own drawings');
  const a = await at(bar(10), 100);
  const b = await at(bar(30), 110);
  const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  await drag(mid, { x: mid.x, y: mid.y + 30 });
  const [changed] = linesSince(mark);
  assert.equal(changed.action, 'drawing_changed');
  assert.equal(changed.data.id, 'bot-line');
  assert.equal(changed.data.type, 'trend_line');
  const tool = await p.page.evaluate(() => ({ ...window.__velmora.LineToolManager._tools.get('bot-line').data }));
  assert.deepEqual(
    [tool.start_time, tool.start_price, tool.end_time, tool.end_price],
    changed.data.points.flatMap((pt) => [pt.time, pt.price]),
    'the tool draws where the drawing went',
  );
  const line = await p.page.evaluate(() => document.querySelector('#line-bot-line line').getAttribute('y1'));
  const cell = await p.page.locator('#chart-cell-0').boundingBox();
  assert.ok(Math.abs(Number(line) - (a.y + 30 - cell.y)) <= 1.5, `the line moved down 30 px (${line})`);

  // The locked box: selected by a click, but neither moved nor deleted.
  const inside = await at(bar(45), 90);
  await drag(inside, { x: inside.x + 40, y: inside.y - 40 });
  await keyboard.press('Delete');
  await p.settle();
  assert.equal(linesSince(mark).length, 1, 'nothing more was sent');
  const box = await p.page.evaluate(() => ({ ...window.__velmora.BoxManager._boxes.get('bot-box').data }));
  assert.equal(box.start_time, bar(40));
  // Undo takes back the person's move of the bot's line.
  await keyboard.press('Control+z');
  await p.settle();
  const undone = linesSince(mark).at(-1);
  assert.equal(undone.action, 'drawing_changed');
  assert.deepEqual(undone.data.points, [
    { time: bar(10), price: 100 },
    { time: bar(30), price: 110 },
  ]);
  await p.send({ action: 'remove_all_line_tools' }, { action: 'remove_all_boxes' });
});

test("right-click menus: a drawing's Lock, Colour, Clone and Delete; the chart's Remove all drawings", async () => {
  await keyboard.press('Alt+H');
  const a = await at(bar(20), 102);
  await mouse.click(a.x, a.y);
  await p.settle();
  const id = linesSince(mark)[0].data.id;
  const menuItem = (name) => p.page.getByRole('menuitem', { name, exact: true });
  await mouse.click(a.x + 50, a.y, { button: 'right' });
  assert.equal(await p.page.getByRole('menu', { name: 'Drawing' }).count(), 1);
  await menuItem('Colour Red').click();
  await mouse.click(a.x + 50, a.y, { button: 'right' });
  await menuItem('Line width 4').click();
  await mouse.click(a.x + 50, a.y, { button: 'right' });
  await menuItem('Lock').click();
  await keyboard.press('Delete');
  await mouse.click(a.x + 50, a.y, { button: 'right' });
  assert.equal(await menuItem('Delete').count(), 0, 'a locked drawing offers no Delete');
  await menuItem('Unlock').click();
  await mouse.click(a.x + 50, a.y, { button: 'right' });
  await menuItem('Clone').click();
  await p.settle();
  let lines = linesSince(mark);
  assert.deepEqual(
    lines.map((l) => [l.action, l.data.options.color, l.data.options.width, l.data.options.locked]),
    [
      ['drawing_created', '#2196F3', 2, undefined],
      ['drawing_changed', '#F23645', 2, undefined],
      ['drawing_changed', '#F23645', 4, undefined],
      ['drawing_changed', '#F23645', 4, true],
      ['drawing_changed', '#F23645', 4, false],
      ['drawing_created', '#F23645', 4, undefined],
    ],
  );
  assert.notEqual(lines.at(-1).data.id, id, 'the clone has an id of its own');
  // On the empty chart: "Remove all drawings" removes both, one undo brings both back.
  const empty = await at(bar(5), 118);
  await mouse.click(empty.x, empty.y, { button: 'right' });
  assert.equal(await p.page.getByRole('menu', { name: 'Chart' }).count(), 1);
  for (const name of ['Add alert at this price', 'Fit all', 'Reset price scale'])
    assert.equal(await menuItem(name).count(), 1, name);
  await menuItem('Remove all drawings').click();
  await keyboard.press('Control+z');
  await p.settle();
  lines = linesSince(mark).slice(6);
  assert.deepEqual(lines.map((l) => l.action).sort(), [
    'drawing_created',
    'drawing_created',
    'drawing_removed',
    'drawing_removed',
  ]);
  await keyboard.press('Escape');
});

test('an alert fires once per crossing, up and down, with a notification; bad alerts are refused', async () => {
  const alertLines = () => p.emitted('alert_triggered').map((a) => a.data);
  const before = alertLines().length;
  const tick = (n, close) => ({
    action: 'update_series_data',
    chartId: 'chart-0',
    id: 'main',
    data: { time: bar(n), open: close, high: close + 1, low: close - 1, close },
  });
  const logs = p.invokes('page_log').length;
  await p.send(
    { action: 'create_alert', chartId: 'chart-0', seriesId: 'main', id: 'a-1', price: 150 },
    { action: 'create_alert', chartId: 'chart-0', seriesId: 'main', id: 'a-up', price: 150, condition: 'crossing_up' },
    { action: 'create_alert', chartId: 'chart-0', seriesId: 'nowhere', id: 'a-bad', price: 150 },
  );
  const refusals = p
    .invokes('page_log')
    .slice(logs)
    .map((i) => i.args);
  assert.equal(refusals.length, 1, JSON.stringify(refusals));
  assert.match(refusals[0].message, /no series "nowhere"/);
  await p.send(tick(60, 140), tick(61, 151), tick(62, 155), tick(63, 149), tick(64, 148), tick(65, 150));
  const fired = alertLines()
    .slice(before)
    .map((a) => [a.id, a.direction, a.time, a.value]);
  assert.deepEqual(fired, [
    ['a-1', 'up', bar(61), 151],
    ['a-up', 'up', bar(61), 151],
    ['a-1', 'down', bar(63), 149],
    ['a-1', 'up', bar(65), 150],
    ['a-up', 'up', bar(65), 150],
  ]);
  assert.ok((await p.page.locator('#notification-container').textContent()).includes('Alert a-1'));
  await p.send({ action: 'remove_alert', id: 'a-1' }, { action: 'remove_alert', id: 'a-up' }, tick(66, 140), tick(67, 160));
  assert.equal(alertLines().length, before + fired.length, 'removed alerts stay quiet');
});

test("an instrument's saved drawings and alerts come back as restored, and the person's changes are saved", async () => {
  const saved = {
    version: 1,
    drawings: [
      {
        id: 'kept-1',
        type: 'horizontal_line',
        points: [{ time: bar(5), price: 101.5 }],
        options: { color: '#FF9800', width: 2 },
      },
      { id: 'bad-type', type: 'spiral', points: [{ time: bar(5), price: 1 }], options: {} },
      {
        id: 'bad-points',
        type: 'trend_line',
        points: [
          { time: bar(5), price: 1 },
          { time: null, price: 2 },
        ],
        options: {},
      },
    ],
    alerts: [{ id: 'kept-alert', price: 130, condition: 'crossing_up' }],
  };
  const q = await h.newPage({ answers: { load_drawings: (args) => (args.instrument === 'DEMO/USD' ? saved : null) } });
  await q.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', name: 'DEMO/USD', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars() },
  );
  const created = q.emitted('drawing_created').map((a) => a.data);
  assert.deepEqual(created, [
    {
      chartId: 'chart-0',
      id: 'kept-1',
      type: 'horizontal_line',
      points: saved.drawings[0].points,
      options: saved.drawings[0].options,
      restored: true,
    },
  ]);
  const warnings = q.invokes('page_log').map((i) => i.args.message);
  assert.equal(warnings.filter((m) => /saved drawing [23] of "DEMO\/USD"/.test(m)).length, 2, warnings.join('\n'));
  assert.equal(q.invokes('save_drawings').length, 0, 'what came back is not saved again');
  // The person removes the restored line: the instrument's file is written without it, alert kept.
  const cell = await q.page.locator('#chart-cell-0').boundingBox();
  const y = await q.page.evaluate(() => window.__velmora.seriesMap.get('main').priceToCoordinate(101.5));
  // On a loaded machine the click may land before the restored line is laid out: select and delete
  // again until the removal is saved.
  for (let attempt = 0; attempt < 3 && q.invokes('save_drawings').length === 0; attempt++) {
    await q.page.mouse.click(cell.x + cell.width / 3, cell.y + y);
    await q.page.keyboard.press('Delete');
    const deadline = Date.now() + 2000;
    while (q.invokes('save_drawings').length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  }
  const [save] = q.invokes('save_drawings').map((i) => i.args);
  assert.equal(save.instrument, 'DEMO/USD');
  assert.deepEqual(save.content.drawings, []);
  assert.deepEqual(save.content.alerts, [{ id: 'kept-alert', price: 130, condition: 'crossing_up' }]);
});

test('take_screenshot shows the drawings', async () => {
  await keyboard.press('Alt+H');
  const a = await at(bar(20), 102);
  await mouse.click(a.x, a.y);
  await keyboard.press('Escape'); // no handles in the picture
  await p.send({ action: 'take_screenshot', chartId: 'chart-0' });
  const shot = p.emitted('screenshot').at(-1).data;
  const image = await rgbaOf(p.page, shot.base64);
  const cell = await p.page.locator('#chart-cell-0').boundingBox();
  const scale = image.width / cell.width;
  const row = Math.round((a.y - cell.y) * scale);
  const x = Math.round((a.x - cell.x - 150) * scale);
  const pixel = [...image.data.subarray(4 * (row * image.width + x), 4 * (row * image.width + x) + 3)];
  // The line's blue, #2196F3, where the chart itself has only its dark background.
  assert.ok(pixel[2] > 200 && pixel[0] < 90, `pixel ${pixel} at the line`);
});
