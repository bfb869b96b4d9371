// Price precision inferred from the prices (core/precision.ts) and the one formatter the legend, the
// tooltip and the read-out share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { inferPrecision, priceDecimals, formatPrice, shortVolume } = await load('core/precision.ts');

// Prices as files and feeds write them, parsed as numbers the way the page receives them.
const parsed = (...texts) => texts.map(Number);

test('the precision is the step the prices take, bounded for their magnitude, not the digits written', () => {
  const cases = [
    ['daily prices written with 6 decimals', parsed('155.000000', '155.250000', '154.750000', '156.500000'), 2, 0.01],
    ['daily prices in cents, written with 6 decimals', parsed('155.010000', '155.230000', '154.990000'), 2, 0.01],
    ['whole daily prices written with 6 decimals', parsed('155.000000', '156.000000', '154.000000'), 0, 1],
    ['an adjusted close (computed, on no grid) shows 2 decimals', [152.3456789123, 151.12345678, 150.5], 2, 0.01],
    ['a computed average of FX prices', [1.0834512345678, 1.08351], 5, 0.00001],
    ['FX in 0.00001 steps', parsed('1.08345', '1.08351', '1.08349', '1.08300'), 5, 0.00001],
    ['FX yen pair in 0.001 steps', parsed('149.123', '149.125', '149.130'), 3, 0.001],
    ['crypto with 8 decimals', parsed('0.00001234', '0.00001236', '0.00001301'), 8, 0.00000001],
    ['bitcoin with 2 decimals written with 8', parsed('43000.12000000', '43001.55000000', '42999.99000000'), 2, 0.01],
    ['bitcoin with more decimals than its magnitude shows', parsed('43000.12345678', '43001.5'), 2, 0.01],
    ['FX with a sixth decimal', parsed('1.083451', '1.08345'), 6, 0.000001],
    ['integers', [4500, 4510, 4490, 4600], 0, 1],
    ['integer index points', [17, 23, 4501], 0, 1],
    ['quarter-point futures', parsed('4500.25', '4500.50', '4501.00', '4499.75'), 2, 0.01],
    ['float sums that are not quite their decimals', [0.1 + 0.2, 0.7 + 0.1, 1.1], 1, 0.1],
    ['negative prices', [-37.63, -10.5, 1.2], 2, 0.01],
    ['a series of zeros', [0, 0, 0], 0, 1],
  ];
  for (const [name, prices, precision, minMove] of cases) {
    const got = inferPrecision(prices);
    assert.equal(got.precision, precision, name);
    assert.ok(Math.abs(got.minMove - minMove) < minMove * 1e-9, `${name}: minMove ${got.minMove}, expected ${minMove}`);
  }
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
