// Indicator catalogue and search box, the settings dialog, update_indicator and remove_indicator.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { notes, recordNotes, waitNote } from './notes.mjs';

const h = sharedChartPage({ reset: false });
let p; // one page for the whole file; each test sets the state it needs
before(async () => {
  p = await h.page();
  await recordNotes(p.page);
});

const CATALOGUE = { sma: { name: 'SMA', is_overlay: true }, rsi: {} };

/** The list's entries of the program's catalogue (the page's built-ins, listed after them, left out unless `all`). */
const results = (p, all = false) =>
  p.page.evaluate((all) => {
    const list = document.getElementById('indicator-search-results');
    return {
      shown: !list.classList.contains('hidden'),
      items: [...list.querySelectorAll('.indicator-result-item')]
        .filter((item) => all || item.dataset.builtin !== 'true')
        .map((item) => [
          item.firstChild.textContent,
          item.querySelector('.indicator-category').textContent,
          item.classList.contains('selected'),
        ]),
    };
  }, all);

/** The two-entry catalogue, an empty box and a closed list; returns how many entries were added so far. */
async function catalogued() {
  await p.send({ action: 'set_available_indicators', data: CATALOGUE });
  await p.page.fill('#indicator-search-input', '');
  await p.page.mouse.click(600, 500);
  return p.emitted('add_indicator').length;
}
const addedSince = (count) => p.emitted('add_indicator').slice(count);

test('the catalogue keeps key order, names default to the id in capitals', async () => {
  await p.send({
    action: 'set_available_indicators',
    data: { sma: { name: 'SMA', is_overlay: true }, rsi: {}, macd: { name: '<i>MACD</i>', is_overlay: 'yes', extra: 1 } },
  });
  assert.deepEqual(await p.page.evaluate(() => window.__velmora.availableIndicators), [
    { id: 'sma', name: 'SMA', category: 'Overlay' },
    { id: 'rsi', name: 'RSI', category: 'Oscillator' },
    { id: 'macd', name: '<i>MACD</i>', category: 'Oscillator' },
  ]);
  await p.page.fill('#indicator-search-input', 'macd');
  assert.deepEqual((await results(p)).items, [['<i>MACD</i>', 'Oscillator', true]]);
});

test('search matches plain text and expressions, in catalogue order', async () => {
  await catalogued();
  const longExpression = '^s' + 'x?'.repeat(60); // over 100 characters: matched as plain text
  const cases = [
    ['rs', [['RSI', 'Oscillator', true]]],
    [
      's',
      [
        ['SMA', 'Overlay', true],
        ['RSI', 'Oscillator', false],
      ],
    ],
    [
      '  S ',
      [
        ['SMA', 'Overlay', true],
        ['RSI', 'Oscillator', false],
      ],
    ],
    ['^s', [['SMA', 'Overlay', true]]],
    ['^R.I$', [['RSI', 'Oscillator', true]]],
    ['(', []],
    ['zzz', []],
    [longExpression, []],
    ['^s' + 'x?'.repeat(49), [['SMA', 'Overlay', true]]],
  ];
  for (const [text, items] of cases) {
    await p.page.fill('#indicator-search-input', text);
    assert.deepEqual(await results(p), { shown: items.length > 0, items }, JSON.stringify(text));
  }
});

test('arrows stop at both ends, Enter adds the highlighted entry, the box empties', async () => {
  const added = await catalogued();
  const selected = async () => (await results(p, true)).items.findIndex((item) => item[2]);
  await p.page.fill('#indicator-search-input', 's');
  // The program's two entries, then the built-ins that match.
  const last = (await results(p, true)).items.length - 1;
  assert.ok(last > 1);
  const steps = [
    ['ArrowUp', 0],
    ['ArrowDown', 1],
    ...Array.from({ length: last }, (_, i) => ['ArrowDown', Math.min(last, i + 2)]),
    ['ArrowDown', last],
    ...Array.from({ length: last - 1 }, (_, i) => ['ArrowUp', last - 1 - i]),
  ];
  for (const [key, index] of steps) {
    await p.page.press('#indicator-search-input', key);
    assert.equal(await selected(), index, key);
  }
  await p.page.press('#indicator-search-input', 'Enter');
  assert.deepEqual(addedSince(added), [{ action: 'add_indicator', data: { type: 'rsi' } }]);
  assert.equal(await p.page.inputValue('#indicator-search-input'), '');
  assert.equal((await results(p)).shown, false);
  await waitNote(p.page, 'Added RSI', 'success');
  // Enter again in the empty box adds nothing.
  await p.page.press('#indicator-search-input', 'Enter');
  assert.equal(addedSince(added).length, 1);
});

test('emptying the box clears the matches, so Enter adds nothing', async () => {
  const added = await catalogued();
  await p.page.fill('#indicator-search-input', 'sma');
  assert.equal((await results(p)).shown, true);
  await p.page.fill('#indicator-search-input', '');
  assert.equal((await results(p)).shown, false);
  await p.page.press('#indicator-search-input', 'Enter');
  await p.page.press('#indicator-search-input', 'ArrowDown');
  assert.deepEqual(addedSince(added), []);
  assert.deepEqual(await results(p), { shown: false, items: [] });
});

test('Escape and a click outside hide the list; focus with text shows it again; a click adds', async () => {
  const added = await catalogued();
  await p.page.fill('#indicator-search-input', 's');
  await p.page.press('#indicator-search-input', 'Escape');
  assert.equal((await results(p)).shown, false);
  assert.equal(await p.page.evaluate(() => document.activeElement === document.getElementById('indicator-search-input')), false);
  await p.page.focus('#indicator-search-input');
  assert.equal((await results(p)).shown, true);
  await p.page.mouse.click(600, 500);
  assert.equal((await results(p)).shown, false);
  await p.page.focus('#indicator-search-input');
  await p.page.click('.indicator-result-item:nth-child(1)');
  assert.deepEqual(addedSince(added), [{ action: 'add_indicator', data: { type: 'sma' } }]);
  assert.equal(await p.page.inputValue('#indicator-search-input'), '');
  assert.equal((await results(p)).shown, false);
});

test('without the bridge a chosen entry is only written to the console', async () => {
  const p = await h.newPage({ bridge: false });
  await recordNotes(p.page);
  await p.page.evaluate((c) => window.__velmora.setAvailableIndicators(c), CATALOGUE);
  await p.page.fill('#indicator-search-input', 'sma');
  await p.page.press('#indicator-search-input', 'Enter');
  assert.ok(p.consoleMessages.some((m) => m.text === 'Standalone mode: addIndicator sma'));
  assert.deepEqual(await notes(p.page), []);
  await p.close();
});

const SCHEMA = {
  period: { type: 'int', default: 14 },
  factor: { type: 'float', default: 1.5, min: 0.5, max: 5, step: 0.5 },
};

const dialog = (p) =>
  p.page.evaluate(() => ({
    active: document.getElementById('modal-overlay').classList.contains('active'),
    title: document.getElementById('modal-indicator-name').textContent,
    fields: [...document.querySelectorAll('#modal-body .param-group')].map((g) => {
      const input = g.querySelector('input');
      return [g.querySelector('label').textContent, input.value, input.min, input.max, input.step];
    }),
  }));

test('the dialog is built from the schema; Save stores and sends the new parameters', async () => {
  const sentBefore = p.emitted('update_indicator').length;
  await p.send(
    {
      action: 'register_indicator_metadata',
      indicator: 'osc1',
      data: { params: { period: 20 }, schema: SCHEMA, owner_id: 'own-7', ind_type: 'osc' },
    },
    { action: 'open_indicator_settings', indicator: 'osc1' },
  );
  assert.deepEqual(await dialog(p), {
    active: true,
    title: 'osc1 Settings',
    fields: [
      ['period', '20', '', '', ''],
      ['factor', '1.5', '0.5', '5', '0.5'],
    ],
  });
  const saves = [
    [['21', '2.5'], { period: 21, factor: 2.5 }],
    [['7.9', ''], { period: 7, factor: null }],
  ];
  for (const [[period, factor], params] of saves) {
    await p.send({ action: 'open_indicator_settings', indicator: 'osc1' });
    await p.page.fill('#modal-body .param-group:nth-child(1) input', period);
    await p.page.fill('#modal-body .param-group:nth-child(2) input', factor);
    await p.page.click('#modal-save-btn');
    assert.deepEqual(p.emitted('update_indicator').at(-1), {
      action: 'update_indicator',
      data: { indicator: 'osc1', ind_type: 'osc', owner_id: 'own-7', params },
    });
    assert.deepEqual(await p.page.evaluate(() => window.__velmora.indicatorsMetadata.get('osc1').params), params);
    assert.equal((await dialog(p)).active, false);
  }
  // Cancel closes without sending.
  await p.send({ action: 'open_indicator_settings', indicator: 'osc1' });
  await p.page.click('#modal-overlay .cancel-btn');
  assert.equal((await dialog(p)).active, false);
  assert.equal(p.emitted('update_indicator').length, sentBefore + 2);
});

test('a record without a schema opens nothing; an empty schema opens an empty dialog', async () => {
  const sentBefore = p.emitted('update_indicator').length;
  await p.send(
    { action: 'register_indicator_metadata', indicator: 'noschema', data: { params: { a: 1 } } },
    { action: 'open_indicator_settings', indicator: 'noschema' },
    { action: 'open_indicator_settings', indicator: 'unknown' },
  );
  assert.equal((await dialog(p)).active, false);
  await p.send(
    { action: 'register_indicator_metadata', indicator: '<b>e</b>', data: { params: { a: 1 }, schema: {} } },
    { action: 'open_indicator_settings', indicator: '<b>e</b>' },
  );
  assert.deepEqual(await dialog(p), { active: true, title: '<b>e</b> Settings', fields: [] });
  await p.page.click('#modal-save-btn');
  assert.deepEqual(p.emitted('update_indicator').slice(sentBefore), [
    { action: 'update_indicator', data: { indicator: '<b>e</b>', params: {} } },
  ]);
});

test('update_indicator by command stores and echoes for a known id only', async () => {
  const sentBefore = p.emitted('update_indicator').length;
  await p.send(
    { action: 'register_indicator_metadata', indicator: 'k1', data: { params: { n: 1 }, schema: {}, ind_type: 'ema' } },
    { action: 'update_indicator', indicator: 'k1', params: { n: 5 } },
    { action: 'update_indicator', indicator: 'unknown', params: { n: 5 } },
    { action: 'update_indicator', indicator: 'k1' },
  );
  assert.deepEqual(p.emitted('update_indicator').slice(sentBefore), [
    { action: 'update_indicator', data: { indicator: 'k1', ind_type: 'ema', params: { n: 5 } } },
  ]);
  assert.deepEqual(await p.page.evaluate(() => window.__velmora.indicatorsMetadata.get('k1').params), { n: 5 });
  // The dialog's direct call form.
  await p.page.evaluate(() => window.__velmora.updateIndicator('k1', { n: 9 }));
  assert.deepEqual(p.emitted('update_indicator').at(-1).data.params, { n: 9 });
});

test('register_indicator_metadata without a data object is refused and the queue goes on', async () => {
  const logged = p.consoleMessages.length;
  await p.send(
    { action: 'register_indicator_metadata', indicator: 'bad' },
    { action: 'register_indicator_metadata', indicator: 'good', data: { params: {}, schema: {} } },
  );
  assert.ok(
    p.consoleMessages
      .slice(logged)
      .some((m) => m.type === 'warning' && m.text === 'register_indicator_metadata: no "data" (required); ignored'),
  );
  assert.deepEqual(await p.page.evaluate(() => ['bad', 'good'].map((id) => window.__velmora.indicatorsMetadata.has(id))), [
    false,
    true,
  ]);
});

test('remove_indicator takes the group, its series and its pane away once, and echoes the id', async () => {
  const indicator = { indicator: 'rsi-1', indicatorTypeName: 'RSI', indicatorParams: { period: 14 } };
  const paneOptions = (color) => ({ color, priceScaleId: 'pane_rsi' });
  const state = () =>
    p.page.evaluate(() => {
      const chart = window.__velmora.charts.get('chart-0');
      return {
        group: document.getElementById('chart-0-legend-group-rsi-1') !== null,
        series: [...window.__velmora.seriesMap.keys()].filter((id) => id.startsWith('rsi-1')),
        onChart: [...window.__velmora.chartSeriesMap.get('chart-0')].filter((id) => id.startsWith('rsi-1')),
        libraryCount: chart.panes().reduce((n, pane) => n + pane.getSeries().length, 0),
        panes: chart.panes().length,
      };
    });
  const createIndicator = () =>
    p.send(
      { action: 'create_line_series', id: 'rsi-1-line', options: paneOptions('#f00'), name: 'RSI', ...indicator },
      { action: 'create_line_series', id: 'rsi-1-signal', options: paneOptions('#0f0'), name: 'Signal', ...indicator },
    );
  // The two ways in: the command, and the legend group's remove button (the direct call form).
  const ways = [
    ['command', () => p.send({ action: 'remove_indicator', indicator: 'rsi-1' })],
    ['legend button', () => p.page.click('#chart-0-group-row-rsi-1 .legend-close').then(() => p.settle())],
  ];
  // The baseline: the chart laid out with no indicator pane.
  await p.send({ action: 'create_candlestick_series', id: 'base', options: {} }, { action: 'ensurePaneLayout' });
  const bare = await state();
  for (const [way, remove] of ways) {
    const removedBefore = p.emitted('remove_indicator').length;
    await createIndicator();
    const created = await state();
    assert.deepEqual(
      created,
      {
        group: true,
        series: ['rsi-1-line', 'rsi-1-signal'],
        onChart: ['rsi-1-line', 'rsi-1-signal'],
        libraryCount: bare.libraryCount + 2,
        panes: bare.panes + 1,
      },
      way,
    );
    await remove();
    assert.deepEqual(await state(), bare, way);
    assert.deepEqual(
      p.emitted('remove_indicator').slice(removedBefore),
      [{ action: 'remove_indicator', data: { indicator: 'rsi-1' } }],
      way,
    );
  }
  // Received again, it finds no group: nothing happens and nothing is sent.
  const removedBefore = p.emitted('remove_indicator').length;
  await p.send(
    { action: 'remove_indicator', indicator: 'rsi-1' },
    { action: 'remove_indicator', indicator: 'rsi-1', chartId: 'chart-1' },
  );
  assert.equal(p.emitted('remove_indicator').length, removedBefore);
  // The record stays.
  assert.equal(await p.page.evaluate(() => window.__velmora.indicatorsMetadata.has('rsi-1')), true);
});
