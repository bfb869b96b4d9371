// Panels of many records: a command of 100,000 positions is answered with only the rows in view drawn,
// the wheel scrolls to the last record, and records beyond a panel's cap are left out with a warning.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';

const ctx = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await ctx.page();
});

const position = (i) => ({ id: i, side: i % 2 ? 'sell' : 'buy', qty: i, entry: 100, price: 101, pnl: i % 7 });
const dataRows = (id) =>
  p.page.evaluate(
    (bodyId) =>
      [...document.getElementById(bodyId).rows]
        .filter((r) => !r.classList.contains('virtual-spacer'))
        .map((r) => r.cells[1].textContent),
    id,
  );
const logs = () => p.invokes('page_log').map((i) => i.args);

test('100,000 positions are answered, drawn as the rows in view, and the wheel reaches the last', async () => {
  const positions = Array.from({ length: 100000 }, (_, i) => position(i));
  await p.send({ action: 'set_trading_visibility', data: { visible: true } }, { action: 'update_positions', data: positions });
  const drawn = await dataRows('positions-body');
  assert.ok(drawn.length > 0 && drawn.length < 200, `${drawn.length} rows drawn`);
  assert.equal(drawn[0], '0');
  // The summary counts every record, not only those drawn.
  const pnl = positions.reduce((sum, x) => sum + x.pnl, 0);
  assert.equal(await p.page.evaluate(() => document.getElementById('total-pnl').textContent), `P/L: ${pnl.toFixed(2)}`);
  const box = await p.page.locator('#positions-container').boundingBox();
  assert.ok(box && box.height > 0, 'the panel is shown');
  await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.page.waitForFunction(() => document.getElementById('positions-container').scrollHeight > 100000 * 10);
  for (let i = 0; i < 400; i++) {
    const atEnd = await p.page.evaluate(() => {
      const s = document.getElementById('positions-container');
      return s.scrollTop + s.clientHeight >= s.scrollHeight - 1;
    });
    if (atEnd) break;
    await p.page.mouse.wheel(0, 200000);
  }
  await p.settle();
  const last = await dataRows('positions-body');
  assert.equal(last.at(-1), '99999');
  assert.ok(last.length < 200, `${last.length} rows drawn at the end`);
  assert.deepEqual(
    logs().filter((l) => l.action === 'update_positions'),
    [],
  );
});

test('a command beyond a panel cap is cut, with a warning naming what was left out', async () => {
  const before = logs().length;
  const trades = Array.from({ length: 200005 }, (_, i) => ({ side: 'buy', qty: i, entry: 1, exit: 2, pnl: 1 }));
  await p.send({ action: 'update_history', data: trades });
  const info = Object.fromEntries(Array.from({ length: 1005 }, (_, i) => [`name ${i}`, 'up']));
  await p.send({ action: 'update_info_panel', data: info });
  const said = logs()
    .slice(before)
    .map((l) => [l.level, l.action, l.message]);
  assert.deepEqual(said, [
    ['WARN', 'update_history', '200005 trades, more than the panel takes (200000); the last 5 (from index 200000) left out'],
    ['WARN', 'update_info_panel', '5 new name(s) beyond the panel\'s 1000 rows left out (the first: "name 1000")'],
  ]);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#info-content .info-row').length), 1000);
});
