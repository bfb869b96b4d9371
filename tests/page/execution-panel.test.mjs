// Execution panel: initial state, BUY / SELL lines and their notifications, failures, dragging.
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

const summaryText = (p) =>
  p.page.evaluate(() => {
    const pnl = document.getElementById('total-pnl');
    return { pnl: pnl.textContent, cls: pnl.className, wr: document.getElementById('win-rate').textContent };
  });

const waitNotification = (p, text, type) => waitNote(p.page, text, type);

test('the panels start hidden with an empty summary and the Active tab selected', async () => {
  const state = await p.page.evaluate(() => ({
    trade: document.getElementById('trade-panel').classList.contains('hidden'),
    positions: document.getElementById('positions-panel').classList.contains('hidden'),
    activeTab: document.getElementById('tab-active').classList.contains('active'),
    historyShown: getComputedStyle(document.getElementById('history-content')).display !== 'none',
    dock: document.body.classList.contains('has-bottom-dock'),
    stored: [window.__velmora.lastActivePnl, window.__velmora.lastHistData],
  }));
  assert.deepEqual(state, {
    trade: true,
    positions: true,
    activeTab: true,
    historyShown: false,
    dock: false,
    stored: [undefined, undefined],
  });
  assert.deepEqual(await summaryText(p), { pnl: 'P/L: 0.00', cls: 'pnl-neutral', wr: 'WR: 0%' });
  assert.ok(p.consoleMessages.some((m) => m.text === 'UI Components Initialized.'));
});

test('BUY and SELL send the inputs as read, and confirm with the notification', async () => {
  await p.send({ action: 'set_trading_visibility', data: { visible: true } });
  const cases = [
    {
      qty: '2',
      tp: '',
      sl: '',
      button: '#buy-btn',
      data: { side: 'buy', qty: 2, tp: null, sl: null },
      note: 'Position: BUY 2 | TP: - SL: -',
    },
    {
      qty: '',
      tp: '',
      sl: '',
      button: '#buy-btn',
      data: { side: 'buy', qty: null, tp: null, sl: null },
      note: 'Position: BUY NaN | TP: - SL: -',
    },
    {
      qty: '0.5',
      tp: '101.25',
      sl: '0',
      button: '#sell-btn',
      data: { side: 'sell', qty: 0.5, tp: 101.25, sl: 0 },
      note: 'Position: SELL 0.5 | TP: 101.25 SL: -',
    },
    {
      qty: '-3',
      tp: '0',
      sl: '99.5',
      button: '#sell-btn',
      data: { side: 'sell', qty: -3, tp: 0, sl: 99.5 },
      note: 'Position: SELL -3 | TP: - SL: 99.5',
    },
  ];
  for (const c of cases) {
    const before = p.emitted('trade').length;
    await p.page.fill('#trade-qty', c.qty);
    await p.page.fill('#trade-tp', c.tp);
    await p.page.fill('#trade-sl', c.sl);
    await p.page.click(c.button);
    await waitNotification(p, c.note, 'success');
    const sent = p.emitted('trade');
    assert.equal(sent.length, before + 1, c.note);
    assert.deepEqual(sent.at(-1), { action: 'trade', data: c.data });
  }
});

test('a failed trade or close is reported in the console and as an error notification', async () => {
  await p.send(
    { action: 'set_trading_visibility', data: { visible: true } },
    { action: 'update_positions', data: [{ id: 'p1', side: 'sell', qty: 1, entry: 10, price: 11, pnl: -1 }] },
  );
  p.failInvoke('emit_to_backend', 'pipe closed');
  await p.page.click('#buy-btn');
  await waitNotification(p, 'Execution Failed: pipe closed', 'error');
  assert.ok(p.consoleMessages.some((m) => m.type === 'error' && m.text.startsWith('Trade execution failed:')));
  p.failInvoke('emit_to_backend', 'gone');
  await p.page.click('.close-pos-btn');
  await waitNotification(p, 'Failed to close: gone', 'error');
});

test('without the bridge BUY sends nothing and says nothing', async () => {
  const p = await h.newPage({ bridge: false });
  await recordNotes(p.page);
  await p.page.evaluate(() => document.getElementById('trade-panel').classList.remove('hidden'));
  await p.page.click('#buy-btn');
  await p.page.waitForTimeout(100);
  assert.deepEqual(await notes(p.page), []);
  await p.close();
});

test('dragging the execution header moves the panel; dragging elsewhere does not', async () => {
  await p.send({ action: 'set_trading_visibility', data: { visible: true } });
  const box = () =>
    p.page.evaluate(() => {
      const r = document.getElementById('trade-panel').getBoundingClientRect();
      return { x: r.x, y: r.y };
    });
  const drag = async (selector, dx, dy) => {
    const r = await p.page.locator(selector).boundingBox();
    const x = r.x + r.width / 2;
    const y = r.y + r.height / 2;
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    await p.page.mouse.move(x + dx / 2, y + dy / 2);
    await p.page.mouse.move(x + dx, y + dy);
    await p.page.mouse.up();
  };
  const start = await box();
  // The card starts docked at the window's right edge: it is dragged inwards (a drop at the edge docks it).
  await drag('.trade-header', -120, 80);
  const moved = await box();
  assert.deepEqual({ x: Math.round(moved.x - start.x), y: Math.round(moved.y - start.y) }, { x: -120, y: 80 });
  await drag('label[for="trade-qty"]', 60, 60);
  assert.deepEqual(await box(), moved);
  // After the release, moving the pointer does not move the panel.
  await p.page.mouse.move(10, 500);
  assert.deepEqual(await box(), moved);
});

test('a read-only viewer shows BUY and SELL disabled, says why on hover, and sends nothing when clicked', async () => {
  const q = await h.newPage({ answers: { frontend_ready: { readOnly: true } } });
  await q.send({ action: 'set_trading_visibility', data: { visible: true } });
  for (const name of ['BUY', 'SELL']) {
    const button = q.page.getByRole('button', { name, exact: true });
    assert.equal(await button.getAttribute('aria-disabled'), 'true', name);
    assert.match(await button.getAttribute('title'), /Read-only viewer: this window cannot trade/, name);
    const box = await button.boundingBox();
    await q.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal(await button.evaluate((b) => getComputedStyle(b).cursor), 'not-allowed');
    await q.page.mouse.down();
    await q.page.mouse.up();
  }
  assert.deepEqual(q.invokes('emit_to_backend'), []);
  // A window that may trade keeps them working.
  assert.equal(await p.page.getByRole('button', { name: 'BUY', exact: true }).getAttribute('aria-disabled'), null);
});
