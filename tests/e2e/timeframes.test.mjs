// Timeframes and history through the real binary and window: `set_timeframe` is heard back as a
// `timeframe_changed` line, a drag made with xdotool towards the oldest bar asks for history, and the
// bars sent in answer are taken (an overlapping answer is refused).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startVelmora } from './velmora.mjs';
import { windowGeometry } from './screen.mjs';

const run = promisify(execFile);
/** 00:00 UTC. */
const START = 1_699_920_000;

function candles(n, start) {
  const c = { time: [], open: [], high: [], low: [], close: [] };
  for (let i = 0; i < n; i++) {
    const mid = 100 + 10 * Math.sin(i / 17);
    c.time.push(start + 60 * i);
    c.open.push(mid);
    c.high.push(mid + 2);
    c.low.push(mid - 2);
    c.close.push(mid + 1);
  }
  return c;
}

test('the bot hears a timeframe switch and a drag into the past', { timeout: 240000 }, async () => {
  const v = await startVelmora({ readyTimeout: 60000 });
  try {
    await v.sendUntil({ action: 'take_screenshot', filename: 'probe' }, (l) => l.includes('"filename":"probe"'), {
      interval: 1000,
      ms: 60000,
    });
    v.send({ action: 'set_timezone', data: { timezone: 'UTC' } });
    v.send({ action: 'create_candlestick_series', id: 'main', name: 'DEMO/USD', options: {} });
    v.send({ action: 'set_series_data', id: 'main', data: candles(600, START) });
    v.send({ action: 'set_timeframe', timeframe: '5m' });
    assert.equal(
      await v.waitForLine((l) => l.startsWith('{"action":"timeframe_changed"'), 60000),
      '{"action":"timeframe_changed","data":{"chartId":"chart-0","timeframe":"5m"}}',
    );
    // The later half of the 120 five-minute bars in view, then dragged towards the oldest.
    v.send({ action: 'set_visible_range', data: { from: START + 60 * 300, to: START + 60 * 595 } });
    v.send({ action: 'take_screenshot', filename: 'placed' });
    await v.waitForLine((l) => l.includes('"filename":"placed"'), 60000);
    const win = await windowGeometry(['--name', '^Velmora$']);
    const y = Math.round(win.y + win.height * 0.4);
    const x = Math.round(win.x + win.width * 0.2);
    const moves = [];
    for (let step = 1; step <= 12; step++) moves.push('mousemove', String(x + step * 50), String(y), 'sleep', '0.05');
    const isAsk = (l) => l.startsWith('{"action":"history_requested"');
    // On a busy machine the window may miss the first drag's press: drag again (each drag goes further back).
    for (let attempt = 0; attempt < 3 && !v.lines.some(isAsk); attempt++) {
      await run('xdotool', [
        'mousemove',
        String(x - 5),
        String(y),
        'sleep',
        '0.3',
        'mousemove',
        String(x),
        String(y),
        'sleep',
        '0.3',
      ]);
      await run('xdotool', ['mousedown', '1', 'sleep', '0.2', ...moves, 'sleep', '0.2', 'mouseup', '1']);
      await v.waitForLine(isAsk, 10000).catch(() => {});
    }
    const questions = v.lines.filter(isAsk);
    assert.equal(questions.length, 1, 'asked once until answered');
    const asked = JSON.parse(questions[0]);
    assert.deepEqual(
      { ...asked.data, count: undefined },
      { chartId: 'chart-0', seriesId: 'main', before: START, count: undefined },
    );
    assert.ok(asked.data.count >= 500);
    // The answer goes in front; a second, overlapping one is refused naming its index.
    const linesBefore = v.lines.length;
    v.send({ action: 'prepend_series_data', id: 'main', data: candles(300, START - 300 * 60) });
    v.send({
      action: 'prepend_series_data',
      id: 'main',
      data: { time: [START - 60], open: [1], high: [2], low: [0], close: [1] },
    });
    v.send({ action: 'take_screenshot', filename: 'after' });
    await v.waitForLine((l) => l.includes('"filename":"after"'), 60000);
    const diagnostics = v.lines.slice(linesBefore).filter((l) => l.includes('"target":"page"'));
    assert.equal(diagnostics.length, 1, diagnostics.join('\n'));
    assert.match(diagnostics[0], /time\\"\[0\] of \\"main\\" is not older than its oldest bar/);
  } finally {
    await v.close();
  }
});
