// Bulk data as the host hands it over (core/bulk-columns.ts): the binary body decoded into typed
// columns, which the series store adopts and the arrival checks read as they read arrays, with the
// row form's diagnostics for data that came as rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { decodeBulk, BULK_DATA, cameAsRows, SeriesStore, seriesPointsProblem, volumePointsProblem } = await load(
  'core/bulk-columns.ts',
  'core/series-store.ts',
  'core/validate.ts',
);

const T = 1700000000;

/** A body as the host writes it (native/host/bulk.cpp, bulk_body). */
function body(columns) {
  let header = JSON.stringify({ columns: Object.entries(columns).map(([name, values]) => [name, values.length]) });
  while ((4 + header.length) % 8 !== 0) header += ' ';
  const doubles = Object.values(columns).flat();
  const buffer = new ArrayBuffer(4 + header.length + doubles.length * 8);
  new DataView(buffer).setUint32(0, header.length, true);
  new Uint8Array(buffer, 4, header.length).set(new TextEncoder().encode(header));
  new Float64Array(buffer, 4 + header.length).set(doubles);
  return buffer;
}

const candles = { time: [T, T + 60, T + 120], open: [1, 2, 3], high: [2, 3, 4], low: [0, 1, 2], close: [1.5, 2.5, 3.5] };

test('a body decodes into views of its columns, and the store adopts them without a copy', () => {
  const columns = decodeBulk(body(candles));
  assert.deepEqual(Object.keys(columns), ['time', 'open', 'high', 'low', 'close']);
  assert.ok(columns.time instanceof Float64Array);
  assert.deepEqual([...columns.close], candles.close);
  const data = BULK_DATA.set_series_data('columns', columns);
  assert.equal(seriesPointsProblem(data, true), undefined);
  const store = SeriesStore.fromColumns(data, true);
  assert.equal(store.time, columns.time);
  assert.deepEqual(store.points(), SeriesStore.fromColumns(candles, true).points());
  // The first tick after the load grows the adopted columns.
  assert.equal(store.put(T + 180, 4, { time: T + 180, open: 3, high: 5, low: 3, close: 4 }), 'appended');
  assert.equal(store.length, 4);
  assert.equal(store.value[3], 4);
});

test('a body that does not add up is refused', () => {
  const good = body({ time: [T], value: [1] });
  for (const [name, buffer] of [
    ['cut short', good.slice(0, good.byteLength - 8)],
    ['too long', body({ time: [T, T + 60], value: [1, 2] }).slice(0, good.byteLength + 8)],
    ['empty', new ArrayBuffer(0)],
    ['unknown column', body({ time: [T], colour: [1] })],
  ]) {
    assert.throws(() => decodeBulk(buffer), Error, name);
  }
});

test('faults are named as the form they came in names them', () => {
  const repeated = { ...candles, time: [T, T, T + 120] };
  const asRows = BULK_DATA.set_series_data('rows', decodeBulk(body(repeated)));
  const asColumns = BULK_DATA.set_series_data('columns', decodeBulk(body(repeated)));
  assert.ok(cameAsRows(asRows));
  assert.ok(!cameAsRows(asColumns));
  const rows = repeated.time.map((time, i) => ({ time, open: 1, high: 2, low: 0, close: 1.5 + i }));
  assert.match(seriesPointsProblem(asRows, true), /^time at index 1 /);
  assert.equal(seriesPointsProblem(asRows, true), seriesPointsProblem(rows, true));
  assert.equal(seriesPointsProblem(asColumns, true), seriesPointsProblem(repeated, true));
  // A line's values sent as candles' rows lack open, high and low: the row form says so.
  const lineRows = decodeBulk(body({ time: [T, T + 60], value: [1, 2] }));
  assert.equal(
    seriesPointsProblem(BULK_DATA.set_series_data('rows', lineRows), true),
    seriesPointsProblem(
      [
        { time: T, value: 1 },
        { time: T + 60, value: 2 },
      ],
      true,
    ),
  );
  // Volume rows come back as rows: the handler colours each bar by its open and close.
  assert.match(seriesPointsProblem(BULK_DATA.set_series_data('rows', lineRows), true), /open/);
  const volume = BULK_DATA.set_volume_data(
    'rows',
    decodeBulk(body({ time: [T, T], volume: [5, 6], open: [1, 2], close: [2, 1] })),
  );
  assert.deepEqual(volume[1], { time: T, volume: 6, open: 2, close: 1 });
  assert.equal(
    volumePointsProblem(volume),
    volumePointsProblem([
      { time: T, volume: 5, open: 1, close: 2 },
      { time: T, volume: 6, open: 2, close: 1 },
    ]),
  );
});
