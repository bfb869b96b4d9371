// The page's columnar series store (core/series-store.ts) in node: both wire forms read into the same
// columns, ticks, bins against a plain reference aggregation, and the view's level and window choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { SeriesStore, aggregate, binEdges, chooseLevel, chooseWindow, MIN_MARGIN } = await load('core/series-store.ts');

const T = 1700000000;

test('rows and columns give the same points; rows without a value are left out', () => {
  const rows = [
    { time: T, close: 5 },
    { time: T + 60, value: 7, close: 1 },
    { time: T + 120, value: null },
    { time: T + 180, value: '8.5', color: '#ff00ff' },
    { time: '2023-11-15', value: 2 },
  ];
  const fromRows = SeriesStore.fromRows(rows, false);
  assert.deepEqual(fromRows.points(), [
    { time: T, value: 5 },
    { time: T + 60, value: 7 },
    { time: T + 180, value: 8.5, color: '#ff00ff' },
    { time: Date.UTC(2023, 10, 15) / 1000, value: 2 },
  ]);
  const columns = { time: [T, T + 60, T + 120, T + 180], value: [5, 7, null, 8.5], color: [null, null, null, '#ff00ff'] };
  assert.deepEqual(SeriesStore.fromColumns(columns, false).points(), fromRows.points().slice(0, 3));

  const candles = {
    time: [T, T + 60],
    open: [1, 2],
    high: [3, 4],
    low: [0, 1],
    close: [2, 3],
    volume: [10, 20],
    wickColor: ['#111111', null],
  };
  const store = SeriesStore.fromColumns(candles, true);
  assert.deepEqual(store.points(), [
    { time: T, open: 1, high: 3, low: 0, close: 2, wickColor: '#111111' },
    { time: T + 60, open: 2, high: 4, low: 1, close: 3 },
  ]);
  assert.deepEqual([...store.volume.subarray(0, store.length)], [10, 20]);
});

test('a tick replaces the last point, appends a later one, leaves an older one out, and the columns grow', () => {
  const store = new SeriesStore(true);
  const candle = (time, close, extra = {}) => ({ time, open: 1, high: Math.max(2, close), low: 0.5, close, ...extra });
  const cases = [
    [candle(T, 1.5), 'appended', 1],
    [candle(T, 1.7, { color: '#ff0000' }), 'replaced', 1],
    [candle(T, 1.8), 'replaced', 1],
    [candle(T - 60, 9), 'older', 1],
    [candle(T + 60, 3), 'appended', 2],
  ];
  for (const [point, expected, length] of cases) {
    assert.equal(store.put(point.time, point.close, point), expected, JSON.stringify(point));
    assert.equal(store.length, length);
  }
  // The replaced point dropped the colour it no longer carries.
  assert.deepEqual(store.point(0), { time: T, open: 1, high: 2, low: 0.5, close: 1.8 });
  for (let i = 2; i < 1000; i++) store.put(T + 60 * i, i, candle(T + 60 * i, i));
  assert.equal(store.length, 1000);
  assert.deepEqual(store.point(999), candle(T + 60 * 999, 999));
  assert.equal(store.point(1).close, 3);
  assert.equal(store.indexAtOrBefore(T + 90), 1);
  assert.equal(store.indexAtOrBefore(T - 1), -1);
});

/** Bins of `k` bars from the store's first bar, aggregated the plain way. */
function referenceBins(bars, k, ohlc) {
  const bins = [];
  for (let start = 0; start < bars.length; start += k) {
    const part = bars.slice(start, start + k);
    const last = part.at(-1);
    const bin = { time: part[0].time, lastTime: last.time, bars: part.length };
    if (ohlc) {
      Object.assign(bin, {
        open: part[0].open,
        high: Math.max(...part.map((b) => b.high)),
        low: Math.min(...part.map((b) => b.low)),
        close: last.close,
      });
    } else bin.value = last.value;
    if (part.some((b) => b.volume !== undefined)) bin.volume = part.reduce((sum, b) => sum + b.volume, 0);
    if (last.color !== undefined) bin.color = last.color;
    bins.push(bin);
  }
  return bins;
}

function bars(count, { gapAt = -1, ohlc = true } = {}) {
  const out = [];
  let time = T;
  for (let i = 0; i < count; i++) {
    time += i === gapAt ? 3600 : 60;
    const base = 100 + Math.sin(i) * 10;
    out.push(
      ohlc
        ? { time, open: base, high: base + (i % 7), low: base - (i % 5), close: base + (i % 3) - 1, volume: i + 1 }
        : { time, value: base, ...(i % 4 === 0 ? { color: `#0000${String(i % 100).padStart(2, '0')}` } : {}) },
    );
  }
  return out;
}

test('bins equal a plain aggregation: odd lengths, gaps in time, a partly filled last bin, ticks across a bin edge', () => {
  const cases = [
    { name: 'odd length', bars: bars(37), k: 4 },
    { name: 'one bin partly filled', bars: bars(3), k: 8 },
    { name: 'a gap in time', bars: bars(50, { gapAt: 21 }), k: 8 },
    { name: 'line points take the last value and its colour', bars: bars(29, { ohlc: false }), k: 4 },
    { name: 'level 2', bars: bars(11), k: 2 },
  ];
  for (const c of cases) {
    const ohlc = c.bars[0].open !== undefined;
    const store = SeriesStore.fromRows(c.bars, ohlc);
    const got = aggregate(store, binEdges(store, 0, store.length, c.k));
    assert.deepEqual(got, referenceBins(c.bars, c.k, ohlc), c.name);
  }
  // Volume bars: their values are summed.
  const volumes = SeriesStore.fromRows(
    bars(10).map((b) => ({ time: b.time, value: b.volume })),
    false,
  );
  assert.deepEqual(
    aggregate(volumes, binEdges(volumes, 0, volumes.length, 4), Infinity, true).map((b) => b.value),
    [1 + 2 + 3 + 4, 5 + 6 + 7 + 8, 9 + 10],
  );
  // Ticks: the last bin grows with new bars, then a new bin starts; an older tick changes nothing.
  const stream = bars(6);
  const store = SeriesStore.fromRows(stream, true);
  const next = bars(10).slice(6);
  for (const bar of next) {
    for (const close of [bar.close - 1, bar.close]) store.put(bar.time, close, { ...bar, close });
    stream.push(bar);
    assert.equal(store.put(T, 1, { time: T, open: 1, high: 1, low: 1, close: 1 }), 'older');
    assert.deepEqual(
      aggregate(store, binEdges(store, 0, store.length, 4)),
      referenceBins(stream, 4, true),
      `${stream.length} bars`,
    );
  }
  // Another series of the chart is binned on the first one's grid: by time, not by its own indices.
  const main = SeriesStore.fromRows(bars(16), true);
  const sparse = SeriesStore.fromRows(
    bars(16, { ohlc: false }).filter((_, i) => i % 3 === 0),
    false,
  );
  const edges = binEdges(main, 0, main.length, 4);
  const shared = aggregate(sparse, edges);
  assert.deepEqual(
    shared.map((b) => [b.time, b.bars]),
    [...edges].map((edge, j) => [edge, [2, 1, 1, 2][j]]),
  );
});

test('the level follows the visible span with hysteresis; the window keeps margins and follows the end', () => {
  const width = 1000; // 2,000 bars drawable
  const levels = [
    [100, 1, 1],
    [2000, 1, 1],
    [2001, 1, 2],
    [1500, 2, 2], // 750 bins a side of a finer level would need 1,500 > 0.7 x 2,000: stays
    [1400, 2, 1],
    [1_000_000, 1, 512],
    [1_000_000, 512, 512],
    [300_000, 512, 256],
  ];
  for (const [span, current, expected] of levels) {
    assert.equal(chooseLevel(span, width, current), expected, `${span} bars at level ${current}`);
  }
  const total = 100_000;
  const first = chooseWindow(total, total - 150, total - 1, width);
  assert.deepEqual(first, { from: total - 150 - MIN_MARGIN, to: total, level: 1, toEnd: true });
  // Appended bars: the window follows the end without re-windowing.
  assert.deepEqual(chooseWindow(total + 5, total - 145, total + 4, width, first), { ...first, to: total + 5 });
  // Scrolled near the left edge of the window: a new window centred on the visible bars.
  const scrolled = chooseWindow(total, first.from + 10, first.from + 160, width, first);
  assert.equal(scrolled.from, first.from + 10 - MIN_MARGIN);
  // Whole history in view: level and window cover it.
  const all = chooseWindow(total, 0, total - 1, width);
  assert.deepEqual(all, { from: 0, to: total, level: 64, toEnd: true });
});

test('prepend: older points go in front with their volumes and colours; dropFirst takes the first off', () => {
  const store = SeriesStore.fromColumns({ time: [T + 120, T + 180], value: [3, 4], color: [null, 'red'] }, false);
  const older = SeriesStore.fromRows(
    [
      { time: T, value: 1, color: 'blue' },
      { time: T + 60, value: 2, volume: 9 },
    ],
    false,
  );
  store.prepend(older);
  assert.deepEqual(store.points(), [
    { time: T, value: 1, color: 'blue' },
    { time: T + 60, value: 2 },
    { time: T + 120, value: 3 },
    { time: T + 180, value: 4, color: 'red' },
  ]);
  assert.deepEqual(Array.from(store.volume.subarray(0, 4)), [0, 9, 0, 0]);
  // The room kept in front takes the next prepend without copying what is held.
  const buffer = store.time.buffer;
  store.prepend(SeriesStore.fromRows([{ time: T - 60, value: 0 }], false));
  assert.equal(store.time.buffer, buffer);
  assert.deepEqual(
    store.points().map((p) => p.time),
    [T - 60, T, T + 60, T + 120, T + 180],
  );
  // Appending after a prepend still grows at the end.
  for (let i = 0; i < 40; i++) store.put(T + 240 + 60 * i, i, { time: T + 240 + 60 * i, value: i });
  assert.equal(store.length, 45);
  assert.equal(store.point(44).value, 39);
  assert.equal(store.point(4).color, 'red');
  store.dropFirst(2);
  assert.deepEqual(store.point(0), { time: T + 60, value: 2 });
  assert.equal(store.point(2).color, 'red');
  assert.equal(store.length, 43);
});
