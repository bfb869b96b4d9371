// The indicators the page computes itself (create_indicator): their lines as series, overlay or band,
// the legend group with its dialog and remove button, ticks, new data, bad input, and the search box's
// built-ins with the "indicator_added" line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

const ctx = sharedChartPage();

const T = 1700006400; // a UTC midnight
const bars = Array.from({ length: 60 }, (_, i) => {
  const close = 100 + 10 * Math.sin(i / 5) + i * 0.1;
  return { time: T + i * 3600, open: close - 0.5, high: close + 1, low: close - 1.5, close, volume: 100 + i };
});

async function mainSeries(p, data = bars) {
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data },
  );
}

/** A line series' points as the library holds them. */
const lineData = (p, id) =>
  p.page.evaluate(
    (id) =>
      window.__velmora.seriesMap
        .get(id)
        ?.data()
        .map((d) => [d.time, d.value]),
    id,
  );

/** The ids of the series in each of chart-0's panes, top to bottom. */
const panes = (p) =>
  p.page.evaluate(() => {
    const names = new Map([...window.__velmora.seriesMap].map(([name, series]) => [series, name]));
    return window.__velmora.charts
      .get('chart-0')
      .panes()
      .map((pane) => pane.getSeries().map((s) => names.get(s)));
  });

const errors = (p) =>
  p
    .invokes('page_log')
    .filter((i) => i.args.level === 'ERROR')
    .map((i) => i.args.message);

/** SMA of the closes, by the plain formula. */
function sma(data, n, i) {
  let s = 0;
  for (let j = i - n + 1; j <= i; j++) s += data[j].close;
  return s / n;
}

test('an overlay and an oscillator: line ids, panes, values, legend groups', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.send(
    { action: 'create_indicator', chartId: 'chart-0', seriesId: 'main', indicator: 'sma', type: 'sma', params: { period: 10 } },
    { action: 'create_indicator', seriesId: 'main', indicator: 'bb', type: 'bollinger' },
    { action: 'create_indicator', seriesId: 'main', indicator: 'rsi', type: 'rsi', params: { period: 14 } },
    { action: 'create_indicator', seriesId: 'main', indicator: 'macd', type: 'macd' },
  );
  await p.settle();
  assert.deepEqual(errors(p), []);
  const layout = await panes(p);
  assert.deepEqual(layout[0], ['main', 'sma', 'bb:upper', 'bb:middle', 'bb:lower']);
  assert.deepEqual(layout.slice(1), [['macd:macd', 'macd:signal', 'macd:histogram'], ['rsi']]);

  // The RSI's band has its 70 and 30 levels.
  const levels = await p.page.evaluate(() =>
    window.__velmora.seriesMap
      .get('rsi')
      .priceLines()
      .map((l) => l.options().price),
  );
  assert.deepEqual(levels, [70, 30]);

  const smaLine = await lineData(p, 'sma');
  assert.equal(smaLine.length, bars.length - 9, 'no value before the tenth bar');
  assert.equal(smaLine[0][0], bars[9].time);
  assert.ok(Math.abs(smaLine.at(-1)[1] - sma(bars, 10, bars.length - 1)) < 1e-9);
  assert.equal((await lineData(p, 'rsi')).length, bars.length - 14);
  assert.equal((await lineData(p, 'macd:histogram')).length, bars.length - 25 - 8);

  const legend = await p.page.evaluate(() =>
    [...document.querySelectorAll('#chart-0-legend .legend-group')].map((g) => [
      g.dataset.indicator,
      g.querySelector('.legend-group-header .legend-name').textContent,
      [...g.querySelectorAll('.legend-sub-label')].map((l) => l.textContent),
    ]),
  );
  assert.deepEqual(legend, [
    ['sma', 'SMA (10)', ['SMA:']],
    ['bb', 'BB (20, 2)', ['upper:', 'middle:', 'lower:']],
    ['rsi', 'RSI (14)', ['RSI:']],
    ['macd', 'MACD (12, 26, 9)', ['macd:', 'signal:', 'histogram:']],
  ]);
});

test('options: for every line, or for the line they are named after', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.send({
    action: 'create_indicator',
    seriesId: 'main',
    indicator: 'bb',
    type: 'bollinger',
    options: JSON.parse('{"lineWidth": 1, "upper": {"color": "#123456", "lineWidth": 3}, "__proto__": {"polluted": true}}'),
  });
  await p.settle();
  const options = await p.page.evaluate(() =>
    ['bb:upper', 'bb:middle'].map((id) => {
      const o = window.__velmora.seriesMap.get(id).options();
      return [o.color, o.lineWidth];
    }),
  );
  assert.deepEqual(options, [
    ['#123456', 3],
    ['#ff6d00', 1],
  ]);
  assert.equal(await p.page.evaluate(() => ({}).polluted), undefined);
});

test('ticks: a replaced last bar and an appended one step the lines as a full computation would', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.send({ action: 'create_indicator', seriesId: 'main', indicator: 'sma', type: 'sma', params: { period: 5 } });
  const live = bars.map((b) => ({ ...b }));
  const last = { ...live.at(-1), close: 250, high: 251 };
  live[live.length - 1] = last;
  const next = { time: last.time + 3600, open: 250, high: 260, low: 240, close: 255, volume: 10 };
  live.push(next);
  await p.send(
    { action: 'update_series_data', id: 'main', data: { ...last, close: 180 } },
    { action: 'update_series_data', id: 'main', data: last },
    { action: 'update_series_data', id: 'main', data: next },
  );
  await p.settle();
  const line = await lineData(p, 'sma');
  assert.equal(line.length, live.length - 4);
  assert.deepEqual(line.at(-2), [last.time, sma(live, 5, live.length - 2)]);
  assert.deepEqual(line.at(-1), [next.time, sma(live, 5, live.length - 1)]);

  // New data for the series: every line computed again from it.
  const fresh = bars.slice(0, 20).map((b) => ({ ...b, close: b.close * 2 }));
  await p.send({ action: 'set_series_data', id: 'main', data: fresh });
  await p.settle();
  const again = await lineData(p, 'sma');
  assert.equal(again.length, 16);
  assert.ok(Math.abs(again.at(-1)[1] - sma(fresh, 5, 19)) < 1e-9);
});

test('the dialog recomputes with new parameters and renames the group; the remove button takes the lines off', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.send({ action: 'create_indicator', seriesId: 'main', indicator: 'rsi', type: 'rsi' });
  await p.settle();
  await p.page.hover('#chart-0-group-row-rsi');
  await p.page.click('#chart-0-group-row-rsi .legend-settings-btn');
  const field = p.page.locator('#modal-body input');
  assert.equal(await field.inputValue(), '14');
  await field.fill('5');
  await p.page.click('#modal-save-btn');
  await p.settle();
  assert.equal((await lineData(p, 'rsi')).length, bars.length - 5);
  assert.equal(await p.page.textContent('#chart-0-group-row-rsi .legend-name'), 'RSI (5)');
  assert.deepEqual(p.emitted('update_indicator').at(-1).data, { indicator: 'rsi', ind_type: 'rsi', params: { period: 5 } });

  // Out of range from the dialog: said, and the indicator stays as it was.
  await p.page.click('#chart-0-group-row-rsi .legend-settings-btn');
  await field.fill('0');
  await p.page.click('#modal-save-btn');
  await p.settle();
  assert.equal((await lineData(p, 'rsi')).length, bars.length - 5);
  await p.page.click('#modal-overlay .cancel-btn');

  await p.page.hover('#chart-0-group-row-rsi');
  await p.page.click('#chart-0-group-row-rsi .legend-close');
  await p.settle();
  assert.deepEqual(await panes(p), [['main']]);
  assert.equal(await p.page.$('#chart-0-legend-group-rsi'), null);
  assert.deepEqual(p.emitted('remove_indicator').at(-1).data, { indicator: 'rsi' });
  // Its id is free again; a tick after the removal does not bring anything back.
  await p.send({ action: 'update_series_data', id: 'main', data: { ...bars.at(-1), close: 99 } });
  await p.send({ action: 'create_indicator', seriesId: 'main', indicator: 'rsi', type: 'rsi', params: { period: 3 } });
  await p.settle();
  assert.equal((await lineData(p, 'rsi')).length, bars.length - 3);
});

test('update_indicator and remove_indicator as commands; removing the source removes its indicators', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.send(
    { action: 'create_indicator', seriesId: 'main', indicator: 'st', type: 'stochastic' },
    { action: 'update_indicator', indicator: 'st', params: { d_period: 5 } },
  );
  await p.settle();
  assert.equal((await lineData(p, 'st:d')).length, bars.length - 13 - 4);
  await p.send({ action: 'remove_indicator', indicator: 'st' });
  assert.deepEqual(await panes(p), [['main']]);

  await p.send(
    { action: 'create_indicator', seriesId: 'main', indicator: 'atr', type: 'atr' },
    { action: 'create_indicator', seriesId: 'main', indicator: 'vs', type: 'volume_sma', params: { period: 3 } },
  );
  await p.send({ action: 'remove_series', id: 'main' });
  await p.settle();
  assert.deepEqual(await p.page.evaluate(() => [...window.__velmora.seriesMap.keys()]), []);
  assert.equal(await p.page.$$eval('#chart-0-legend .legend-group', (g) => g.length), 0);
});

test('bad input: one ERROR line each, nothing created', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  const cases = [
    [{ type: 'sma', params: { period: 0 } }, /"period" of sma must be a whole number from 1/],
    [{ type: 'ema', params: { period: 'x' } }, /"period" of ema/],
    [{ type: 'kama' }, /type/],
    [{ type: 'rsi', seriesId: 'nope' }, /no series "nope"/],
    [{ type: 'rsi', chartId: 'chart-1' }, /series "main" is on chart-0, not chart-1/],
    [{ type: 'rsi', indicator: 'main' }, /series id "main" is in use/],
  ];
  for (const [fields, pattern] of cases) {
    const before = p.invokes('page_log').length;
    await p.send({ action: 'create_indicator', chartId: 'chart-0', seriesId: 'main', indicator: 'x', ...fields });
    await p.settle();
    const lines = p.invokes('page_log').slice(before);
    assert.equal(lines.length, 1, JSON.stringify(lines));
    assert.match(lines[0].args.message, pattern);
    assert.ok(['ERROR', 'WARN'].includes(lines[0].args.level));
  }
  assert.deepEqual(await p.page.evaluate(() => [...window.__velmora.seriesMap.keys()]), ['main']);
  // A second one under a used id is refused, the first stays.
  await p.send({ action: 'create_indicator', seriesId: 'main', indicator: 'e', type: 'ema' });
  await p.send({ action: 'create_indicator', seriesId: 'main', indicator: 'e', type: 'sma' });
  assert.match(errors(p).at(-1), /indicator "e" exists already/);
});

test('a large history is windowed and binned with its indicator; ticks reach the window', async () => {
  const p = await ctx.page();
  const n = 20000;
  const time = Array.from({ length: n }, (_, i) => T + i * 60);
  const close = time.map((_, i) => 100 + Math.sin(i / 50) * 5);
  await p.send(
    { action: 'create_line_series', chartId: 'chart-0', id: 'main', options: {} },
    { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: { time, value: close } },
    { action: 'create_indicator', seriesId: 'main', indicator: 'ema', type: 'ema', params: { period: 10 } },
  );
  await p.settle();
  const shown = async () =>
    p.page.evaluate(() => {
      const m = window.__velmora.seriesMap;
      return { main: m.get('main').data().length, ema: m.get('ema').data().length, lastEma: m.get('ema').data().at(-1).time };
    });
  const first = await shown();
  assert.ok(first.main < n, 'the chart is windowed');
  assert.ok(Math.abs(first.ema - first.main) <= 1, JSON.stringify(first));
  await p.send({ action: 'update_series_data', id: 'main', data: { time: T + n * 60, value: 101 } });
  await p.settle();
  assert.equal((await shown()).lastEma, await p.page.evaluate(() => window.__velmora.seriesMap.get('main').data().at(-1).time));
});

test('the search box offers the built-ins by name with no catalogue; a click adds one and says so', async () => {
  const p = await ctx.page();
  await mainSeries(p);
  await p.page.click('#indicator-search-input');
  await p.page.keyboard.type('relative');
  const option = p.page.getByRole('option', { name: 'Relative Strength Index' });
  assert.equal(await option.count(), 1);
  await option.click();
  await p.settle();
  assert.deepEqual(p.emitted('indicator_added').at(-1).data, {
    chartId: 'chart-0',
    indicator: 'rsi',
    type: 'rsi',
    params: { period: 14 },
  });
  assert.equal((await lineData(p, 'rsi')).length, bars.length - 14);
  // The same again gets a free id.
  await p.page.click('#indicator-search-input');
  await p.page.keyboard.type('bollinger');
  await p.page.keyboard.press('Enter');
  await p.page.click('#indicator-search-input');
  await p.page.keyboard.type('bollinger');
  await p.page.keyboard.press('Enter');
  await p.settle();
  assert.deepEqual(
    p.emitted('indicator_added').map((e) => e.data.indicator),
    ['rsi', 'bollinger', 'bollinger-2'],
  );
  assert.ok(await p.page.evaluate(() => window.__velmora.seriesMap.has('bollinger-2:middle')));
  assert.deepEqual(p.emitted('add_indicator'), []);
});

test('a timeframe switch recomputes the indicator from the timeframe bars; ticks step it there; base brings it back', async () => {
  const p = await ctx.page();
  const errorsBefore = errors(p).length;
  await mainSeries(p);
  await p.send({
    action: 'create_indicator',
    chartId: 'chart-0',
    seriesId: 'main',
    indicator: 'sma5',
    type: 'sma',
    params: { period: 5 },
  });
  await p.send({ action: 'set_timeframe', chartId: 'chart-0', timeframe: '4h' });
  // Four-hour bins on the clock of the page's zone (UTC+5:30 until set_timezone): the close of each is
  // its last hourly close.
  const zone = 19800;
  const closes = [];
  for (let i = 0; i < bars.length; i++) {
    const start = Math.floor((bars[i].time + zone) / 14400) * 14400 - zone;
    if (closes.length === 0 || closes.at(-1).time !== start) closes.push({ time: start, close: 0 });
    closes.at(-1).close = bars[i].close;
  }
  const expected = closes.slice(4).map((c, k) => [c.time, sma(closes, 5, k + 4)]);
  const shown = await lineData(p, 'sma5');
  assert.equal(shown.length, expected.length);
  shown.forEach(([time, value], k) => {
    assert.equal(time, expected[k][0]);
    assert.ok(Math.abs(value - expected[k][1]) < 1e-9, `bar ${k}: ${value} against ${expected[k][1]}`);
  });
  // A tick in the last four-hour bin changes that bin's close, and the indicator's last value with it.
  const last = bars[bars.length - 1];
  await p.send({
    action: 'update_series_data',
    chartId: 'chart-0',
    id: 'main',
    data: { ...last, close: last.close + 50, high: last.close + 51 },
  });
  closes[closes.length - 1] = { ...closes[closes.length - 1], close: last.close + 50 };
  const ticked = await lineData(p, 'sma5');
  assert.equal(ticked.length, expected.length);
  assert.ok(Math.abs(ticked.at(-1)[1] - sma(closes, 5, closes.length - 1)) < 1e-9);
  await p.send({ action: 'set_timeframe', chartId: 'chart-0', timeframe: 'base' });
  const base = await lineData(p, 'sma5');
  assert.equal(base.length, bars.length - 4);
  assert.equal(base[0][0], bars[4].time);
  assert.deepEqual(errors(p).slice(errorsBefore), []);
});
