// Timeframes, history on demand and the chart header: the page makes a chart's timeframe bars from the
// bars it holds (on the calendar of the labels' zone, Asia/Kolkata here: hours start at half past in
// UTC), ticks follow, older bars go in front without moving the view, and the header's menu and box
// speak to the controlling process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

const ctx = sharedChartPage();

/** 22:00 UTC, 03:30 in Asia/Kolkata. */
const START = 1_699_999_200;
const HALF_HOUR = 1800;

/** `n` candles `step` seconds apart in the columnar form, with volumes. */
function candles(n, { start = START, step = 60 } = {}) {
  const c = { time: [], open: [], high: [], low: [], close: [], volume: [] };
  for (let i = 0; i < n; i++) {
    const mid = 100 + 10 * Math.sin(i / 17);
    c.time.push(start + step * i);
    c.open.push(mid);
    c.high.push(mid + 1 + (i % 7));
    c.low.push(mid - 1 - (i % 5));
    c.close.push(mid + ((i % 3) - 1));
    c.volume.push(1 + (i % 10));
  }
  return c;
}

/** The candle of base bars `from` to `to` (exclusive) at time `time`. */
function binOf(c, from, to, time) {
  return {
    time,
    open: c.open[from],
    high: Math.max(...c.high.slice(from, to)),
    low: Math.min(...c.low.slice(from, to)),
    close: c.close[to - 1],
  };
}

const data = (p, id) =>
  p.page.evaluate(
    (id) =>
      window.__velmora.seriesMap
        .get(id)
        .data()
        .map(({ time, open, high, low, close, value }) =>
          open === undefined ? { time, value } : { time, open, high, low, close },
        ),
    id,
  );
const visible = (p) => p.page.evaluate(() => window.__velmora.charts.get('chart-0').timeScale().getVisibleRange());
/** The data of the action lines the page sent. */
const sent = (p, action) => p.emitted(action).map((line) => line.data);
const logs = (p) => p.invokes('page_log').map((i) => i.args);

async function loadDemo(p, n = 600, options = {}) {
  const c = candles(n, options);
  await p.send(
    { action: 'set_timeframe', timeframe: 'base' },
    { action: 'create_candlestick_series', id: 'main', name: 'DEMO/USD', options: {} },
    { action: 'create_line_series', id: 'avg', options: { color: '#ffaa00' } },
    { action: 'set_series_data', id: 'main', data: c },
    { action: 'set_series_data', id: 'avg', data: c.time.map((time, i) => ({ time, value: i })) },
  );
  return c;
}

test('set_timeframe and the menu switch every series of the chart; the legend title and timeframe_changed follow', async () => {
  const { p } = ctx;
  const c = await loadDemo(p);
  const changes = p.emitted('timeframe_changed').length;
  await p.send({ action: 'set_timeframe', timeframe: '1h' });
  // 03:30 to 13:30 in Kolkata: a first bin of 30 bars from 03:00 (21:30 UTC), nine whole hours, 30 bars.
  const main = await data(p, 'main');
  assert.equal(main.length, 11);
  assert.deepEqual(main[0], binOf(c, 0, 30, START - HALF_HOUR));
  assert.deepEqual(main[1], binOf(c, 30, 90, START + HALF_HOUR));
  assert.deepEqual(main.at(-1), binOf(c, 570, 600, START + 570 * 60));
  const avg = await data(p, 'avg');
  assert.deepEqual(avg.slice(0, 2), [
    { time: START - HALF_HOUR, value: 29 },
    { time: START + HALF_HOUR, value: 89 },
  ]);
  const volume = await data(p, 'volume-main');
  assert.equal(
    volume[0].value,
    c.volume.slice(0, 30).reduce((a, b) => a + b),
  );
  assert.deepEqual(sent(p, 'timeframe_changed').slice(changes), [{ chartId: 'chart-0', timeframe: '1h' }]);
  const title = () => p.page.locator('#chart-cell-0 .candle-item .legend-header-main').first().innerText();
  assert.match(await title(), /^DEMO\/USD\s*·\s*1h/);

  // The menu, with the pointer.
  const button = p.page.locator('#chart-cell-0').getByRole('button', { name: 'Timeframe' });
  assert.equal(await button.innerText(), '1h');
  await button.click();
  const items = p.page.locator('#chart-cell-0').getByRole('menuitem');
  assert.deepEqual(await items.allInnerTexts(), ['1m', '3m', '5m', '15m', '30m', '1h', '2h', '4h', '1D', '1W', '1M', 'base']);
  await p.page.locator('#chart-cell-0').getByRole('menuitem', { name: '5m', exact: true }).click();
  await p.settle();
  assert.equal((await data(p, 'main')).length, 120);
  assert.deepEqual(sent(p, 'timeframe_changed').at(-1), { chartId: 'chart-0', timeframe: '5m' });
  assert.match(await title(), /^DEMO\/USD\s*·\s*5m/);
  assert.equal(await items.count(), 0, 'the menu closed');

  // With the keyboard, from the menu the bot narrowed down.
  await p.send({ action: 'set_timeframes', timeframes: ['15m', '1D', 'base', '7m'] });
  assert.match(logs(p).at(-1).message, /unknown timeframes left out: "7m"/);
  await button.click();
  assert.deepEqual(await items.allInnerTexts(), ['15m', '1D', 'base']);
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('Enter');
  await p.settle();
  assert.deepEqual(await data(p, 'main'), await p.page.evaluate(() => window.__velmora.seriesMap.get('main').data()));
  assert.equal((await data(p, 'main')).length, 600);
  assert.deepEqual(sent(p, 'timeframe_changed').at(-1), { chartId: 'chart-0', timeframe: 'base' });
  assert.match(await title(), /^DEMO\/USD\s*O/);
  await p.send({
    action: 'set_timeframes',
    timeframes: ['1m', '3m', '5m', '15m', '30m', '1h', '2h', '4h', '1D', '1W', '1M', 'base'],
  });
});

test('a timeframe finer than the bars is refused, naming their spacing; its menu entry is disabled', async () => {
  const { p } = ctx;
  await loadDemo(p, 100, { step: 300 });
  const changes = p.emitted('timeframe_changed').length;
  await p.send({ action: 'set_timeframe', timeframe: '1m' });
  assert.match(logs(p).at(-1).message, /timeframe "1m" is finer than the bars of chart-0, which are 5m apart/);
  assert.equal(p.emitted('timeframe_changed').length, changes);
  assert.equal((await data(p, 'main')).length, 100);
  await p.page.locator('#chart-cell-0').getByRole('button', { name: 'Timeframe' }).click();
  const item = (name) => p.page.locator('#chart-cell-0').getByRole('menuitem', { name, exact: true });
  assert.equal(await item('3m').getAttribute('aria-disabled'), 'true');
  assert.equal(await item('5m').getAttribute('aria-disabled'), null);
  await p.page.keyboard.press('Escape');
});

test('ticks update the current timeframe bar and start the next on its boundary', async () => {
  const { p } = ctx;
  const c = await loadDemo(p, 100);
  await p.send({ action: 'set_timeframe', timeframe: '15m' });
  // Bars 0..99 from 03:30 Kolkata: the last 15-minute bin starts at bar 90 (05:00).
  const last = START + 99 * 60;
  const tick = (time, o, h, l, cl) => ({
    action: 'update_series_data',
    id: 'main',
    data: { time, open: o, high: h, low: l, close: cl },
  });
  await p.send(tick(last, 100, 200, 50, 150), tick(last, 100, 120, 90, 110));
  let main = await data(p, 'main');
  assert.deepEqual(main.at(-1), {
    time: START + 90 * 60,
    open: c.open[90],
    high: Math.max(120, ...c.high.slice(90, 99)),
    low: Math.min(90, ...c.low.slice(90, 99)),
    close: 110,
  });
  // Four more minutes in the bin, then the boundary at 05:15.
  const before = main.length;
  for (let i = 100; i < 106; i++) await p.send(tick(START + i * 60, 100, 101 + i, 99, 100 + i / 100));
  main = await data(p, 'main');
  assert.equal(main.length, before + 1);
  assert.deepEqual(main.at(-1), { time: START + 105 * 60, open: 100, high: 206, low: 99, close: 101.05 });
  assert.equal(main.at(-2).close, 101.04);
  // What the ticks made is what the whole history makes.
  const ticked = main;
  await p.send({ action: 'set_timeframe', timeframe: 'base' }, { action: 'set_timeframe', timeframe: '15m' });
  assert.deepEqual(await data(p, 'main'), ticked);
  await p.send({ action: 'set_timeframe', timeframe: 'base' });
});

test('markers stay on their times: on a timeframe bar they sit on the bar that holds them', async () => {
  const { p } = ctx;
  await loadDemo(p, 300);
  const marker = { time: START + 125 * 60, position: 'aboveBar', shape: 'arrowDown', color: '#ff0000' };
  await p.send({ action: 'add_markers_bulk', id: 'main', data: [marker] }, { action: 'set_timeframe', timeframe: '1h' });
  const markerTimes = () =>
    p.page.evaluate(() =>
      window.__velmora.seriesMap
        .get('main')
        ._markersPlugin.markers()
        .map((m) => m.time),
    );
  // Bar 125 is 05:35 in Kolkata: the 05:00 bar, 23:30 UTC.
  assert.deepEqual(await markerTimes(), [START + 90 * 60]);
  await p.send({ action: 'set_timeframe', timeframe: 'base' });
  assert.deepEqual(await markerTimes(), [marker.time]);
});

/** Drags the chart's plot `dx` pixels to the right (towards older bars) with the pointer. */
async function drag(p, dx) {
  const box = await p.page.locator('#chart-cell-0').boundingBox();
  const y = box.y + box.height / 2;
  const x = box.x + box.width / 3;
  await p.page.mouse.move(x, y);
  await p.page.mouse.down();
  for (let i = 1; i <= 10; i++) await p.page.mouse.move(x + (dx * i) / 10, y);
  await p.page.mouse.up();
  await p.settle();
}

test('history is asked for once as the view nears the oldest bar; a prepend keeps the view; an empty answer ends it', async () => {
  const { p } = ctx;
  const c = await loadDemo(p, 300);
  const asked = () => sent(p, 'history_requested');
  const before = asked().length;
  await p.send({ action: 'set_visible_range', data: { from: START + 150 * 60, to: START + 249 * 60 } });
  assert.equal(asked().length, before, 'a view a span away from the oldest bar asks nothing');
  await drag(p, 900);
  const questions = asked().slice(before);
  assert.deepEqual(
    questions.map((q) => [q.chartId, q.seriesId, q.before]),
    [
      ['chart-0', 'main', START],
      ['chart-0', 'avg', START],
    ],
  );
  assert.ok(questions[0].count >= 500, `count ${questions[0].count}`);
  await drag(p, 100);
  assert.equal(asked().length, before + 2, 'asked once until answered');

  const older = candles(200, { start: START - 200 * 60 });
  const view = await visible(p);
  await p.send({ action: 'prepend_series_data', id: 'main', data: older });
  assert.deepEqual(await visible(p), view, 'what is on screen did not move');
  const main = await data(p, 'main');
  assert.equal(main.length, 500);
  assert.deepEqual(main[0], binOf(older, 0, 1, START - 200 * 60));
  assert.deepEqual(main[200], binOf(c, 0, 1, START));
  assert.equal((await data(p, 'volume-main')).length, 500);
  // The view is now far from the new oldest bar; coming near it asks again, from there.
  await p.settle();
  assert.equal(asked().length, before + 2);
  await p.send({ action: 'set_visible_range', data: { from: START - 50 * 60, to: START + 49 * 60 } });
  await drag(p, 900);
  const again = asked().slice(before + 2);
  assert.deepEqual(
    again.map((q) => [q.seriesId, q.before]),
    [['main', START - 200 * 60]],
  );
  // No more: no question for that series however far the view goes.
  await p.send({ action: 'prepend_series_data', id: 'main', data: [] }, { action: 'prepend_series_data', id: 'avg', data: [] });
  await drag(p, 600);
  assert.equal(asked().length, before + 3);
  // New data: it may be asked again.
  await p.send({ action: 'set_series_data', id: 'main', data: c });
  await drag(p, 600);
  assert.deepEqual(asked().at(-1).seriesId, 'main');
});

test('bad prepends are refused whole, naming the index', async () => {
  const { p } = ctx;
  await loadDemo(p, 50);
  const cases = [
    [
      [
        { time: START - 120, open: 1, high: 2, low: 0, close: 1 },
        { time: START, open: 1, high: 2, low: 0, close: 1 },
      ],
      /data\[1\] of "main" is not older than its oldest bar/,
    ],
    [
      { time: [START - 60, START + 60], open: [1, 1], high: [2, 2], low: [0, 0], close: [1, 1] },
      /"time"\[1\] of "main" is not older/,
    ],
    [
      [
        { time: START - 60, open: 1, high: 2, low: 0, close: 1 },
        { time: START - 120, open: 1, high: 2, low: 0, close: 1 },
      ],
      /time at index 1 .* is not later than at index 0/,
    ],
  ];
  for (const [bad, message] of cases) {
    await p.send({ action: 'prepend_series_data', id: 'main', data: bad });
    assert.match(logs(p).at(-1).message, message);
    assert.equal(logs(p).at(-1).level, 'ERROR');
    assert.equal((await data(p, 'main')).length, 50);
  }
});

test('a long history at a timeframe: the prepend goes into the timeframe bars and the window, the view stays', async () => {
  const { p } = ctx;
  const c = await loadDemo(p, 20_000);
  await p.send(
    { action: 'set_timeframe', timeframe: '5m' },
    { action: 'set_visible_range', data: { from: START + 60 * 3000, to: START + 60 * 4000 } },
  );
  const view = await visible(p);
  // 100 older minutes from 01:50 Kolkata: the first 5-minute bar before takes bars of both.
  const older = candles(100, { start: START - 100 * 60 });
  await p.send({ action: 'prepend_series_data', id: 'main', data: older });
  assert.deepEqual(await visible(p), view);
  await p.send({ action: 'set_visible_range', data: { from: START - 100 * 60, to: START + 60 * 60 } });
  const main = await data(p, 'main');
  assert.deepEqual(main.slice(0, 2), [binOf(older, 0, 5, START - 100 * 60), binOf(older, 5, 10, START - 95 * 60)]);
  const at = main.findIndex((b) => b.time === START);
  assert.deepEqual(main[at], binOf(c, 0, 5, START));
  await p.send({ action: 'set_timeframe', timeframe: 'base' });
});

test('the Symbol box: Enter sends what it holds; set_symbols gives it completions as text', async () => {
  const { p } = ctx;
  const box = p.page.locator('#chart-cell-0').getByRole('combobox', { name: 'Symbol' });
  await p.send({ action: 'set_symbols', symbols: ['BTC/USD', '<img src=x onerror=alert(1)>', 7] });
  assert.match(logs(p).at(-1).message, /not text were left out/);
  assert.deepEqual(await p.page.locator('#chart-cell-0 datalist option').evaluateAll((os) => os.map((o) => o.value)), [
    'BTC/USD',
    '<img src=x onerror=alert(1)>',
  ]);
  assert.equal(await p.page.locator('#chart-cell-0 img').count(), 0);
  await box.click();
  await p.page.keyboard.type('  eth/usd ');
  await p.page.keyboard.press('Enter');
  await p.settle();
  assert.deepEqual(sent(p, 'symbol_requested').at(-1), { chartId: 'chart-0', text: 'eth/usd' });
});
