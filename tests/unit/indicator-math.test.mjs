// The built-in indicators' arithmetic (core/indicator-math.ts) in node: a short worked series per type
// against values computed independently (plain full-window formulas, written out separately), the
// parameter checks, and ticks (the last bar replaced, bars appended) against a full computation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { makeIndicator, computeIndicator, indicatorParams, INDICATOR_TYPES, INDICATOR_SPECS } =
  await load('core/indicator-math.ts');

// Ten bars, four a day (6 h apart) from a midnight UTC.
const T0 = 432000;
const OPEN = [10, 11, 12, 11, 13, 14, 13, 15, 16, 15];
const HIGH = [11, 12, 13, 13, 14, 15, 15, 16, 17, 16];
const LOW = [9, 10, 11, 10, 12, 13, 12, 14, 15, 14];
const CLOSE = [10.5, 11.5, 12.5, 11, 13.5, 14.5, 13, 15.5, 16, 14.5];
const VOLUME = [100, 200, 150, 300, 250, 100, 400, 200, 300, 100];
const bars = {
  time: Float64Array.from(OPEN, (_, i) => T0 + i * 21600),
  open: Float64Array.from(OPEN),
  high: Float64Array.from(HIGH),
  low: Float64Array.from(LOW),
  close: Float64Array.from(CLOSE),
  volume: Float64Array.from(VOLUME),
};

const _ = null;
// Expected lines, computed apart from the page's code by the textbook formulas over whole windows.
// prettier-ignore
const WORKED = [
  ['sma', { period: 3 }, [[_, _, 11.5, 11.666667, 12.333333, 13.0, 13.666667, 14.333333, 14.833333, 15.333333]]],
  ['wma', { period: 3 }, [[_, _, 11.833333, 11.583333, 12.5, 13.583333, 13.583333, 14.5, 15.333333, 15.166667]]],
  ['ema', { period: 3 }, [[_, _, 11.5, 11.25, 12.375, 13.4375, 13.21875, 14.359375, 15.179688, 14.839844]]],
  ['bollinger', { period: 4, stddev: 2 }, [
    [_, _, _, 12.85402, 14.045286, 15.46102, 15.54951, 16.045286, 17.041288, 17.041288],
    [_, _, _, 11.375, 12.125, 12.875, 13.0, 14.125, 14.75, 14.75],
    [_, _, _, 9.89598, 10.204714, 10.28898, 10.45049, 12.204714, 12.458712, 12.458712],
  ]],
  ['rsi', { period: 3 }, [[_, _, _, 57.142857, 79.310345, 84.210526, 54.935622, 75.889782, 78.84131, 50.836446]]],
  ['atr', { period: 3 }, [[_, _, _, 2.333333, 2.555556, 2.37037, 2.580247, 2.720165, 2.48011, 2.320073]]],
  ['stochastic', { period: 4, d_period: 2 }, [
    [_, _, _, 50.0, 87.5, 90.0, 60.0, 87.5, 80.0, 50.0],
    [_, _, _, _, 68.75, 88.75, 75.0, 73.75, 83.75, 65.0],
  ]],
  ['macd', { fast: 2, slow: 4, signal: 3 }, [
    [_, _, _, -0.041667, 0.552778, 0.790926, 0.227642, 0.720947, 0.760689, 0.165787],
    [_, _, _, _, _, 0.434012, 0.330827, 0.525887, 0.643288, 0.404538],
    [_, _, _, _, _, 0.356914, -0.103185, 0.19506, 0.117401, -0.238751],
  ]],
  ['vwap', {}, [[10.166667, 10.833333, 11.277778, 11.3, 13.166667, 13.452381, 13.388889, 13.763158, 16.0, 15.708333]]],
  ['volume_sma', { period: 3 }, [[_, _, 150.0, 216.666667, 233.333333, 216.666667, 250.0, 233.333333, 300.0, 200.0]]],
];

function run(type, given, columns = bars, length = columns.time.length) {
  const checked = indicatorParams(type, given);
  assert.ok('params' in checked, checked.problem);
  return computeIndicator(makeIndicator(type, checked.params), columns, length).lines;
}

for (const [type, params, expected] of WORKED) {
  test(`${type} ${JSON.stringify(params)} on the worked series`, () => {
    const lines = run(type, params);
    assert.equal(lines.length, INDICATOR_SPECS[type].lines.length);
    expected.forEach((want, l) => {
      want.forEach((value, i) => {
        const got = lines[l][i];
        if (value === null) assert.ok(Number.isNaN(got), `line ${l} bar ${i}: no value expected, got ${got}`);
        else assert.ok(Math.abs(got - value) < 1e-5, `line ${l} bar ${i}: ${got} != ${value}`);
      });
    });
  });
}

test('Wilder RSI(14) on the classic close series (first value at bar 14)', () => {
  // prettier-ignore
  const closes = [44.34, 44.09, 44.15, 43.61, 44.33, 44.83, 45.10, 45.42, 45.84, 46.08, 45.89, 46.03, 45.61, 46.28, 46.28, 46.00,
    46.03, 46.41, 46.22, 45.64];
  const c = Float64Array.from(closes);
  const lines = run('rsi', { period: 14 }, { time: c.map((_, i) => i), open: c, high: c, low: c, close: c, volume: c });
  assert.ok(Number.isNaN(lines[0][13]));
  const want = [70.4641, 66.2496, 66.4809, 69.3469, 66.2947, 57.915];
  want.forEach((value, j) => assert.ok(Math.abs(lines[0][14 + j] - value) < 1e-4, `bar ${14 + j}: ${lines[0][14 + j]}`));
});

test('a period longer than the bars held gives no value, not an error', () => {
  const lines = run('sma', { period: 50 });
  assert.ok(lines[0].every(Number.isNaN));
});

test('parameter checks: defaults, bad values and unknown names', () => {
  assert.deepEqual(indicatorParams('macd', undefined), { params: { fast: 12, slow: 26, signal: 9 } });
  assert.deepEqual(indicatorParams('bollinger', { stddev: 2.5 }), { params: { period: 20, stddev: 2.5 } });
  const problems = [
    ['sma', { period: 0 }, /"period" of sma must be a whole number from 1/],
    ['sma', { period: 2.5 }, /whole number/],
    ['rsi', { period: '14' }, /"period" of rsi/],
    ['ema', { period: Infinity }, /"period"/],
    ['bollinger', { stddev: 0 }, /above 0/],
    ['sma', { lenght: 5 }, /no parameter "lenght" \(it takes period\)/],
    ['vwap', { period: 5 }, /it takes none/],
    ['sma', [5], /"params" must be an object/],
  ];
  for (const [type, params, pattern] of problems) {
    const checked = indicatorParams(type, params);
    assert.ok('problem' in checked, `${type} ${JSON.stringify(params)} passed`);
    assert.match(checked.problem, pattern);
  }
});

// ---- ticks against the full computation ---------------------------------------------------------------

function randomWalk(n, seed) {
  let s = seed >>> 0;
  const rnd = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const cols = { time: [], open: [], high: [], low: [], close: [], volume: [] };
  let price = 100;
  for (let i = 0; i < n; i++) {
    const open = price;
    price *= 1 + (rnd() - 0.5) * 0.02;
    cols.time.push(1_700_000_000 + i * 3600 * 5);
    cols.open.push(open);
    cols.high.push(Math.max(open, price) * (1 + rnd() * 0.005));
    cols.low.push(Math.min(open, price) * (1 - rnd() * 0.005));
    cols.close.push(price);
    cols.volume.push(Math.floor(rnd() * 1000));
  }
  return { cols, rnd };
}

const TICK_PARAMS = {
  sma: { period: 7 },
  ema: { period: 7 },
  wma: { period: 7 },
  vwap: {},
  bollinger: { period: 7, stddev: 2 },
  rsi: { period: 5 },
  macd: { fast: 3, slow: 8, signal: 4 },
  stochastic: { period: 5, d_period: 3 },
  atr: { period: 5 },
  volume_sma: { period: 4 },
};

for (const type of INDICATOR_TYPES) {
  test(`${type}: ticks (each bar replaced a few times before the next) equal the full computation`, () => {
    const { cols, rnd } = randomWalk(400, type.length * 7919);
    const full = run(type, TICK_PARAMS[type], cols);
    // The live bars: each one arrives as a few provisional versions, then its final one.
    const live = { time: [], open: [], high: [], low: [], close: [], volume: [] };
    const calc = makeIndicator(type, indicatorParams(type, TICK_PARAMS[type]).params);
    const out = new Float64Array(calc.width);
    for (let i = 0; i < cols.time.length; i++) {
      if (i > 0) calc.commit();
      const provisional = Math.floor(rnd() * 3);
      for (let p = 0; p <= provisional; p++) {
        const final = p === provisional;
        for (const key of Object.keys(live)) live[key][i] = cols[key][i] * (final || key === 'time' ? 1 : 0.97 + rnd() * 0.06);
        calc.step(live, i, out);
      }
      for (let l = 0; l < calc.width; l++) {
        assert.ok(Object.is(out[l], full[l][i]), `line ${l} bar ${i}: tick ${out[l]} != full ${full[l][i]}`);
      }
    }
  });
}

test('long runs stay with the plain formulas: SMA and WMA over 200,000 bars of a random walk', () => {
  const { cols } = randomWalk(200_000, 42);
  const n = 30;
  const [sma] = run('sma', { period: n }, cols);
  const [wma] = run('wma', { period: n }, cols);
  for (const i of [n - 1, 1234, 99_999, 199_999]) {
    let s = 0;
    let w = 0;
    for (let j = 0; j < n; j++) {
      s += cols.close[i - n + 1 + j];
      w += (j + 1) * cols.close[i - n + 1 + j];
    }
    assert.ok(Math.abs(sma[i] - s / n) < 1e-9, `sma at ${i}`);
    assert.ok(Math.abs(wma[i] - w / ((n * (n + 1)) / 2)) < 1e-9, `wma at ${i}`);
  }
});
