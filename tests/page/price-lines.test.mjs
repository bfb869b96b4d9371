// Price lines: the lines each series carries in the chart library after price-line commands.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0, points } from '../shared/bars.mjs';

// One page serves every test; each test starts from empty charts and uses line ids of its own.
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
});

async function fresh() {
  await p.send(...['chart-0', 'chart-1', 'chart-2', 'chart-3'].map((chartId) => ({ action: 'clear_all_series', chartId })));
  return { console: p.consoleMessages.length, errors: p.pageErrors.length };
}

const bars = points(30, (i) => 100 + (i % 7));

function createSeries(id, chartId = 'chart-0') {
  return [
    { action: 'create_line_series', chartId, id, options: { color: '#2196F3' }, name: id },
    { action: 'set_series_data', chartId, id, data: bars },
  ];
}

/** The options of every price line the series carries, in the library's order. */
function lines(seriesId) {
  return p.page.evaluate(
    (id) =>
      window.__velmora.seriesMap
        .get(id)
        ?.priceLines()
        .map((l) => l.options()) ?? null,
    seriesId,
  );
}

const STYLE = { price: 103, color: '#00ff00', lineWidth: 3, lineStyle: 0, title: 'Entry', axisLabelColor: '#123456' };

test('update_price_line merges only the given fields', async () => {
  const start = await fresh();
  await p.send(...createSeries('s'), { action: 'create_price_line', id: 's', line_id: 'style', options: STYLE });
  const cases = [
    [{ price: 104.5 }, { ...STYLE, price: 104.5, lineVisible: true, axisLabelVisible: true }],
    [{ lineVisible: false }, { ...STYLE, price: 104.5, lineVisible: false, axisLabelVisible: true }],
    [{ axisLabelVisible: false }, { ...STYLE, price: 104.5, lineVisible: false, axisLabelVisible: false }],
  ];
  for (const [options, expected] of cases) {
    await p.send({ action: 'update_price_line', line_id: 'style', options });
    const [line, ...rest] = await lines('s');
    assert.deepEqual(rest, []);
    for (const [field, value] of Object.entries(expected)) {
      assert.equal(line[field], value, `${field} after ${JSON.stringify(options)}`);
    }
  }
});

test('a hidden line keeps its axis label on screen', async () => {
  const start = await fresh();
  const color = '#00c800';
  await p.send(
    ...createSeries('s'),
    {
      action: 'update_series_options',
      id: 's',
      options: { lineVisible: false, priceLineVisible: false, lastValueVisible: false },
    },
    { action: 'create_price_line', id: 's', line_id: 'hidden', options: { price: 103, color, lineStyle: 0, lineWidth: 3 } },
  );
  // Counts pixels of the line colour in the pane and in the price axis on the line's row.
  const greenRow = () =>
    p.page.evaluate((c) => {
      const chart = window.__velmora.charts.get('chart-0');
      const y = Math.round(window.__velmora.seriesMap.get('s').priceToCoordinate(103));
      const canvas = chart.takeScreenshot();
      const ratio = window.devicePixelRatio;
      const paneWidth = chart.timeScale().width();
      const row = canvas.getContext('2d').getImageData(0, Math.round(y * ratio), canvas.width, 1).data;
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
      let pane = 0;
      let axis = 0;
      for (let x = 0; x < canvas.width; x++) {
        const i = x * 4;
        if (Math.abs(row[i] - r) < 8 && Math.abs(row[i + 1] - g) < 8 && Math.abs(row[i + 2] - b) < 8) {
          if (x < paneWidth * ratio) pane++;
          else axis++;
        }
      }
      return { pane, axis };
    }, color);
  const shown = await greenRow();
  assert.ok(shown.pane > 100 && shown.axis > 5, `line and label drawn: ${JSON.stringify(shown)}`);
  await p.send({ action: 'update_price_line', line_id: 'hidden', options: { lineVisible: false } });
  const hidden = await greenRow();
  assert.ok(hidden.pane === 0 && hidden.axis > 5, `label only: ${JSON.stringify(hidden)}`);
});

test('line ids are global; a repeated id replaces the earlier line', async () => {
  const start = await fresh();
  await p.send(
    ...createSeries('a'),
    ...createSeries('b', 'chart-1'),
    { action: 'create_price_line', id: 'a', line_id: 1, options: { price: 101, title: 'a1' } },
    { action: 'create_price_line', id: 'b', line_id: 2, options: { price: 102, title: 'b2' } },
    { action: 'create_price_line', id: 'missing', line_id: 3, options: { price: 103 } },
  );
  assert.deepEqual(
    (await lines('a')).map((l) => l.title),
    ['a1'],
  );
  assert.deepEqual(
    (await lines('b')).map((l) => l.title),
    ['b2'],
  );
  const registered = await p.page.evaluate(() => [1, 2, 3].map((id) => window.__velmora.PriceLineManager._lines.has(id)));
  assert.deepEqual(registered, [true, true, false]);

  await p.send({ action: 'create_price_line', chartId: 'chart-1', id: 'b', line_id: 1, options: { price: 104, title: 'b1' } });
  assert.deepEqual(await lines('a'), []);
  assert.deepEqual(
    (await lines('b')).map((l) => l.title),
    ['b2', 'b1'],
  );

  // The string "1" is another id than the number 1.
  await p.send({ action: 'remove_price_line', line_id: '1' });
  assert.deepEqual(
    (await lines('b')).map((l) => l.title),
    ['b2', 'b1'],
  );
  await p.send({ action: 'remove_price_line', line_id: 1 });
  assert.deepEqual(
    (await lines('b')).map((l) => l.title),
    ['b2'],
  );
});

test('removing a line after its series is gone frees the id', async () => {
  const start = await fresh();
  await p.send(
    ...createSeries('s'),
    { action: 'create_price_line', id: 's', line_id: 'gone', options: { price: 101 } },
    { action: 'remove_series', id: 's' },
    { action: 'update_price_line', line_id: 'gone', options: { price: 102 } },
    { action: 'remove_price_line', line_id: 'gone' },
  );
  assert.equal(await p.page.evaluate(() => window.__velmora.PriceLineManager._lines.has('gone')), false);
  await p.send(...createSeries('s'), { action: 'create_price_line', id: 's', line_id: 'gone', options: { price: 105 } });
  assert.deepEqual(
    (await lines('s')).map((l) => l.price),
    [105],
  );
  assert.equal(p.pageErrors.length, start.errors);
});

test('price-line options that are not an object are refused with a warning', async () => {
  const start = await fresh();
  await p.send(
    ...createSeries('s'),
    { action: 'create_price_line', id: 's', line_id: 'L', options: { price: 101 } },
    { action: 'create_price_line', id: 's', line_id: 'M', options: 'price=5' },
    { action: 'update_price_line', line_id: 'L', options: [1, 2] },
  );
  assert.deepEqual(
    (await lines('s')).map((l) => l.price),
    [101],
  );
  const warned = p.consoleMessages
    .slice(start.console)
    .filter((m) => m.type === 'warning' && m.text.includes('options must be an object'));
  assert.equal(warned.length, 2);
});
