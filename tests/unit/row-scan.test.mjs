// Long row-form `set_series_data` lines read straight into columns (core/row-scan.ts): the columns hold
// exactly the numbers JSON.parse gives, every line that is not the plain form is left to JSON.parse, and a
// refusal through the queue says what the row form says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';
import { queueFixture } from './queue-fixture.mjs';

const { scanSeriesRows, rowsAsSent, SCAN_MIN_LENGTH } = await load('core/row-scan.ts');

const T = 1700000000;
/** The line padded with trailing whitespace (which JSON allows) to the length the scan takes. */
const long = (line) => line + ' '.repeat(Math.max(0, SCAN_MIN_LENGTH - line.length));
const rowsText = (rows) => '[' + rows.join(',') + ']';

/** What the scan should give: JSON.parse's command with its points turned into columns. */
function expected(line) {
  const command = JSON.parse(line);
  const columns = {};
  for (const key of Object.keys(command.data[0])) columns[key] = command.data.map((point) => point[key]);
  return { ...command, data: columns };
}

function assertSameNumbers(actual, wanted) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(wanted).sort());
  for (const key of Object.keys(wanted)) {
    assert.equal(actual[key].length, wanted[key].length, key);
    wanted[key].forEach((v, i) => assert.ok(Object.is(actual[key][i], v), `${key}[${i}]: ${actual[key][i]} !== ${v}`));
  }
}

test('plain lines become columns of exactly the numbers JSON.parse reads', () => {
  // Columns longer than the scan's first capacity (65,536 points) are grown on the way.
  const numbers = [
    ...Array.from({ length: 70000 }, (_, i) => String(i / 8)),
    '0',
    '-0',
    '1',
    '-1',
    '100.5',
    '0.1',
    '0.30000000000000004',
    '1.7976931348623157e308',
    '5e-324',
    '2e-308',
    '1E3',
    '1e+3',
    '-2.5e-3',
    '9007199254740993',
    '123456789012345678901234567890',
    '0.000000000000000000000001',
    '1.00000000000000000000000000001',
    '3.14159265358979323846',
    '42.000',
    '1e309',
    '-1e400',
  ];
  const cases = [
    // value points, in either field order, with whitespace anywhere JSON allows it
    `{"action":"set_series_data","chartId":"chart-1","seriesId":"s","data":${rowsText(
      numbers.map((n, i) => (i % 2 ? `{"time":${T + i},"value":${n}}` : `{ "value" : ${n} , "time" : ${T + i} }`)),
    )}}`,
    // candles, the data before the action, nested options beside it
    `{ "data" : [ ${numbers
      .map((n, i) => `{"time":${T + i * 60},"open":${n},"high":1,"low":-1,"close":${numbers[numbers.length - 1 - i]}}`)
      .join(' ,\n ')} ] , "id":"c","options":{"a":[1,{"b":"}]\\"x"}]},"action":"set_series_data"}`,
  ];
  for (const line of cases) {
    const scanned = scanSeriesRows(long(line));
    assert.ok(scanned, line.slice(0, 80));
    const wanted = expected(line);
    assertSameNumbers(scanned.data, wanted.data);
    assert.deepEqual({ ...scanned, data: null }, { ...wanted, data: null });
    assert.deepEqual(rowsAsSent(scanned), JSON.parse(line).data);
  }
});

test('random numbers in every notation read as JSON.parse reads them', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const digits = (n) => Array.from({ length: n }, () => Math.floor(random() * 10)).join('');
  const texts = [];
  for (let i = 0; i < 40000; i++) {
    const x = (random() - 0.5) * 10 ** Math.floor(random() * 30 - 15);
    switch (i % 5) {
      case 0:
        texts.push(String(x));
        break;
      case 1:
        texts.push(x.toFixed(Math.floor(random() * 12)));
        break;
      case 2:
        texts.push(x.toExponential(Math.floor(random() * 18)));
        break;
      case 3:
        texts.push(
          `${1 + Math.floor(random() * 9)}${digits(Math.floor(random() * 20))}.${digits(1 + Math.floor(random() * 25))}`,
        );
        break;
      default:
        texts.push(`-0.${digits(Math.floor(random() * 30))}1`);
    }
  }
  const line = `{"action":"set_series_data","id":"s","data":${rowsText(texts.map((n, i) => `{"time":${i},"value":${n}}`))}}`;
  const scanned = scanSeriesRows(long(line));
  assert.ok(scanned);
  assertSameNumbers(scanned.data, expected(line).data);
});

test('any line that is not the plain form is left to JSON.parse', () => {
  const point = (i) => `{"time":${T + i},"value":${i}}`;
  const line = (data, rest = '"action":"set_series_data","id":"s"') => `{${rest},"data":${data}}`;
  const cases = {
    'a colour': line(rowsText([point(0), `{"time":${T + 1},"value":1,"color":"#fff"}`])),
    'a volume': line(rowsText([`{"time":${T},"value":1,"volume":5}`])),
    'two shapes': line(rowsText([point(0), `{"time":${T + 1},"open":1,"high":1,"low":1,"close":1}`])),
    'a field missing': line(rowsText([point(0), `{"time":${T + 1}}`])),
    'a field twice': line(rowsText([`{"time":${T},"value":1,"value":2}`])),
    'text for a number': line(rowsText([point(0), `{"time":"2024-01-02","value":1}`])),
    null: line(rowsText([point(0), `{"time":${T + 1},"value":null}`])),
    'a point that is no object': line(rowsText([point(0), '[1,2]'])),
    'no points': line('[]'),
    'the columnar form': line(`{"time":[${T}],"value":[1]}`),
    'another action': line(rowsText([point(0)]), '"action":"set_volume_data","id":"s"'),
    'no action': line(rowsText([point(0)]), '"id":"s"'),
    'a key twice': line(rowsText([point(0)]), '"action":"set_series_data","id":"s","id":"t"'),
    __proto__: line(rowsText([point(0)]), '"action":"set_series_data","__proto__":{"x":1}'),
    'an escaped key': line(rowsText([point(0)]), '"act\\u0069on":"set_series_data"'),
    'a leading zero': line(rowsText([`{"time":${T},"value":01}`])),
    'a bare dot': line(rowsText([`{"time":${T},"value":1.}`])),
    'a bare minus': line(rowsText([`{"time":${T},"value":-}`])),
    NaN: line(rowsText([`{"time":${T},"value":NaN}`])),
    'a trailing comma': line(`[${point(0)},]`),
    'an unclosed array': `{"action":"set_series_data","id":"s","data":[${point(0)}`,
    'text after the object': line(rowsText([point(0)])) + ' x',
    'a broken field beside the data': line(rowsText([point(0)]), '"action":"set_series_data","id":tru'),
  };
  for (const [name, text] of Object.entries(cases)) assert.equal(scanSeriesRows(long(text)), undefined, name);
  // Short lines are parsed whole, plain or not.
  assert.equal(scanSeriesRows(line(rowsText([point(0)]))), undefined);
});

test('through the queue: a long plain line runs as columns; a refused one is refused as its rows are', async () => {
  const page = await queueFixture();
  page.seriesMap.set('s', { seriesType: () => 'Candlestick' });
  const got = [];
  const plain = (columns) => Object.fromEntries(Object.entries(columns).map(([name, column]) => [name, Array.from(column)]));
  page.CommandHandlers.set_series_data = (_chart, command) => got.push(plain(command.data));
  const candle = (i, open = 1) => `{"time":${T + i * 60},"open":${open},"high":2,"low":0.5,"close":1.5}`;
  const line = (rows) => `{"action":"set_series_data","chartId":"chart-0","id":"s","data":${rowsText(rows)}}`;

  const good = Array.from({ length: 3 }, (_, i) => candle(i));
  page.send(long(line(good)));
  assert.deepEqual(got, [
    { time: [T, T + 60, T + 120], open: [1, 1, 1], high: [2, 2, 2], low: [0.5, 0.5, 0.5], close: [1.5, 1.5, 1.5] },
  ]);

  // A price that overflows at index 1 and a time out of order at index 2: the rows are checked point by
  // point, the columns column by column, so only the row form names index 1.
  const bad = [candle(0), candle(1, '1e999'), candle(0)];
  // A second apart each, so the page's rate limit lets both through (and its timer ends).
  for (const text of [line(bad), long(line(bad))]) {
    page.send(text);
    page.clock.advance(1500);
  }
  const [short, scanned] = page.pageLogs().slice(-2);
  assert.match(short.message, /index 1/);
  assert.deepEqual(scanned, short);
  assert.equal(got.length, 1);
});
