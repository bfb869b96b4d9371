// The arithmetic of the built-in indicators, bar by bar. Each indicator keeps a committed state (every bar
// before the last) and works the last bar out from it without changing it (`step`); `commit` makes the
// last stepped bar part of the state once a later bar arrives. A tick that replaces the last bar steps
// again, one that appends a bar commits first: O(1) a tick (O(period) for the window scans of the
// Bollinger deviation and the stochastic's extremes). A full computation is the same steps over every
// bar, so both give the same numbers. Plain TypeScript: no DOM, no chart library.
//
// Definitions (textbook):
// - SMA(n): mean of the last n values. WMA(n): weights 1..n, the newest weighing n.
// - EMA(n): alpha = 2 / (n + 1), seeded with the SMA of the first n values (its first value at bar n - 1).
// - Wilder's smoothing (RSI, ATR): alpha = 1 / n, seeded with the mean of the first n inputs.
// - RSI(n): gains and losses of close-to-close changes, each smoothed by Wilder; RSI = 100 - 100 / (1 + RS),
//   100 when the average loss is 0 (50 when both are 0). First value at bar n (n changes).
// - ATR(n): true range max(H - L, |H - prev C|, |L - prev C|) from the second bar on, smoothed by Wilder;
//   first value at bar n.
// - Bollinger(n, k): middle SMA(n), upper/lower middle +- k population standard deviations of the n values.
// - MACD(fast, slow, signal): EMA(fast) - EMA(slow); signal EMA(signal) of the MACD; histogram the difference.
// - Stochastic(n, d): %K = 100 (C - lowest low) / (highest high - lowest low) over n bars (50 when the range
//   is 0); %D = SMA(d) of %K.
// - VWAP: sum of typical price (H + L + C) / 3 times volume over sum of volume since the start of the bar's
//   day (the day as the caller's `dayOf` gives it); no value while the day's volume is 0.
// - Volume SMA(n): SMA(n) of the volumes.

/** The bars an indicator reads: columns by store index. Series without candles give their value for all four. */
export interface BarColumns {
  time: ArrayLike<number>;
  open: ArrayLike<number>;
  high: ArrayLike<number>;
  low: ArrayLike<number>;
  close: ArrayLike<number>;
  /** NaN where a bar has no volume. */
  volume: ArrayLike<number>;
}

export const INDICATOR_TYPES = [
  'sma',
  'ema',
  'wma',
  'vwap',
  'bollinger',
  'rsi',
  'macd',
  'stochastic',
  'atr',
  'volume_sma',
] as const;
export type IndicatorType = (typeof INDICATOR_TYPES)[number];

/** Where an indicator's lines are drawn: over the prices, in a band of their own, or over the volume bars. */
export type Placement = 'price' | 'band' | 'volume';

export interface ParamSpec {
  type: 'int' | 'float';
  default: number;
  min: number;
  max: number;
  step?: number;
}

export interface IndicatorSpec {
  /** The catalogue's name. */
  name: string;
  /** The legend's short name, followed there by the parameters: "RSI (14)". */
  short: string;
  /** Line names; a single unnamed line is the empty string. */
  lines: readonly string[];
  /** Lines drawn as histograms. */
  histogram?: readonly string[];
  placement: Placement;
  params: Readonly<Record<string, ParamSpec>>;
  /** Default colours, one a line. */
  colours: readonly string[];
  /** Reference levels drawn across an oscillator's band (RSI 70 / 30). */
  levels?: readonly number[];
}

/** The longest period taken: a window is held in memory. */
export const MAX_PERIOD = 1_000_000;

const period = (value: number): ParamSpec => ({ type: 'int', default: value, min: 1, max: MAX_PERIOD, step: 1 });

export const INDICATOR_SPECS: Readonly<Record<IndicatorType, IndicatorSpec>> = {
  sma: {
    name: 'Simple Moving Average',
    short: 'SMA',
    lines: [''],
    placement: 'price',
    params: { period: period(20) },
    colours: ['#2962ff'],
  },
  ema: {
    name: 'Exponential Moving Average',
    short: 'EMA',
    lines: [''],
    placement: 'price',
    params: { period: period(20) },
    colours: ['#ff9800'],
  },
  wma: {
    name: 'Weighted Moving Average',
    short: 'WMA',
    lines: [''],
    placement: 'price',
    params: { period: period(20) },
    colours: ['#ab47bc'],
  },
  vwap: {
    name: 'Volume Weighted Average Price',
    short: 'VWAP',
    lines: [''],
    placement: 'price',
    params: {},
    colours: ['#00bcd4'],
  },
  bollinger: {
    name: 'Bollinger Bands',
    short: 'BB',
    lines: ['upper', 'middle', 'lower'],
    placement: 'price',
    params: { period: period(20), stddev: { type: 'float', default: 2, min: 0, max: 100, step: 0.1 } },
    colours: ['#26a69a', '#ff6d00', '#26a69a'],
  },
  rsi: {
    name: 'Relative Strength Index',
    short: 'RSI',
    lines: [''],
    placement: 'band',
    params: { period: period(14) },
    colours: ['#7e57c2'],
    levels: [70, 30],
  },
  macd: {
    name: 'MACD',
    short: 'MACD',
    lines: ['macd', 'signal', 'histogram'],
    histogram: ['histogram'],
    placement: 'band',
    params: { fast: period(12), slow: period(26), signal: period(9) },
    colours: ['#2962ff', '#ff6d00', '#26a69a'],
  },
  stochastic: {
    name: 'Stochastic Oscillator',
    short: 'Stoch',
    lines: ['k', 'd'],
    placement: 'band',
    params: { period: period(14), d_period: period(3) },
    colours: ['#2962ff', '#ff6d00'],
    levels: [80, 20],
  },
  atr: {
    name: 'Average True Range',
    short: 'ATR',
    lines: [''],
    placement: 'band',
    params: { period: period(14) },
    colours: ['#ef5350'],
  },
  volume_sma: {
    name: 'Volume Moving Average',
    short: 'Vol SMA',
    lines: [''],
    placement: 'volume',
    params: { period: period(20) },
    colours: ['#ffb74d'],
  },
};

export function isIndicatorType(type: unknown): type is IndicatorType {
  return typeof type === 'string' && Object.hasOwn(INDICATOR_SPECS, type);
}

/**
 * The parameters of a type: the given ones over the defaults, checked. Answers the parameters, or the
 * problem with the first bad one (unknown names are a problem too: a misspelt period must not pass).
 */
export function indicatorParams(type: IndicatorType, given: unknown): { params: Record<string, number> } | { problem: string } {
  const def = INDICATOR_SPECS[type];
  const params: Record<string, number> = {};
  for (const [name, p] of Object.entries(def.params)) params[name] = p.default;
  if (given === undefined || given === null) return { params };
  if (typeof given !== 'object' || Array.isArray(given)) return { problem: '"params" must be an object' };
  for (const [name, value] of Object.entries(given as Record<string, unknown>)) {
    const p = Object.hasOwn(def.params, name) ? def.params[name] : undefined;
    if (!p) {
      const known = Object.keys(def.params);
      return {
        problem: `${type} has no parameter "${name}"${known.length ? ` (it takes ${known.join(', ')})` : ' (it takes none)'}`,
      };
    }
    const whole = p.type === 'int';
    if (
      typeof value !== 'number' ||
      !Number.isFinite(value) ||
      (whole && !Number.isInteger(value)) ||
      value < p.min ||
      value > p.max
    ) {
      const kind = whole ? 'a whole number' : 'a number';
      return {
        problem: `"${name}" of ${type} must be ${kind} from ${p.min} to ${p.max}, not ${JSON.stringify(value) ?? String(value)}`,
      };
    }
    params[name] = value;
  }
  if (type === 'bollinger' && !(params.stddev > 0)) return { problem: '"stddev" of bollinger must be above 0' };
  return { params };
}

// ---- cores: one smoothed or windowed scalar each, with step / commit -------------------------------------

/** The last n values: a sum, and the values themselves for scans. */
class WindowCore {
  readonly n: number;
  private readonly ring: Float64Array;
  private head = 0;
  count = 0;
  private sum = 0;
  private pushes = 0;
  private pending = false;
  private px = 0;
  private psum = 0;

  constructor(n: number) {
    this.n = n;
    this.ring = new Float64Array(n);
  }

  /** The mean of the window ending with x (NaN while fewer than n values). */
  step(x: number): number {
    const full = this.count === this.n;
    this.psum = this.sum + x - (full ? this.ring[this.head] : 0);
    this.px = x;
    this.pending = true;
    return this.count + 1 >= this.n ? this.psum / this.n : NaN;
  }

  clear(): void {
    this.pending = false;
  }

  commit(): void {
    if (!this.pending) return;
    this.pending = false;
    this.ring[this.head] = this.px;
    this.head = this.head + 1 === this.n ? 0 : this.head + 1;
    if (this.count < this.n) this.count++;
    this.sum = this.psum;
    // A running sum drifts by rounding: it is summed afresh once per window.
    if (++this.pushes >= this.n) {
      this.pushes = 0;
      let s = 0;
      for (let j = 0; j < this.count; j++) s += this.ring[j];
      this.sum = s;
    }
  }

  /** Sum of squared deviations from `mean` over the window ending with the last stepped value. */
  squares(mean: number): number {
    const ring = this.ring;
    const full = this.count === this.n;
    let ss = (this.px - mean) * (this.px - mean);
    for (let j = 0; j < this.count; j++) {
      if (full && j === this.head) continue; // the oldest value, which the stepped one replaces
      const d = ring[j] - mean;
      ss += d * d;
    }
    return ss;
  }

  /** Lowest of the window ending with the last stepped value. */
  lowest(): number {
    const ring = this.ring;
    const full = this.count === this.n;
    let lo = this.px;
    for (let j = 0; j < this.count; j++) if (ring[j] < lo && !(full && j === this.head)) lo = ring[j];
    return lo;
  }

  /** Highest of the window ending with the last stepped value. */
  highest(): number {
    const ring = this.ring;
    const full = this.count === this.n;
    let hi = this.px;
    for (let j = 0; j < this.count; j++) if (ring[j] > hi && !(full && j === this.head)) hi = ring[j];
    return hi;
  }
}

/** Exponential smoothing with `alpha`, seeded with the mean of the first n inputs. */
class SmoothCore {
  private readonly n: number;
  private readonly alpha: number;
  private count = 0;
  private sum = 0;
  private value = NaN;
  private pending = false;
  private psum = 0;
  private pvalue = NaN;

  constructor(n: number, alpha: number) {
    this.n = n;
    this.alpha = alpha;
  }

  step(x: number): number {
    const c = this.count + 1;
    this.pending = true;
    if (c < this.n) {
      this.psum = this.sum + x;
      this.pvalue = NaN;
    } else if (c === this.n) {
      this.psum = this.sum + x;
      this.pvalue = this.psum / this.n;
    } else {
      this.psum = this.sum;
      this.pvalue = this.value + this.alpha * (x - this.value);
    }
    return this.pvalue;
  }

  clear(): void {
    this.pending = false;
  }

  commit(): void {
    if (!this.pending) return;
    this.pending = false;
    this.count++;
    this.sum = this.psum;
    this.value = this.pvalue;
  }
}

const ema = (n: number) => new SmoothCore(n, 2 / (n + 1));
const wilder = (n: number) => new SmoothCore(n, 1 / n);

/** Weighted moving average: weights 1..n over the last n values. */
class WmaCore {
  private readonly n: number;
  private readonly ring: Float64Array;
  private head = 0;
  private count = 0;
  private sum = 0;
  private weighted = 0;
  private pushes = 0;
  private pending = false;
  private px = 0;
  private psum = 0;
  private pweighted = 0;

  constructor(n: number) {
    this.n = n;
    this.ring = new Float64Array(n);
  }

  step(x: number): number {
    this.pending = true;
    this.px = x;
    if (this.count < this.n) {
      this.pweighted = this.weighted + (this.count + 1) * x;
      this.psum = this.sum + x;
    } else {
      this.pweighted = this.weighted + this.n * x - this.sum;
      this.psum = this.sum + x - this.ring[this.head];
    }
    return this.count + 1 >= this.n ? this.pweighted / ((this.n * (this.n + 1)) / 2) : NaN;
  }

  commit(): void {
    if (!this.pending) return;
    this.pending = false;
    this.ring[this.head] = this.px;
    this.head = this.head + 1 === this.n ? 0 : this.head + 1;
    if (this.count < this.n) this.count++;
    this.sum = this.psum;
    this.weighted = this.pweighted;
    if (++this.pushes >= this.n) {
      this.pushes = 0;
      // Afresh from the window, oldest first (weight 1): the running sums drift by rounding.
      const start = this.count === this.n ? this.head : 0;
      let s = 0;
      let w = 0;
      for (let j = 0; j < this.count; j++) {
        const v = this.ring[(start + j) % this.n];
        s += v;
        w += (j + 1) * v;
      }
      this.sum = s;
      this.weighted = w;
    }
  }
}

// ---- the indicators ---------------------------------------------------------------------------------------

/** One indicator's running computation; `out` has a slot per line (NaN: no value at this bar). */
export interface IndicatorCalc {
  readonly width: number;
  step(bars: BarColumns, i: number, out: Float64Array): void;
  commit(): void;
}

/** The calendar day a time falls in (any number that changes exactly when the day does). */
export type DayOf = (time: number) => number;

export const utcDay: DayOf = (time) => Math.floor(time / 86400);

function movingCalc(
  make: () => { step(x: number): number; commit(): void },
  read: (bars: BarColumns, i: number) => number,
): IndicatorCalc {
  const core = make();
  let stepped = false;
  return {
    width: 1,
    step(bars, i, out) {
      const x = read(bars, i);
      if (Number.isFinite(x)) {
        out[0] = core.step(x);
        stepped = true;
      } else {
        out[0] = NaN;
        stepped = false;
        (core as { clear?: () => void }).clear?.();
      }
    },
    commit() {
      if (stepped) core.commit();
    },
  };
}

const close = (bars: BarColumns, i: number) => bars.close[i];

function bollinger(n: number, k: number): IndicatorCalc {
  const win = new WindowCore(n);
  return {
    width: 3,
    step(bars, i, out) {
      const mean = win.step(bars.close[i]);
      if (Number.isNaN(mean)) {
        out[0] = out[1] = out[2] = NaN;
        return;
      }
      const sd = Math.sqrt(win.squares(mean) / n);
      out[0] = mean + k * sd;
      out[1] = mean;
      out[2] = mean - k * sd;
    },
    commit: () => win.commit(),
  };
}

function rsi(n: number): IndicatorCalc {
  const gains = wilder(n);
  const losses = wilder(n);
  let prev = NaN;
  let pending = NaN;
  return {
    width: 1,
    step(bars, i, out) {
      const x = bars.close[i];
      pending = x;
      if (Number.isNaN(prev)) {
        gains.clear();
        losses.clear();
        out[0] = NaN;
        return;
      }
      const d = x - prev;
      const g = gains.step(d > 0 ? d : 0);
      const l = losses.step(d < 0 ? -d : 0);
      out[0] = Number.isNaN(g) ? NaN : l === 0 ? (g === 0 ? 50 : 100) : 100 - 100 / (1 + g / l);
    },
    commit() {
      gains.commit();
      losses.commit();
      prev = pending;
    },
  };
}

function atr(n: number): IndicatorCalc {
  const smooth = wilder(n);
  let prev = NaN;
  let pending = NaN;
  return {
    width: 1,
    step(bars, i, out) {
      const h = bars.high[i];
      const l = bars.low[i];
      pending = bars.close[i];
      if (Number.isNaN(prev)) {
        smooth.clear();
        out[0] = NaN;
        return;
      }
      out[0] = smooth.step(Math.max(h - l, Math.abs(h - prev), Math.abs(l - prev)));
    },
    commit() {
      smooth.commit();
      prev = pending;
    },
  };
}

function macd(fast: number, slow: number, signal: number): IndicatorCalc {
  const f = ema(fast);
  const s = ema(slow);
  const sig = ema(signal);
  return {
    width: 3,
    step(bars, i, out) {
      const x = bars.close[i];
      const m = f.step(x) - s.step(x);
      out[0] = m;
      if (Number.isNaN(m)) {
        sig.clear();
        out[1] = out[2] = NaN;
        return;
      }
      const g = sig.step(m);
      out[1] = g;
      out[2] = m - g;
    },
    commit() {
      f.commit();
      s.commit();
      sig.commit();
    },
  };
}

function stochastic(n: number, d: number): IndicatorCalc {
  const highs = new WindowCore(n);
  const lows = new WindowCore(n);
  const ds = new WindowCore(d);
  return {
    width: 2,
    step(bars, i, out) {
      const full = !Number.isNaN(highs.step(bars.high[i]));
      lows.step(bars.low[i]);
      if (!full) {
        ds.clear();
        out[0] = out[1] = NaN;
        return;
      }
      const hh = highs.highest();
      const ll = lows.lowest();
      const k = hh === ll ? 50 : (100 * (bars.close[i] - ll)) / (hh - ll);
      out[0] = k;
      out[1] = ds.step(k);
    },
    commit() {
      highs.commit();
      lows.commit();
      ds.commit();
    },
  };
}

function vwap(dayOf: DayOf): IndicatorCalc {
  let day = NaN;
  let pv = 0;
  let v = 0;
  let pday = NaN;
  let ppv = 0;
  let pvol = 0;
  return {
    width: 1,
    step(bars, i, out) {
      pday = dayOf(bars.time[i]);
      const fresh = pday !== day;
      const volume = bars.volume[i];
      const add = Number.isFinite(volume) && volume > 0 ? volume : 0;
      const typical = (bars.high[i] + bars.low[i] + bars.close[i]) / 3;
      ppv = (fresh ? 0 : pv) + typical * add;
      pvol = (fresh ? 0 : v) + add;
      out[0] = pvol > 0 ? ppv / pvol : NaN;
    },
    commit() {
      day = pday;
      pv = ppv;
      v = pvol;
    },
  };
}

/** A fresh computation of `type` with checked parameters (`indicatorParams`). */
export function makeIndicator(type: IndicatorType, params: Record<string, number>, dayOf: DayOf = utcDay): IndicatorCalc {
  switch (type) {
    case 'sma':
      return movingCalc(() => new WindowCore(params.period), close);
    case 'ema':
      return movingCalc(() => ema(params.period), close);
    case 'wma':
      return movingCalc(() => new WmaCore(params.period), close);
    case 'volume_sma':
      return movingCalc(
        () => new WindowCore(params.period),
        (bars, i) => bars.volume[i],
      );
    case 'bollinger':
      return bollinger(params.period, params.stddev);
    case 'rsi':
      return rsi(params.period);
    case 'atr':
      return atr(params.period);
    case 'macd':
      return macd(params.fast, params.slow, params.signal);
    case 'stochastic':
      return stochastic(params.period, params.d_period);
    case 'vwap':
      return vwap(dayOf);
  }
}

/**
 * Every line of an indicator over bars 0 to `length` - 1 (columns by line; NaN where a line has no value),
 * and the computation left with every bar but the last committed, ready for ticks.
 */
export function computeIndicator(
  calc: IndicatorCalc,
  bars: BarColumns,
  length: number,
): { lines: Float64Array[]; calc: IndicatorCalc } {
  const lines = Array.from({ length: calc.width }, () => new Float64Array(length));
  const out = new Float64Array(calc.width);
  for (let i = 0; i < length; i++) {
    if (i > 0) calc.commit();
    calc.step(bars, i, out);
    for (let l = 0; l < calc.width; l++) lines[l][i] = out[l];
  }
  return { lines, calc };
}
