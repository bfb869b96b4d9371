// Positions panel: tables, close buttons, performance summary, bad records, dock, chevron, tabs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { notes, recordNotes, waitNote } from './notes.mjs';

const h = sharedChartPage({ reset: false });
let p; // one page for the whole file, each test sets the state it needs
before(async () => {
  p = await h.page();
  await recordNotes(p.page);
});

const rows = (p, bodyId) =>
  p.page.evaluate(
    (id) => [...document.getElementById(id).rows].map((r) => [...r.cells].map((c) => [c.textContent, c.className])),
    bodyId,
  );

const summaryText = (p) =>
  p.page.evaluate(() => {
    const pnl = document.getElementById('total-pnl');
    return { pnl: pnl.textContent, cls: pnl.className, wr: document.getElementById('win-rate').textContent };
  });

const waitNotification = (p, text, type) => waitNote(p.page, text, type);

test('positions rows show the records, and a close button sends the id as text', async () => {
  await p.send(
    { action: 'set_trading_visibility', data: { visible: true } },
    {
      action: 'update_positions',
      data: [
        { id: 17, side: 'buy', qty: 2, entry: 100, price: 101.456, tp: 0, pnl: 0 },
        { id: 'x<b>', side: 'sell', qty: 0.5, entry: 99.999, price: 98, tp: 90, sl: 105.5, pnl: -3.254 },
      ],
    },
  );
  assert.deepEqual(await rows(p, 'positions-body'), [
    [
      ['BUY', 'side-buy'],
      ['2', ''],
      ['100.00', ''],
      ['101.46', ''],
      ['-', ''],
      ['-', ''],
      ['0.00', 'pnl-up'],
      ['×', 'close-pos-cell'],
    ],
    [
      ['SELL', 'side-sell'],
      ['0.5', ''],
      ['100.00', ''],
      ['98.00', ''],
      ['90.00', ''],
      ['105.50', ''],
      ['-3.25', 'pnl-down'],
      ['×', 'close-pos-cell'],
    ],
  ]);
  await p.page.click('#positions-body tr:nth-child(1) .close-pos-btn');
  await waitNotification(p, 'Closing BUY 2', 'info');
  assert.deepEqual(p.emitted('close_position').at(-1), {
    action: 'close_position',
    data: { id: '17', side: 'buy', qty: 2, entry: 100 },
  });
  // The row stays until the controlling process sends new positions.
  assert.equal((await rows(p, 'positions-body')).length, 2);
});

test('the summary combines open and realised P/L and shows the win rate', async () => {
  const trade = (pnl) => ({ side: 'buy', qty: 1, entry: 1, exit: 2, pnl });
  // Both lists are sent every time, so each case stands alone; an empty history reads "WR: 0%".
  const cases = [
    {
      positions: [{ side: 'buy', qty: 1, entry: 1, price: 1, pnl: 12.5 }],
      history: [trade(5), trade(-25)],
      pnl: 'P/L: -7.50',
      cls: 'pnl-down',
      wr: 'WR: 50.0%',
    },
    { positions: [], history: [trade(3), trade(2), trade(-1)], pnl: 'P/L: 4.00', cls: 'pnl-up', wr: 'WR: 66.7%' },
    { positions: [], history: [trade(0), trade(-1)], pnl: 'P/L: -1.00', cls: 'pnl-down', wr: 'WR: 0.0%' },
    { positions: [], history: [], pnl: 'P/L: 0.00', cls: 'pnl-up', wr: 'WR: 0%' },
  ];
  for (const c of cases) {
    await p.send({ action: 'update_positions', data: c.positions }, { action: 'update_history', data: c.history });
    assert.deepEqual(await summaryText(p), { pnl: c.pnl, cls: c.cls, wr: c.wr }, JSON.stringify(c));
  }
  assert.deepEqual(await p.page.evaluate(() => [window.__velmora.lastActivePnl, window.__velmora.lastHistData]), [
    0,
    { pnl: 0, wr: 0 },
  ]);
});

test('history rows: side class from the text, a zero P/L is a gain but not a win', async () => {
  await p.send({ action: 'update_positions', data: [] });
  await p.send({
    action: 'update_history',
    data: [
      { side: 'sell', qty: 3, entry: 10, exit: 9.5, pnl: 0 },
      { side: 'buy', qty: 1, entry: 5, exit: 4, pnl: -1 },
    ],
  });
  assert.deepEqual(await rows(p, 'history-body'), [
    [
      ['SELL', 'side-sell'],
      ['3', ''],
      ['10.00', ''],
      ['9.50', ''],
      ['0.00', 'pnl-up'],
    ],
    [
      ['BUY', 'side-buy'],
      ['1', ''],
      ['5.00', ''],
      ['4.00', ''],
      ['-1.00', 'pnl-down'],
    ],
  ]);
  assert.deepEqual(await summaryText(p), { pnl: 'P/L: -1.00', cls: 'pnl-down', wr: 'WR: 0.0%' });
});

test('a record with a wrong field type fails the command and leaves the table as it was', async () => {
  const good = { side: 'buy', qty: 1, entry: 1, price: 1, pnl: 1 };
  const goodTrade = { side: 'buy', qty: 1, entry: 1, exit: 1, pnl: 1 };
  const cases = [
    { action: 'update_positions', body: 'positions-body', bad: { ...good, side: 1 } },
    { action: 'update_positions', body: 'positions-body', bad: { ...good, entry: '1' } },
    { action: 'update_positions', body: 'positions-body', bad: { ...good, price: null } },
    { action: 'update_positions', body: 'positions-body', bad: { ...good, tp: 'x' } },
    { action: 'update_positions', body: 'positions-body', bad: { ...good, sl: '5' } },
    { action: 'update_positions', body: 'positions-body', bad: 'not a record' },
    { action: 'update_history', body: 'history-body', bad: { ...goodTrade, exit: '2' } },
    { action: 'update_history', body: 'history-body', bad: { ...goodTrade, pnl: undefined } },
  ];
  for (const c of cases) {
    const first = c.action === 'update_positions' ? good : goodTrade;
    await p.send({ action: c.action, data: [first, first] });
    const before = await summaryText(p);
    const table = await rows(p, c.body);
    const errors = p.consoleMessages.length;
    await p.send({ action: c.action, data: [first, c.bad, first] });
    assert.deepEqual(await rows(p, c.body), table, JSON.stringify(c.bad));
    assert.deepEqual(await summaryText(p), before);
    assert.ok(
      p.consoleMessages.slice(errors).some((m) => m.type === 'error' && m.text.includes(`Error executing ${c.action}`)),
      JSON.stringify(c.bad),
    );
  }
  // The queue goes on after the failure.
  await p.send({ action: 'update_positions', data: [good] }, { action: 'update_history', data: [] });
  assert.equal((await rows(p, 'positions-body')).length, 1);
});

test('the dock follows the panel: shown it takes room (its header alone while empty), hidden it gives it back', async () => {
  const state = () =>
    p.page.evaluate(() => ({
      dock: document.body.classList.contains('has-bottom-dock'),
      folded: document.body.classList.contains('bottom-dock-collapsed'),
    }));
  await p.send({ action: 'set_trading_visibility', data: { visible: false } }, { action: 'update_positions', data: [] });
  assert.deepEqual(await state(), { dock: false, folded: true });
  await p.send({ action: 'set_trading_visibility', data: { visible: true } });
  const shown = await p.page.evaluate(() =>
    ['trade-panel', 'positions-panel'].map((id) => document.getElementById(id).classList.contains('hidden')),
  );
  assert.deepEqual(shown, [false, false]);
  assert.deepEqual(await state(), { dock: true, folded: true }, 'docked from the first frame, before any position');
  await p.send({ action: 'update_positions', data: [{ side: 'buy', qty: 1, entry: 1, price: 2, pnl: 1 }] });
  assert.deepEqual(await state(), { dock: true, folded: false }, 'unfolds with its first position');
  await p.send({ action: 'set_trading_visibility', data: {} });
  assert.deepEqual(await state(), { dock: false, folded: false });
  await p.send({ action: 'update_positions', data: [] });
  assert.deepEqual(await state(), { dock: false, folded: true });
});

test('the chevron hides the panel, releases the dock, says so and nudges a resize', async () => {
  await p.send({ action: 'set_trading_visibility', data: { visible: true } }, { action: 'update_positions', data: [] });
  await p.page.evaluate(() => {
    window.__resizes = 0;
    window.addEventListener('resize', () => window.__resizes++);
  });
  await p.page.waitForTimeout(400); // the panel has slid in
  await p.page.click('#positions-panel .panel-control-close');
  await waitNotification(p, 'Positions Window Hidden');
  assert.equal(await p.page.evaluate(() => document.getElementById('positions-panel').classList.contains('hidden')), true);
  assert.equal(await p.page.evaluate(() => document.body.classList.contains('has-bottom-dock')), false);
  await p.page.waitForFunction(() => window.__resizes > 0);
  // Shown again through the menu path: docked, and no notification this time.
  await p.page.evaluate(() => window.__velmora.togglePanel('positions-panel'));
  assert.equal(await p.page.evaluate(() => document.body.classList.contains('has-bottom-dock')), true);
  assert.deepEqual(
    (await notes(p.page)).filter((n) => n.text === 'Positions Window Hidden'),
    [{ text: 'Positions Window Hidden', type: 'notification-info' }],
  );
});

test('tabs switch between the positions and history tables', async () => {
  await p.send({ action: 'set_trading_visibility', data: { visible: true } });
  await p.page.waitForTimeout(400);
  const state = () =>
    p.page.evaluate(() => ({
      active: document.getElementById('tab-active').classList.contains('active'),
      history: document.getElementById('tab-history').classList.contains('active'),
      activeShown: getComputedStyle(document.getElementById('active-content')).display !== 'none',
      historyShown: getComputedStyle(document.getElementById('history-content')).display !== 'none',
    }));
  await p.page.click('#tab-history');
  assert.deepEqual(await state(), { active: false, history: true, activeShown: false, historyShown: true });
  await p.page.click('#tab-active');
  assert.deepEqual(await state(), { active: true, history: false, activeShown: true, historyShown: false });
});
