// Long series data through the real binary, which takes it apart into columns the page fetches: a bulk
// line keeps its place among the lines around it, and a faulty one gets the diagnostic the same fault
// gets in a short line (which the page parses as text).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startVelmora } from './velmora.mjs';
import { barTime } from '../shared/bars.mjs';

/** Enough bars for a line far over the host's bulk threshold (256 KiB). */
const LONG = 20000;
const SHORT = 10;

function candleRows(n) {
  return Array.from({ length: n }, (_, i) => ({ time: barTime(i), open: 10 + i, high: 12 + i, low: 9 + i, close: 11 + i }));
}

function candleColumns(n) {
  const rows = candleRows(n);
  return Object.fromEntries(['time', 'open', 'high', 'low', 'close'].map((f) => [f, rows.map((r) => r[f])]));
}

// Each fault made in data of n bars, at the same index whatever n (so the message is the same).
const FAULTS = [
  ['rows: a time repeated', 'set_series_data', (n) => candleRows(n).map((r, i) => (i === 1 ? { ...r, time: barTime(0) } : r))],
  [
    'rows: a candle without open, high and low',
    'set_series_data',
    (n) => candleRows(n).map((r) => ({ time: r.time, value: r.close })),
  ],
  [
    'columns: a time repeated',
    'set_series_data',
    (n) => {
      const c = candleColumns(n);
      c.time[1] = c.time[0];
      return c;
    },
  ],
  [
    'columns: no open column',
    'set_series_data',
    (n) => {
      const c = candleColumns(n);
      delete c.open;
      return c;
    },
  ],
  [
    'volume rows: a time repeated',
    'set_volume_data',
    (n) => candleRows(n).map((r, i) => ({ time: i === 1 ? barTime(0) : r.time, open: r.open, close: r.close, volume: 100 + i })),
  ],
];

function pageLog(line) {
  if (!line.startsWith('{"action":"log"')) return undefined;
  const record = JSON.parse(line);
  return record.target === 'page' ? record : undefined;
}

const about = (id) => (line) => pageLog(line)?.message.includes(` id=${id}:`);

test('a faulty bulk line gets the diagnostic its fault gets in a short line', async () => {
  const v = await startVelmora();
  try {
    for (const [index, [name, action, make]] of FAULTS.entries()) {
      const ids = { short: `short-${index}`, long: `long-${index}` };
      for (const id of Object.values(ids)) v.send({ action: 'create_candlestick_series', id, options: {} });
      v.send({ action, id: ids.short, data: make(SHORT) });
      const short = pageLog(await v.waitForLine(about(ids.short), 20000));
      const line = JSON.stringify({ action, id: ids.long, data: make(LONG) });
      assert.ok(line.length > 256 * 1024, name);
      v.send(line);
      const long = pageLog(await v.waitForLine(about(ids.long), 20000));
      assert.equal(long.level, short.level, name);
      assert.equal(long.message.replace(ids.long, '*'), short.message.replace(ids.short, '*'), name);
    }
  } finally {
    await v.close();
  }
});

test('a bulk line neither overtakes nor is overtaken by the lines around it', async () => {
  const v = await startVelmora();
  try {
    v.send({ action: 'create_candlestick_series', id: 'main', options: {} });
    const bad = candleRows(LONG);
    bad[1] = { ...bad[1], time: bad[0].time };
    // Sent back to back: a short line for a missing series, a series made and filled at once by a
    // bulk line, a faulty bulk line, and a short line for another missing series.
    v.send({ action: 'set_series_data', id: 'ghost-before', data: candleRows(SHORT) });
    v.send({ action: 'create_candlestick_series', id: 'fresh', options: {} });
    v.send({ action: 'set_series_data', id: 'fresh', data: candleColumns(LONG) });
    v.send({ action: 'set_series_data', id: 'main', data: bad });
    v.send({ action: 'set_series_data', id: 'ghost-after', data: candleRows(SHORT) });
    v.send({ action: 'set_volume_data', id: 'fresh', data: { time: candleColumns(LONG).time, value: candleColumns(LONG).open } });
    v.send({ action: 'take_screenshot', chartId: 'chart-0', filename: 'after.png' });
    await v.waitForLine((l) => l.startsWith('{"action":"screenshot"'), 60000);
    const problems = v.lines.map(pageLog).filter((r) => r && r.level !== 'INFO');
    const order = problems.map((r) => / id=([\w-]+):/.exec(r.message)?.[1]);
    assert.deepEqual(order, ['ghost-before', 'main', 'ghost-after'], problems.map((r) => r.message).join('\n'));
    assert.match(problems[1].message, /time at index 1 \(\d+\) is not later than at index 0/);
  } finally {
    await v.close();
  }
});
