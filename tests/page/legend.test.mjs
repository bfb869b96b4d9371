// Chart legends: row order, indicator groups and their names, visibility switches with the pane
// re-layout, remove buttons, ids holding any character, the refresh from new data, and the whole-legend
// switches.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0, points } from '../shared/bars.mjs';

// One page for the whole file (starting a page is the slow part); each test works on a chart of its
// own, all four shown.
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await p.send({ action: 'set_layout', layout: '2x2' });
});

const bars = (n, from = 100) =>
  Array.from({ length: n }, (_, i) => ({
    time: T0 + i * 60,
    open: from + i,
    high: from + i + 2,
    low: from + i - 2,
    close: from + i + 1,
  }));
const values = (n, from = 10) => points(n, (i) => from + i);

const line = (id, extra = {}, chartId = 'chart-0') => ({
  action: 'create_line_series',
  chartId,
  id,
  name: id,
  options: { color: '#2196f3' },
  ...extra,
});

/** The legend content of a chart as a list of { id, kind, name } in document order (top level only). */
function legendEntries(p, chartId = 'chart-0') {
  return p.page.evaluate((cid) => {
    const content = document.getElementById(`${cid}-legend`).querySelector('.legend-content');
    return Array.from(content.children).map((node) => ({
      id: node.id,
      cls: node.className,
      name: node.querySelector('.legend-name')?.textContent ?? null,
    }));
  }, chartId);
}

/** Clicks an element found by id (and an optional inner selector) with the real pointer. */
async function clickIn(p, id, selector) {
  const handle = await p.page.evaluateHandle(
    ([elementId, inner]) => {
      const node = document.getElementById(elementId);
      return inner ? node.querySelector(inner) : node;
    },
    [id, selector],
  );
  await handle.asElement().click({ force: true });
  await p.settle();
}

/** Clicks an element found by id (and an optional inner selector) with a DOM click. */
async function domClick(p, id, selector) {
  await p.page.evaluate(
    ([elementId, inner]) => {
      const node = document.getElementById(elementId);
      (inner ? node.querySelector(inner) : node).click();
    },
    [id, selector],
  );
  await p.settle();
}

function visibleOf(p, ids) {
  return p.page.evaluate((list) => list.map((id) => window.__velmora.seriesMap.get(id).options().visible), ids);
}

/** The page's ids of the series in each of the chart's panes, top to bottom. */
function panesOf(p, chartId) {
  return p.page.evaluate((cid) => {
    const names = new Map([...window.__velmora.seriesMap].map(([name, series]) => [series, name]));
    return window.__velmora.charts
      .get(cid)
      .panes()
      .map((pane) => pane.getSeries().map((s) => names.get(s)));
  }, chartId);
}

test('plain rows stand newest first; groups follow below them in order of creation', async () => {
  await p.send(
    line('A'),
    line('B'),
    { action: 'create_candlestick_series', chartId: 'chart-0', id: 'C', name: 'C', options: { upColor: '#26a69a' } },
    line('osc-line', { indicator: 'osc-1' }),
    line('D'),
    line('rsi-line', { indicator: 'rsi-1' }),
    line('osc-signal', { indicator: 'osc-1' }),
  );
  assert.deepEqual(
    (await legendEntries(p)).map((e) => e.id),
    [
      'chart-0-legend-item-D',
      'chart-0-legend-item-C',
      'chart-0-legend-item-B',
      'chart-0-legend-item-A',
      'chart-0-legend-group-osc-1',
      'chart-0-legend-group-rsi-1',
    ],
  );
  const groupRows = await p.page.evaluate(() =>
    Array.from(document.getElementById('chart-0-group-content-osc-1').children).map((n) => [
      n.dataset.seriesId,
      n.querySelector('.legend-sub-label').textContent,
    ]),
  );
  assert.deepEqual(groupRows, [
    ['osc-line', 'osc-line:'],
    ['osc-signal', 'osc-signal:'],
  ]);
});

test('group names carry the parameters; a new type name renames, a bare refresh leaves them', async () => {
  const header = (ind) =>
    p.page.evaluate((i) => document.getElementById(`chart-1-group-row-${i}`).querySelector('.legend-name').textContent, ind);
  const data = (id, ind, extra = {}) => ({
    action: 'set_series_data',
    chartId: 'chart-1',
    id,
    data: values(3),
    indicator: ind,
    ...extra,
  });
  const steps = [
    // [what happens, indicator, expected header]
    [
      () =>
        p.send(
          line(
            'o1',
            { indicator: 'osc-2', indicatorTypeName: 'Osc', indicatorParams: { period: 14, smooth: true, nested: { a: 1 } } },
            'chart-1',
          ),
        ),
      'osc-2',
      'Osc (14)',
    ],
    [() => p.send(data('o1', 'osc-2', { indicatorTypeName: 'Oscillator' })), 'osc-2', 'Oscillator (14)'],
    [() => p.send(line('n1', { indicator: 'plain-1' }, 'chart-1')), 'plain-1', 'plain-1'],
    // No type name: the catalogue names the indicator, by its id without the instance number or by its type.
    [
      () =>
        p.send(
          { action: 'set_available_indicators', data: { rsi: { name: 'RSI' }, macd: { name: 'MACD' } } },
          line('r1', { indicator: 'rsi-1', indicatorParams: { period: 14 } }, 'chart-1'),
        ),
      'rsi-1',
      'RSI (14)',
    ],
    [
      () => p.send(line('m1', { indicator: 'm-7', ind_type: 'macd', indicatorParams: { fast: 12, slow: 26 } }, 'chart-1')),
      'm-7',
      'MACD (12, 26)',
    ],
    [() => p.send(line('n2', { indicator: 'plain-2', indicatorTypeName: 'Trend' }, 'chart-1')), 'plain-2', 'Trend'],
    // Neither a type name nor parameters: the header stays.
    [() => p.send(data('n2', 'plain-2', { humanName: 'Fast' })), 'plain-2', 'Trend'],
    // New parameters without a type name: the name shown stays and the parameters are renewed.
    [
      () =>
        p.page.evaluate(() =>
          window.__velmora.indicatorsMetadata.set('osc-2', { params: { period: 21, source: 'close', on: false } }),
        ),
      'osc-2',
      'Oscillator (14)',
    ],
    [() => p.send(data('o1', 'osc-2')), 'osc-2', 'Oscillator (21, close)'],
  ];
  for (const [step, indicator, expected] of steps) {
    await step();
    assert.equal(await header(indicator), expected, String(step));
  }
  // The hover title was fixed at creation; the human name renewed the series row's label.
  assert.equal(await p.page.evaluate(() => document.querySelector('#chart-1-group-row-osc-2 .legend-name').title), 'Osc (14)');
  assert.equal(
    await p.page.evaluate(() => document.querySelector('#chart-1-legend-item-n2 .legend-sub-label').textContent),
    'Fast:',
  );
});

test('a series that already has a plain row keeps it when it later arrives with an indicator id', async () => {
  await p.send(line('S', {}, 'chart-1'), {
    action: 'set_series_data',
    chartId: 'chart-1',
    id: 'S',
    data: values(3),
    indicator: 'ind',
  });
  const state = await p.page.evaluate(() => ({
    row: document.getElementById('chart-1-legend-item-S').className,
    mainSid: document.getElementById('chart-1-legend-group-ind').dataset.mainSid,
    subRows: document.getElementById('chart-1-group-content-ind').children.length,
  }));
  assert.deepEqual(state, { row: 'legend-item', mainSid: 'S', subRows: 0 });
});

test('hiding an indicator hides its series, dims its group and gives up its pane; a second click restores', async () => {
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-2', id: 'price', name: 'P', options: {} },
    { action: 'set_series_data', chartId: 'chart-2', id: 'price', data: bars(10) },
    line('macd', { indicator: 'macd-1', options: { color: '#f00', priceScaleId: 'pane_a' } }, 'chart-2'),
    line('signal', { indicator: 'macd-1', options: { color: '#0f0', priceScaleId: 'pane_a' } }, 'chart-2'),
    line('rsi', { indicator: 'rsi-2', options: { color: '#00f', priceScaleId: 'pane_b' } }, 'chart-2'),
    ...['macd', 'signal', 'rsi'].map((id) => ({ action: 'set_series_data', chartId: 'chart-2', id, data: values(10) })),
  );
  const twoPanes = [['price'], ['macd', 'signal'], ['rsi']];
  assert.deepEqual(await panesOf(p, 'chart-2'), twoPanes);

  const look = () =>
    p.page.evaluate(() => ({
      group: document.getElementById('chart-2-legend-group-macd-1').style.opacity,
      headerEye: document.querySelector('#chart-2-group-row-macd-1 .legend-visibility-btn').style.opacity,
      rowEyes: Array.from(document.querySelectorAll('#chart-2-group-content-macd-1 .legend-visibility-btn')).map(
        (e) => e.style.opacity,
      ),
      rows: Array.from(document.querySelectorAll('#chart-2-group-content-macd-1 .legend-sub-item')).map((e) => e.style.opacity),
    }));

  await clickIn(p, 'chart-2-group-row-macd-1', '.legend-visibility-btn');
  assert.deepEqual(await visibleOf(p, ['macd', 'signal', 'rsi', 'price']), [false, false, true, true]);
  assert.deepEqual(await look(), { group: '0.6', headerEye: '0.3', rowEyes: ['0.3', '0.3'], rows: ['', ''] });
  // The hidden group's series wait in the main pane; its pane is gone.
  assert.deepEqual(await panesOf(p, 'chart-2'), [['price', 'macd', 'signal'], ['rsi']]);

  await clickIn(p, 'chart-2-group-row-macd-1', '.legend-visibility-btn');
  assert.deepEqual(await visibleOf(p, ['macd', 'signal', 'rsi']), [true, true, true]);
  assert.deepEqual(await look(), { group: '1', headerEye: '1', rowEyes: ['1', '1'], rows: ['', ''] });
  assert.deepEqual(await panesOf(p, 'chart-2'), twoPanes);

  // One series of the group through its own eye: only that series, and the panes stay as they are.
  await clickIn(p, 'chart-2-legend-item-signal', '.legend-visibility-btn');
  assert.deepEqual(await visibleOf(p, ['macd', 'signal']), [true, false]);
  assert.deepEqual(
    await p.page.evaluate(() => {
      const row = document.getElementById('chart-2-legend-item-signal');
      return [row.style.opacity, row.querySelector('.legend-visibility-btn').style.opacity];
    }),
    ['0.6', '0.3'],
  );
  assert.deepEqual(await panesOf(p, 'chart-2'), twoPanes);
});

test('ids with spaces, dots, colons, quotes and "<" work and show as typed', async () => {
  const ids = ['a b', 'x.y:z', `q"u'o`, '<img src=x onerror=alert(1)>', '#hash [1]'];
  await p.send(
    ...ids.flatMap((id) => [
      { action: 'create_line_series', chartId: 'chart-3', id, name: `<b>${id}</b>`, options: { color: '#fff' } },
      { action: 'set_series_data', chartId: 'chart-3', id, data: values(8) },
    ]),
  );
  const indicator = 'ind "1".v:2 <i>';
  await p.send(
    {
      action: 'create_line_series',
      chartId: 'chart-3',
      id: 'grp line',
      name: 'g',
      options: { color: '#fff' },
      indicator,
      indicatorTypeName: '<Osc>',
    },
    { action: 'set_series_data', chartId: 'chart-3', id: 'grp line', data: values(8) },
  );
  const names = await p.page.evaluate(
    (list) => list.map((id) => document.getElementById(`chart-3-legend-item-${id}`).querySelector('.legend-name').textContent),
    ids,
  );
  assert.deepEqual(
    names,
    ids.map((id) => `<b>${id}</b>`),
  );
  assert.equal(
    await p.page.evaluate(() => document.querySelectorAll('.legend-content b, .legend-content img, .legend-content i').length),
    0,
  );
  assert.equal(
    await p.page.evaluate(
      (ind) => document.getElementById(`chart-3-group-row-${ind}`).querySelector('.legend-name').textContent,
      indicator,
    ),
    '<Osc>',
  );

  // Eye and remove buttons act on exactly their own series.
  for (const id of ids) await domClick(p, `chart-3-legend-item-${id}`, '.legend-visibility-btn');
  assert.deepEqual(
    await visibleOf(p, ids),
    ids.map(() => false),
  );
  await clickIn(p, `chart-3-legend-group-${indicator}`, '.legend-visibility-btn');
  assert.deepEqual(await visibleOf(p, ['grp line']), [false]);
  for (const id of ids) await domClick(p, `chart-3-legend-item-${id}`, '.legend-close');
  const left = await p.page.evaluate(
    (list) => list.map((id) => [window.__velmora.seriesMap.has(id), !!document.getElementById(`chart-3-legend-item-${id}`)]),
    ids,
  );
  assert.deepEqual(
    left,
    ids.map(() => [false, false]),
  );

  // The group's remove button removes the indicator by its id as typed: group and series go, and the
  // removal is reported.
  await clickIn(p, `chart-3-group-row-${indicator}`, '.legend-close');
  assert.deepEqual(
    await p.page.evaluate(
      (ind) => [!!document.getElementById(`chart-3-legend-group-${ind}`), window.__velmora.seriesMap.has('grp line')],
      indicator,
    ),
    [false, false],
  );
  assert.deepEqual(p.emitted('remove_indicator'), [{ action: 'remove_indicator', data: { indicator } }]);
  assert.deepEqual(p.pageErrors, []);
});

test("a row's gear opens the settings of the indicator named like the row, and only then", async () => {
  const modalOpen = () => p.page.evaluate(() => document.getElementById('modal-overlay').classList.contains('active'));
  await p.send(line('Osc <x>', {}, 'chart-3'), line('nothing', {}, 'chart-3'));
  await domClick(p, 'chart-3-legend-item-nothing', '.legend-settings-btn');
  assert.equal(await modalOpen(), false);
  await p.send({
    action: 'register_indicator_metadata',
    indicator: 'Osc <x>',
    data: { params: { period: 3 }, schema: { period: { type: 'int', default: 14 } } },
  });
  await domClick(p, 'chart-3-legend-item-Osc <x>', '.legend-settings-btn');
  assert.equal(await modalOpen(), true);
  await p.page.evaluate(() => window.__velmora.closeModal());
});

test('a candlestick row keeps its kind and colour through the legend refresh of new data', async () => {
  await p.send(
    { action: 'create_candlestick_series', chartId: 'chart-3', id: 'main', name: 'ABC', options: { upColor: '#26a69a' } },
    line('L', { options: { color: 'rgb(255, 0, 0)' } }, 'chart-3'),
  );
  for (const command of [
    { action: 'set_series_data', chartId: 'chart-3', id: 'main', data: bars(8), name: 'ABC 5m', humanName: 'Price' },
    { action: 'update_series_data', chartId: 'chart-3', id: 'main', data: bars(9)[8], humanName: 'Price' },
    { action: 'set_series_data', chartId: 'chart-3', id: 'L', data: values(8), name: 'L2', humanName: 'x' },
  ]) {
    await p.send(command);
  }
  const rows = await p.page.evaluate(() =>
    ['main', 'L'].map((id) => {
      const row = document.getElementById(`chart-3-legend-item-${id}`);
      return {
        cls: row.className,
        name: row.querySelector('.legend-name').textContent,
        status: !!row.querySelector('.legend-status-line'),
        color: row.querySelector('.legend-color')?.style.background ?? null,
      };
    }),
  );
  assert.deepEqual(rows, [
    { cls: 'legend-item candle-item', name: 'main', status: true, color: null },
    { cls: 'legend-item', name: 'L2', status: false, color: 'rgb(255, 0, 0)' },
  ]);
});

test('toggleLegend collapses every legend; set_legend_visibility hides them independently', async () => {
  const state = () =>
    p.page.evaluate(() =>
      Array.from(document.querySelectorAll('.chart-legend')).map((l) => [
        l.classList.contains('collapsed'),
        l.classList.contains('hidden'),
      ]),
    );
  const all = (pair) => Array.from({ length: 4 }, () => pair);
  const steps = [
    // The View menu's "Legend" entry.
    [() => p.page.evaluate(() => window.__velmora.togglePanel('legend')), all([true, false])],
    [() => p.send({ action: 'set_legend_visibility', data: { visible: false } }), all([true, true])],
    [() => p.send({ action: 'set_legend_visibility', data: { visible: true } }), all([true, false])],
    [() => p.page.evaluate(() => window.__velmora.toggleLegend()), all([false, false])],
    [() => p.send({ action: 'set_legend_visibility', data: {} }), all([false, true])],
  ];
  for (const [step, expected] of steps) {
    await step();
    assert.deepEqual(await state(), expected);
  }
  // Without a data object the command fails in its handler and the queue goes on.
  await p.send({ action: 'set_legend_visibility' }, { action: 'set_legend_visibility', data: { visible: true } });
  assert.deepEqual(await state(), all([false, false]));
});

test('symbol buttons and the markup symbols draw as vector icons and keep their symbol as text', async () => {
  await p.send(line('icons-row', { indicator: 'icons-ind' }));
  const got = await p.page.evaluate(() => {
    const describe = (node) => {
      const svg = node.querySelector(':scope > svg.icon');
      const box = svg?.getBoundingClientRect();
      const shapes = svg ? svg.querySelectorAll('path, circle').length : 0;
      return { text: node.textContent, drawn: Boolean(box && box.width >= 8 && box.height >= 8 && shapes > 0) };
    };
    // The header's buttons show on hover; shown here to measure them.
    const row = document.getElementById('chart-0-group-row-icons-ind');
    row.querySelector('.legend-header-actions').style.opacity = '1';
    return [
      ...['.legend-visibility-btn', '.legend-settings-btn'].map((s) => describe(row.querySelector(s))),
      describe(document.querySelector('.app-icon')),
      {
        text: document.getElementById('modal-indicator-icon').textContent,
        drawn: document.querySelector('#modal-indicator-icon > svg.icon-gear') !== null,
      },
    ];
  });
  assert.deepEqual(got, [
    { text: '\u{1F441}\u{FE0F}', drawn: true },
    { text: '\u2699\uFE0F', drawn: true },
    { text: '📈', drawn: true },
    { text: '⚙️', drawn: true },
  ]);
});

test('volume bars read under their instrument; an indicator of one series is one row', async () => {
  await p.send(
    line('ref9', {}, 'chart-2'),
    { action: 'create_candlestick_series', chartId: 'chart-2', id: 'inst9', name: 'INST', options: {} },
    { action: 'set_series_data', chartId: 'chart-2', id: 'inst9', data: bars(5) },
    { action: 'set_volume_data', chartId: 'chart-2', id: 'inst9', data: bars(5).map((b) => ({ ...b, volume: 10 })) },
    line('sma9', { indicator: 'sma-9', options: { color: '#f5c542' } }, 'chart-2'),
    { action: 'set_series_data', chartId: 'chart-2', id: 'sma9', data: values(5) },
  );
  const ids = (await legendEntries(p, 'chart-2')).map((e) => e.id);
  const at = (id) => ids.indexOf(`chart-2-legend-item-${id}`);
  assert.deepEqual([at('volume-inst9'), at('ref9')], [at('inst9') + 1, at('inst9') + 2], ids.join(' '));

  /** What shows of the group: its class, whether its header's colour and its series rows are displayed. */
  const group = () =>
    p.page.evaluate(() => {
      const g = document.getElementById('chart-2-legend-group-sma-9');
      const shown = (node) => node !== null && getComputedStyle(node).display !== 'none' && node.getClientRects().length > 0;
      return {
        cls: g.className,
        headerColour: shown(g.querySelector('.legend-group-header .legend-color')),
        rows: Array.from(g.querySelectorAll('.legend-sub-item')).map(shown),
        value: g.querySelector('.legend-group-header .legend-value').textContent,
      };
    });
  assert.deepEqual(await group(), { cls: 'legend-group single', headerColour: true, rows: [false], value: '14.00' });
  await p.send(line('sma9b', { indicator: 'sma-9' }, 'chart-2'), {
    action: 'set_series_data',
    chartId: 'chart-2',
    id: 'sma9b',
    data: values(5, 20),
  });
  assert.deepEqual(await group(), { cls: 'legend-group', headerColour: false, rows: [true, true], value: '14.00' });
  await p.send({ action: 'remove_series', chartId: 'chart-2', id: 'sma9b' });
  assert.deepEqual(await group(), { cls: 'legend-group single', headerColour: true, rows: [false], value: '14.00' });
});
