// The page's point rules over the table the Python client's scene record is tested against too
// (tests/shared/point-rules.json): set_series_data, then each update as the page takes it (the arrival
// checks, then the series' store), and what the series ends with. The client sends exactly that
// again after a reload, so the data it sends must pass the arrival checks whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { load } from './load.mjs';

const { SeriesStore, timeSeconds, pointValueOf } = await load('core/series-store.ts');
const { seriesPointsProblem, seriesPointProblem, checkFields } = await load('core/validate.ts');

const table = JSON.parse(await readFile(new URL('../shared/point-rules.json', import.meta.url), 'utf8'));

/** What the page keeps of a series after the case's commands, as [time, value or close]. */
function pageKeeps(c) {
  const candles = c.series === 'candlestick';
  let store = new SeriesStore(candles);
  if (c.data !== null) {
    assert.equal(seriesPointsProblem(c.data, candles), undefined, 'the data is taken');
    store = Array.isArray(c.data) ? SeriesStore.fromRows(c.data, candles) : SeriesStore.fromColumns(c.data, candles);
  }
  for (const point of c.updates) {
    const command = { action: 'update_series_data', id: 's', data: structuredClone(point) };
    if (checkFields('update_series_data', command) !== undefined) continue;
    if (seriesPointProblem(command.data, candles) !== undefined) continue;
    const value = pointValueOf(command.data);
    if (Number.isFinite(value)) store.put(timeSeconds(command.data.time), value, command.data);
  }
  return store.points().map((p) => [p.time, candles ? p.close : p.value]);
}

for (const c of table.cases) {
  test(c.name, () => {
    assert.deepEqual(pageKeeps(c), c.expect);
    // What the series ends with, sent again as set_series_data, is taken.
    const rows = c.expect.map(([time, v]) =>
      c.series === 'candlestick' ? { time, open: v, high: v, low: v, close: v } : { time, value: v },
    );
    assert.equal(seriesPointsProblem(rows, c.series === 'candlestick'), undefined);
  });
}
