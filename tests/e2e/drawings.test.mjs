// A trend line drawn in the real window with the pointer (xdotool) is heard by the controlling
// process, saved under the series' name, and comes back after Velmora is started again; a damaged
// saved file is a WARN naming it, and the series' chart works as before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startVelmora } from './velmora.mjs';
import { windowGeometry, until } from './screen.mjs';
import { MINUTE_T0 } from '../shared/bars.mjs';

const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args.map(String));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const bars = Array.from({ length: 120 }, (_, n) => {
  const mid = 100 + 8 * Math.sin(n / 9);
  return { time: MINUTE_T0 + 60 * n, open: mid - 0.5, high: mid + 2, low: mid - 2, close: mid + 0.5 };
});

async function chartWithSeries(v, name) {
  v.send({ action: 'set_layout', layout: 'single' });
  v.send({ action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', name, options: {} });
  v.send({ action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars });
}

const actionLines = (v, action) =>
  v.lines
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l))
    .filter((l) => l.action === action);

test('a line drawn with the pointer is heard, saved, and comes back after a restart', async () => {
  const data = mkdtempSync(join(tmpdir(), 'velmora-drawings-'));
  const env = { XDG_DATA_HOME: data };
  try {
    let v = await startVelmora({ env });
    let created;
    try {
      await chartWithSeries(v, 'DEMO/USD');
      const win = await windowGeometry(['--pid', String(v.child.pid)]);
      await sleep(1500); // the chart takes its data and paints
      // The toolbar's first button ("Trend line") at the window's left edge, under the title bar.
      await xdotool('mousemove', win.x + 18, win.y + 51, 'click', 1);
      const from = { x: win.x + Math.round(win.width * 0.35), y: win.y + Math.round(win.height * 0.45) };
      await xdotool('mousemove', from.x, from.y, 'mousedown', 1);
      for (let i = 1; i <= 10; i += 1) {
        await xdotool('mousemove', from.x + 20 * i, from.y - 8 * i);
        await sleep(40);
      }
      await xdotool('mouseup', 1);
      created = JSON.parse(await v.waitForLine((l) => l.includes('"drawing_created"'), 20000)).data;
      assert.equal(created.type, 'trend_line');
      assert.equal(created.chartId, 'chart-0');
      assert.equal(created.points.length, 2);
      assert.ok(created.points[1].time > created.points[0].time, JSON.stringify(created));
      assert.ok(created.points[1].price > created.points[0].price, JSON.stringify(created));
      // Saved (atomically, a moment after the change) under the instrument's name.
      const file = join(data, 'velmora', 'drawings', 'DEMO%2FUSD.json');
      const saved = await until(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')), 10000, 'the saved file');
      assert.deepEqual(
        saved.drawings.map((d) => d.id),
        [created.id],
      );
    } finally {
      await v.close();
    }

    v = await startVelmora({ env });
    try {
      await chartWithSeries(v, 'DEMO/USD');
      const back = JSON.parse(await v.waitForLine((l) => l.includes('"drawing_created"'), 20000)).data;
      assert.deepEqual(back, { ...created, restored: true });

      // A damaged file of another instrument: a WARN naming it, the file set aside, the chart works.
      const damaged = join(data, 'velmora', 'drawings', 'EUR%2FUSD.json');
      mkdirSync(join(data, 'velmora', 'drawings'), { recursive: true });
      writeFileSync(damaged, '{"drawings": [');
      v.send({ action: 'create_line_series', chartId: 'chart-1', id: 'eur', name: 'EUR/USD', options: {} });
      const warn = JSON.parse(await v.waitForLine((l) => l.includes('"WARN"') && l.includes('EUR%2FUSD.json'), 20000));
      assert.match(warn.message, /is not JSON; moved aside/);
      assert.ok(existsSync(`${damaged}.damaged`));
      v.send({ action: 'take_screenshot', chartId: 'chart-0' });
      await v.waitForLine((l) => l.includes('"screenshot"'), 20000);
      assert.equal(actionLines(v, 'drawing_created').length, 1);
    } finally {
      await v.close();
    }

    // --no-saved-drawings: nothing comes back.
    v = await startVelmora({ env, args: ['--no-saved-drawings'] });
    try {
      await chartWithSeries(v, 'DEMO/USD');
      v.send({ action: 'take_screenshot', chartId: 'chart-0' });
      await v.waitForLine((l) => l.includes('"screenshot"'), 20000);
      assert.equal(actionLines(v, 'drawing_created').length, 0);
    } finally {
      await v.close();
    }
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
});
