// Bad commands through the real binary: each kind of fault gets its log line with the target "page"
// on standard output, and the window keeps working after them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const CANDLES = [1, 2, 3].map((i) => ({ time: T0 + 60 * i, open: 10, high: 12, low: 9, close: 11 }));

// The line sent, and the level and message of the log line expected for it.
const BAD = [
  ['not json', 'ERROR', /^the line is not JSON \(.*\): not json$/],
  ['{"action":"no_such_action"}', 'ERROR', /^no_such_action: unknown action$/],
  [
    '{"action":"fit_content","chartId":"chart-9"}',
    'ERROR',
    /^fit_content: no chart "chart-9"; the charts are "chart-0" to "chart-3"$/,
  ],
  [
    { action: 'set_series_data', id: 'ghost', data: CANDLES },
    'ERROR',
    /^set_series_data chart=chart-0 id=ghost: no series "ghost" exists/,
  ],
  [
    { action: 'set_crosshair_mode', data: { mode: 'magnet' } },
    'ERROR',
    /^set_crosshair_mode chart=chart-0: "mode" in "data" must be a number, not a string/,
  ],
  [
    { action: 'set_series_data', id: 'main', data: [CANDLES[1], CANDLES[0]] },
    'ERROR',
    /^set_series_data chart=chart-0 id=main: time at index 1 \(1700000060\) is not later than at index 0 \(1700000120\); sort the points by time and drop duplicates; the command was not applied$/,
  ],
  [
    { action: 'update_series_data', id: 'main', data: { time: 1700000240000, open: 1, high: 2, low: 1, close: 2 } },
    'ERROR',
    /^update_series_data chart=chart-0 id=main: time of the point \(1700000240000\) looks like milliseconds; send UNIX seconds \(1700000240\)/,
  ],
  [
    { action: 'set_series_data', id: 'main', data: [{ time: '2023-11-14T22:13:20Z', close: 1 }] },
    'ERROR',
    /time at index 0 is the text "2023-11-14T22:13:20Z"/,
  ],
  [
    { action: 'add_markers_bulk', id: 'main', data: [{ text: 'no time' }] },
    'WARN',
    /^add_markers_bulk chart=chart-0 id=main: .*1 marker\(s\) without a numeric time left out$/,
  ],
];

function pageLog(level, message) {
  return (line) => {
    if (!line.startsWith('{"action":"log"')) return false;
    const record = JSON.parse(line);
    return record.target === 'page' && record.level === level && message.test(record.message);
  };
}

test('every bad command gets its diagnostic on stdout, and good commands still work', async () => {
  const v = await startVelmora();
  try {
    const create = JSON.stringify({ action: 'create_candlestick_series', id: 'main', options: {} });
    // The page may not listen yet: repeat a first command until the page answers it (its repeats are
    // rate-limited, and no case below shares its action).
    await v.sendUntil('{"action":"probe"}', pageLog('ERROR', /^probe: unknown action/));
    v.send(create);
    v.send({ action: 'set_series_data', id: 'main', data: CANDLES });
    for (const [line, level, message] of BAD) {
      v.send(line);
      await v.waitForLine(pageLog(level, message), 15000);
    }
    // The window still answers: a screenshot request comes back as an action line.
    v.send({ action: 'take_screenshot', chartId: 'chart-0', filename: 'after.png' });
    const shot = JSON.parse(await v.waitForLine((l) => l.startsWith('{"action":"screenshot"'), 15000));
    assert.equal(shot.data.filename, 'after.png');
    assert.equal(v.lines.filter((l) => l.includes('"js_error"')).length, 0, v.lines.join('\n'));
  } finally {
    await v.close();
  }
});
