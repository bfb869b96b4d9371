// Price precision inferred from the prices (core/precision.ts) and the one formatter the legend, the
// tooltip and the read-out share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { load } from './load.mjs';

const { inferPrecision, priceDecimals, formatPrice, shortVolume, PrecisionTally } = await load('core/precision.ts');

// Prices as files and feeds write them, parsed as numbers the way the page receives them.
const parsed = (...texts) => texts.map(Number);

// A random walk as programs write one: 100 * e^(sum of small steps), rounded to 5 decimals.
function randomWalk(start, n, places) {
  let x = start;
  let seed = 7;
  const out = [];
  for (let i = 0; i < n; i++) {
    seed = (seed * 16807) % 2147483647;
    x *= Math.exp((seed / 2147483647 - 0.5) * 0.02);
    out.push(Number(x.toFixed(places)));
  }
  return out;
}

test('the precision is the step the prices take, bounded for their magnitude, not the digits written', () => {
  const cases = [
    ['daily prices written with 6 decimals', parsed('155.000000', '155.250000', '154.750000', '156.500000'), 2, 0.01],
    ['daily prices in cents, written with 6 decimals', parsed('155.010000', '155.230000', '154.990000'), 2, 0.01],
    ['whole daily prices written with 6 decimals: never fewer than 2', parsed('155.000000', '156.000000'), 2, 0.01],
    ['an adjusted close (computed, on no grid) shows 2 decimals', [152.3456789123, 151.12345678, 150.5], 2, 0.01],
    ['split-adjusted closes written with 5 decimals', parsed('178.46001', '177.93999', '180.12003'), 2, 0.01],
    ['split-adjusted closes written with 6 decimals', parsed('44.615002', '44.484997', '45.029999'), 2, 0.01],
    ['a random walk written with 5 decimals', parsed('86.80726', '86.91344', '86.7012'), 2, 0.01],
    ['a long random walk from 100, 5 decimals', randomWalk(100, 2000, 5), 2, 0.01],
    ['a random walk below 1, 8 decimals, on no grid', [0.53124567123, 0.5298761234], 4, 0.0001],
    ['a computed average of FX prices beside FX prices', [1.0834512345678, 1.08351], 5, 0.00001],
    ['FX in 0.00001 steps', parsed('1.08345', '1.08351', '1.08349', '1.08300'), 5, 0.00001],
    ['FX yen pair in 0.001 steps', parsed('149.123', '149.125', '149.130'), 3, 0.001],
    ['crypto with 8 decimals', parsed('0.00001234', '0.00001236', '0.00001301'), 8, 0.00000001],
    ['a crypto pair below 1 with 8 decimals', parsed('0.05123456', '0.05123501'), 8, 0.00000001],
    ['bitcoin with 2 decimals written with 8', parsed('43000.12000000', '43001.55000000', '42999.99000000'), 2, 0.01],
    ['bitcoin with more decimals than its magnitude shows', parsed('43000.12345678', '43001.5'), 2, 0.01],
    ['a stock in 0.0001 steps', parsed('12.3456', '12.3461'), 4, 0.0001],
    ['integers read with two decimals', [4500, 4510, 4490, 4600], 2, 0.01],
    ['a coarse grid: 20.2, 20.4, 32 read "32.00"', [20.2, 20.4, 32], 2, 0.01],
    ['a future in 0.5 steps reads "4512.50"', parsed('4512.5', '4513', '4511.5'), 2, 0.01],
    ['quarter-point futures', parsed('4500.25', '4500.50', '4501.00', '4499.75'), 2, 0.01],
    ['float sums that are not quite their decimals', [0.1 + 0.2, 0.7 + 0.1, 1.1], 2, 0.01],
    ['negative prices', [-37.63, -10.5, 1.2], 2, 0.01],
    ['a series of zeros', [0, 0, 0], 2, 0.01],
  ];
  const shared = JSON.parse(readFileSync(new URL('../shared/precision-cases.json', import.meta.url), 'utf8')).cases;
  for (const [name, texts, precision] of shared) cases.push([name, parsed(...texts), precision, 10 ** -precision]);
  for (const [name, prices, precision, minMove] of cases) {
    const got = inferPrecision(prices);
    assert.equal(got.precision, precision, name);
    assert.ok(Math.abs(got.minMove - minMove) < minMove * 1e-9, `${name}: minMove ${got.minMove}, expected ${minMove}`);
  }
  // What the axis, the legend and the tooltip write with it.
  assert.equal(formatPrice(32, inferPrecision([20.2, 20.4, 32])), '32.00');
  assert.equal(formatPrice(4512.5, inferPrecision([4512.5, 4513])), '4512.50');
  assert.equal(formatPrice(178.46001, inferPrecision(parsed('178.46001', '177.93999'))), '178.46');
});

test('a tally reads the prices it holds, whatever order they came and went in', () => {
  const final = [9.7, 12, 11.5];
  const read = (steps) => {
    const tally = new PrecisionTally();
    for (const [op, v] of steps) tally[op](v);
    return tally.precision();
  };
  // The same prices held, reached three ways: at once; a tick of 9.705 that the bar's next tick replaced;
  // a price of 0.123456 added and taken away again.
  const direct = read(final.map((v) => ['add', v]));
  const replaced = read([['add', 9.705], ['remove', 9.705], ...final.map((v) => ['add', v])]);
  const gone = read([['add', 0.123456], ...final.map((v) => ['add', v]), ['remove', 0.123456]]);
  assert.equal(direct, 2);
  assert.equal(replaced, direct);
  assert.equal(gone, direct);
  assert.equal(
    read([
      ['add', 1.5],
      ['remove', 1.5],
    ]),
    null,
  );
});

test('no finite price gives no precision; non-finite values are skipped', () => {
  assert.equal(inferPrecision([]), null);
  assert.equal(inferPrecision([NaN, Infinity]), null);
  assert.deepEqual(inferPrecision([NaN, 1.5, Infinity, 2.25]), { precision: 2, minMove: 0.01 });
});

test('one price needs the decimals that write it exactly; a computed one four significant digits', () => {
  const cases = [
    [155.25, 2],
    [155, 0],
    [1.08345, 5],
    [0.1 + 0.2, 1],
    [172.99301234, 2],
    [49.0712345, 2],
    [1.070812345, 3],
    [0.000012345678912, 8],
  ];
  for (const [value, decimals] of cases) assert.equal(priceDecimals(value), decimals, String(value));
});

test('one formatter: prices to the series decimals, volumes short, percent with a sign', () => {
  const cases = [
    [155, { type: 'price', precision: 2 }, '155.00'],
    [1.0834512, { type: 'price', precision: 5 }, '1.08345'],
    [0.00001234, { type: 'price', precision: 8 }, '0.00001234'],
    [4500, { type: 'price', precision: 0 }, '4500'],
    [155.5, undefined, '155.50'],
    [14660259, { type: 'volume' }, '14.66M'],
    [2_500_000_000, { type: 'volume' }, '2.50B'],
    [12345, { type: 'volume' }, '12.35K'],
    [999, { type: 'volume' }, '999'],
    [12.5, { type: 'percent', precision: 1 }, '12.5%'],
    [NaN, { type: 'price', precision: 2 }, '--'],
  ];
  for (const [value, format, text] of cases) assert.equal(formatPrice(value, format), text, `${value} ${JSON.stringify(format)}`);
  assert.equal(shortVolume(-1_500_000), '-1.50M');
});
