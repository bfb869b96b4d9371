// Info panel: rows keyed by the folded name, value texts and sentiment classes, show / fold / hide.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
});

const rowsOf = () =>
  p.page.evaluate(() =>
    [...document.querySelectorAll('#info-content .info-row')].map((row) => {
      const val = row.querySelector('.info-val');
      return {
        id: row.id,
        label: row.querySelector('.info-label').textContent,
        text: val.textContent,
        shown: val.innerText,
        classes: [...val.classList].filter((c) => c !== 'info-val'),
      };
    }),
  );

const panelClasses = () =>
  p.page.evaluate(() => {
    const panel = document.getElementById('info-panel');
    return { hidden: panel.classList.contains('hidden'), collapsed: panel.classList.contains('collapsed') };
  });

test('values take their text and exactly one sentiment class, tested in order', async () => {
  const cases = [
    ['Bullish', 'Bullish', ['info-up']],
    ['Strong Buy', 'Strong Buy', ['info-up']],
    ['Uptrend', 'Uptrend', ['info-up']],
    ['Bearish', 'Bearish', ['info-down']],
    ['Sell', 'Sell', ['info-down']],
    ['Downtrend', 'Downtrend', ['info-down']],
    ['Sideways', 'Sideways', ['info-neutral']],
    ['Neutral', 'Neutral', ['info-neutral']],
    ['Range', 'Range', []],
    ['Support', 'Support', ['info-up']],
    ['Setup', 'Setup', ['info-up']],
    ['up then down', 'up then down', ['info-up']],
    [0, 'NA', []],
    [1.5, '1.5', []],
    [false, 'NA', []],
    ['', 'NA', []],
    [null, 'NA', []],
    ['<img src=x onerror="window.__pwned=1">', '<img src=x onerror="window.__pwned=1">', []],
  ];
  const data = Object.fromEntries(cases.map(([value], i) => [`v${i}`, value]));
  await p.send({ action: 'update_info_panel', data });
  const rows = await rowsOf();
  cases.forEach(([value, text, classes], i) => {
    assert.deepEqual({ text: rows[i].text, classes: rows[i].classes }, { text, classes }, `value ${JSON.stringify(value)}`);
  });
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  // A later value replaces the class: "Sell" becomes "Range".
  await p.send({ action: 'update_info_panel', data: { v4: 'Range' } });
  assert.deepEqual((await rowsOf())[4].classes, []);
});

test('names fold to one row key; the first spelling labels the row; words show capitalised', async () => {
  await p.send({ action: 'update_info_panel', data: { 'Market Trend': 'strong buy', Trend: 'up', '<b>Name</b>': 'x' } });
  await p.send({ action: 'update_info_panel', data: { 'Market  Trend': 'sideways', trend: 'down' } });
  const rows = (await rowsOf()).filter((r) => !r.id.startsWith('info-v'));
  assert.deepEqual(
    rows.map((r) => [r.id, r.label, r.text, r.classes]),
    [
      ['info-market-trend', 'Market Trend', 'sideways', ['info-neutral']],
      ['info-trend', 'Trend', 'down', ['info-down']],
      ['info-<b>name</b>', '<b>Name</b>', 'x', []],
    ],
  );
  await p.send({ action: 'update_info_panel', data: { 'Market Trend': 'strong buy' } });
  assert.equal((await rowsOf()).find((r) => r.id === 'info-market-trend').shown, 'Strong Buy');
});

test('every update shows and unfolds the panel; the header folds it; visibility hides it', async () => {
  const fresh = await h.newPage();
  const state = () =>
    fresh.page.evaluate(() => {
      const panel = document.getElementById('info-panel');
      return { hidden: panel.classList.contains('hidden'), collapsed: panel.classList.contains('collapsed') };
    });
  assert.deepEqual(await state(), { hidden: true, collapsed: false });
  await fresh.send({ action: 'update_info_panel', data: {} });
  assert.deepEqual(await state(), { hidden: false, collapsed: false });
  await fresh.page.click('#info-header');
  assert.deepEqual(await state(), { hidden: false, collapsed: true });
  await fresh.send({ action: 'set_info_panel_visibility', data: { visible: false } });
  assert.deepEqual(await state(), { hidden: true, collapsed: true });
  await fresh.send({ action: 'set_info_panel_visibility', data: { visible: true } });
  assert.deepEqual(await state(), { hidden: false, collapsed: true });
  await fresh.send({ action: 'set_info_panel_visibility', data: {} });
  assert.deepEqual(await state(), { hidden: true, collapsed: true });
  await fresh.send({ action: 'update_info_panel', data: { a: 1 } });
  assert.deepEqual(await state(), { hidden: false, collapsed: false });
  await fresh.close();
});

test('the panel gets its blur and shadow from the two tokens', async () => {
  await p.send({ action: 'update_info_panel', data: {} });
  const style = await p.page.evaluate(() => {
    const cs = getComputedStyle(document.getElementById('info-panel'));
    return { blur: cs.backdropFilter, shadow: cs.boxShadow };
  });
  assert.match(style.blur, /^blur\(\d+px\)$/);
  assert.notEqual(style.shadow, 'none');
  assert.deepEqual(await panelClasses(), { hidden: false, collapsed: false });
});

test('set_info_panel_visibility without a data object is refused and the queue goes on', async () => {
  const errors = p.consoleMessages.length;
  await p.send({ action: 'set_info_panel_visibility' }, { action: 'update_info_panel', data: { after: 'yes' } });
  assert.ok(
    p.consoleMessages
      .slice(errors)
      .some((m) => m.type === 'warning' && m.text === 'set_info_panel_visibility: no "data" (required); ignored'),
  );
  assert.ok((await rowsOf()).some((r) => r.id === 'info-after'));
});

test('long names and values wrap inside the panel instead of running past its edge', async () => {
  const long = 'x'.repeat(300);
  await p.send({ action: 'set_info_panel_visibility', data: { visible: true } });
  await p.send({ action: 'update_info_panel', data: { [`Name ${long}`]: `value ${long}`, Short: 'ok' } });
  const overflow = await p.page.evaluate(() => {
    const panel = document.getElementById('info-panel').getBoundingClientRect();
    return [...document.querySelectorAll('#info-content .info-label, #info-content .info-val')]
      .map((cell) => cell.getBoundingClientRect())
      .filter((box) => box.left < panel.left - 0.5 || box.right > panel.right + 0.5).length;
  });
  assert.equal(overflow, 0);
});
