// Timeframe bars on the calendar of a time zone (core/calendar-bins.ts): a table of zones, clock changes,
// year ends, months and first bins that the data starts in the middle of, against bin starts and bar
// counts worked out by hand; the aggregation's prices against a plain reduction.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { SeriesStore } = await load('core/series-store.ts', 'core/calendar-bins.ts');
const { aggregateCalendar, binOf, splitBins, zoneOffset, spacingLabel, baseSpacing, instantOfLocal } = await load(
  'core/series-store.ts',
  'core/calendar-bins.ts',
);

const at = (iso) => Date.parse(iso) / 1000;
const iso = (seconds) => new Date(seconds * 1000).toISOString().replace(':00.000Z', 'Z');
/** Bars every `step` seconds from `from` (inclusive) to `to` (exclusive). */
const every = (from, to, step) => {
  const times = [];
  for (let t = at(from); t < at(to); t += step) times.push(t);
  return times;
};

// prettier-ignore
const CASES = [
  { name: '+5:30 zone: hours start at half past in UTC; the first bin starts before the data',
    zone: 'Asia/Kolkata', tf: '1h', times: every('2024-01-01T00:00Z', '2024-01-01T03:00Z', 60),
    bins: [['2023-12-31T23:30Z', 30], ['2024-01-01T00:30Z', 60], ['2024-01-01T01:30Z', 60], ['2024-01-01T02:30Z', 30]] },
  { name: '+5:45 zone: quarter-hour bins on the local clock',
    zone: 'Asia/Kathmandu', tf: '1h', times: every('2024-01-01T00:00Z', '2024-01-01T01:30Z', 300),
    bins: [['2023-12-31T23:15Z', 3], ['2024-01-01T00:15Z', 12], ['2024-01-01T01:15Z', 3]] },
  { name: 'clocks go forward: the hour that does not exist has no bin',
    zone: 'America/New_York', tf: '1h', times: every('2024-03-10T05:00Z', '2024-03-10T09:00Z', 60),
    bins: [['2024-03-10T05:00Z', 60], ['2024-03-10T06:00Z', 60], ['2024-03-10T07:00Z', 60], ['2024-03-10T08:00Z', 60]] },
  { name: 'clocks go forward: a 4h bin holds three real hours',
    zone: 'America/New_York', tf: '4h', times: every('2024-03-10T05:00Z', '2024-03-10T10:00Z', 600),
    bins: [['2024-03-10T05:00Z', 18], ['2024-03-10T08:00Z', 12]] },
  { name: 'clocks go back: the repeated hour is two bars',
    zone: 'America/New_York', tf: '1h', times: every('2024-11-03T04:00Z', '2024-11-03T08:00Z', 60),
    bins: [['2024-11-03T04:00Z', 60], ['2024-11-03T05:00Z', 60], ['2024-11-03T06:00Z', 60], ['2024-11-03T07:00Z', 60]] },
  { name: 'clocks go back: 2h bins never span more than two hours',
    zone: 'America/New_York', tf: '2h', times: every('2024-11-03T04:00Z', '2024-11-03T08:00Z', 60),
    bins: [['2024-11-03T04:00Z', 120], ['2024-11-03T06:00Z', 60], ['2024-11-03T07:00Z', 60]] },
  { name: 'days from local midnight across both clock changes (23 and 25 hours)',
    zone: 'America/New_York', tf: '1D', times: [...every('2024-03-10T05:00Z', '2024-03-11T06:00Z', 3600), ...every('2024-11-03T04:00Z', '2024-11-04T06:00Z', 3600)],
    bins: [['2024-03-10T05:00Z', 23], ['2024-03-11T04:00Z', 2], ['2024-11-03T04:00Z', 25], ['2024-11-04T05:00Z', 1]] },
  { name: 'weeks from Monday across a year end',
    zone: 'UTC', tf: '1W', times: every('2024-12-25T12:00Z', '2025-01-11T12:00Z', 86400),
    bins: [['2024-12-23T00:00Z', 5], ['2024-12-30T00:00Z', 7], ['2025-01-06T00:00Z', 5]] },
  { name: 'weeks from local Monday midnight in a zone east of UTC',
    zone: 'Asia/Tokyo', tf: '1W', times: every('2024-12-29T14:00Z', '2024-12-30T02:00Z', 3600),
    bins: [['2024-12-22T15:00Z', 1], ['2024-12-29T15:00Z', 11]] },
  { name: 'months from the 1st, over a clock change of a +9:30/+10:30 zone',
    zone: 'Australia/Adelaide', tf: '1M', times: every('2024-03-25T00:00Z', '2024-05-03T00:00Z', 86400),
    bins: [['2024-02-29T13:30Z', 7], ['2024-03-31T13:30Z', 30], ['2024-04-30T14:30Z', 2]] },
  { name: 'months of uneven length, February of a leap year',
    zone: 'UTC', tf: '1M', times: every('2024-01-31T00:00Z', '2024-03-02T00:00Z', 86400),
    bins: [['2024-01-01T00:00Z', 1], ['2024-02-01T00:00Z', 29], ['2024-03-01T00:00Z', 1]] },
  { name: 'a gap in the data leaves no empty bins',
    zone: 'UTC', tf: '15m', times: [at('2024-01-01T00:07Z'), at('2024-01-01T00:14Z'), at('2024-01-01T03:01Z')],
    bins: [['2024-01-01T00:00Z', 2], ['2024-01-01T03:00Z', 1]] },
];

for (const c of CASES) {
  test(`bins: ${c.name}`, () => {
    const split = splitBins(c.times, 0, c.times.length, c.tf, zoneOffset(c.zone));
    const got = [];
    for (let j = 0; j < split.count; j++) got.push([iso(split.times[j]), split.starts[j + 1] - split.starts[j]]);
    assert.deepEqual(got, c.bins);
    // Each bar lies in its bin, and bins follow each other.
    for (let j = 0; j < split.count; j++) {
      assert.ok(split.times[j] <= c.times[split.starts[j]], `bin ${j} starts after its first bar`);
      if (j > 0) assert.ok(split.times[j] > c.times[split.starts[j] - 1], `bin ${j} starts before the previous bar`);
    }
  });
}

test('a tick finds the same bin as the whole history, given the end of the bin before', () => {
  const offset = zoneOffset('America/New_York');
  const times = every('2024-11-03T03:00Z', '2024-11-03T09:00Z', 60);
  const split = splitBins(times, 0, times.length, '2h', offset);
  let end = -Infinity;
  let j = -1;
  for (let i = 0; i < times.length; i++) {
    if (times[i] >= end) {
      const bin = binOf(times[i], '2h', offset, end);
      j++;
      assert.equal(bin.time, split.times[j], `bar ${iso(times[i])}`);
      end = bin.end;
    }
  }
  assert.equal(j + 1, split.count);
});

test('candles: open of the first, highest high, lowest low, close of the last, volume summed; values last or summed', () => {
  const times = every('2024-01-01T00:00Z', '2024-01-01T02:00Z', 600);
  const rows = times.map((time, i) => ({
    time,
    open: 100 + i,
    high: 110 + ((i * 7) % 5),
    low: 90 - ((i * 3) % 4),
    close: 101 + i,
    volume: i + 1,
  }));
  const base = SeriesStore.fromColumns(
    Object.fromEntries(['time', 'open', 'high', 'low', 'close', 'volume'].map((k) => [k, rows.map((r) => r[k])])),
    true,
  );
  const { store } = aggregateCalendar(base, '1h', zoneOffset('UTC'));
  const expected = [rows.slice(0, 6), rows.slice(6)].map((bin) => ({
    time: bin[0].time - (bin[0].time % 3600),
    open: bin[0].open,
    high: Math.max(...bin.map((r) => r.high)),
    low: Math.min(...bin.map((r) => r.low)),
    close: bin.at(-1).close,
  }));
  assert.deepEqual(store.points(), expected);
  assert.deepEqual(Array.from(store.volume.subarray(0, 2)), [21, 57]);

  const line = SeriesStore.fromRows(
    rows.map((r) => ({ time: r.time, value: r.close })),
    false,
  );
  assert.deepEqual(
    aggregateCalendar(line, '1h', zoneOffset('UTC'))
      .store.points()
      .map((p) => p.value),
    [106, 112],
  );
  assert.deepEqual(
    aggregateCalendar(line, '1h', zoneOffset('UTC'), true)
      .store.points()
      .map((p) => p.value),
    [21 + 600, 57 + 600],
  );
});

test('the base spacing and its name', () => {
  assert.equal(baseSpacing([0, 300, 600, 660], 4), 60);
  assert.equal(baseSpacing([5], 1), Infinity);
  // prettier-ignore
  for (const [seconds, label] of [[60, '1m'], [300, '5m'], [7200, '2h'], [86400, '1D'], [30, '30s'], [90, '1.5m']]) {
    assert.equal(spacingLabel(seconds), label);
  }
});

test('a local time that does not exist is the instant the clock jumped; a repeated one its first instant', () => {
  const offset = zoneOffset('America/New_York');
  assert.equal(iso(instantOfLocal(at('2024-03-10T02:30Z'), offset)), '2024-03-10T07:00Z');
  assert.equal(iso(instantOfLocal(at('2024-11-03T01:30Z'), offset)), '2024-11-03T05:30Z');
  assert.equal(zoneOffset('No/Such_Zone')(at('2024-01-01T00:00Z')), 0);
});
