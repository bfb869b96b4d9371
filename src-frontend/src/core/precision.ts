// Price precision: the tick size a series' prices actually take, read from the prices themselves (not
// from how many digits a file wrote them with), and the one formatter the axis, the crosshair, the
// legend and the tooltip share. A precision the controlling process gives (`priceFormat` in a series'
// options) wins over the inference.

/** A series' `priceFormat` as far as the page reads it. */
export interface PriceFormatLike {
  type?: string;
  precision?: number;
  minMove?: number;
}

export interface InferredPrecision {
  /** Decimals shown. */
  precision: number;
  /** The price scale's step: 10^-precision (a coarser step would round the crosshair's prices). */
  minMove: number;
}

export const DEFAULT_PRECISION = 2;
const MAX_DECIMALS = 8;
/** Significant digits a price is shown with at most (150.1234, 1.083451, 0.00001234), yet never fewer
 * than two decimals where the prices have them (43000.12). */
const SIGNIFICANT = 7;
const MIN_BOUND = 2;

/** At most as many decimals as `SIGNIFICANT` digits leave beside the integer part, within 2..8. */
export function decimalsBound(magnitude: number): number {
  if (!(magnitude > 0) || !Number.isFinite(magnitude)) return MAX_DECIMALS;
  const integerDigits = Math.floor(Math.log10(magnitude)) + 1;
  return Math.min(MAX_DECIMALS, Math.max(MIN_BOUND, SIGNIFICANT - integerDigits));
}

/** The value in units of 10^-decimals when it is a whole number of them (within float noise), else null. */
const POWERS = Array.from({ length: 17 }, (_, d) => 10 ** d);

function units(value: number, decimals: number): number | null {
  const scaled = value * (POWERS[decimals] ?? 10 ** decimals);
  const whole = Math.round(scaled);
  return Math.abs(scaled - whole) <= 1e-9 * Math.max(1, Math.abs(scaled)) ? whole : null;
}

/** The fewest decimals (up to `bound`) that write the value exactly; null when none does. */
export function exactDecimals(value: number, bound: number = MAX_DECIMALS): number | null {
  for (let d = 0; d <= bound; d++) if (units(value, d) !== null) return d;
  return null;
}

/** Significant digits a computed value (on no decimal grid: an average, an adjusted close) is shown with. */
const COMPUTED_SIGNIFICANT = 4;

/**
 * The decimals one price needs: as many as write it exactly, within the bound for its magnitude; a
 * value that no bounded number of decimals writes (computed: 172.99301...) gets four significant digits
 * and at least two decimals (172.99, 49.07, 1.071, 0.00001234).
 */
export function priceDecimals(value: number): number {
  const magnitude = Math.abs(value);
  const bound = decimalsBound(magnitude);
  const exact = exactDecimals(value, bound);
  if (exact !== null) return exact;
  const integerDigits = magnitude > 0 ? Math.floor(Math.log10(magnitude)) + 1 : 1;
  return Math.min(bound, Math.max(MIN_BOUND, COMPUTED_SIGNIFICANT - integerDigits));
}

/** Decimals shown at the least: a coarse grid (20.2, 32; a future's 0.5 tick) still reads "32.00", "4512.50". */
export const MIN_DECIMALS = 2;
/**
 * The smallest step, as a fraction of the largest price, taken as the instrument's own grid: FX's
 * 0.00001 at 1.08 (9e-6) and a yen pair's 0.001 at 150 (7e-6) are; the fifth decimal of a random walk at
 * 86.8 (1e-7) or of a split-adjusted close at 178 is only what the file's writer left, as is float
 * noise (185.639999).
 */
const GRID_STEP = 2e-6;
/** Significant digits of prices below 1 that sit on no grid (0.5312, 0.00001235). */
const OFF_GRID_SIGNIFICANT = 4;
/** Buckets of magnitude per power of ten: the largest price is known within 10^(1/8), 1.33x. */
const BUCKETS_PER_DECADE = 8;
const LOWEST_DECADE = -12;
const DECADES = 28;
/** The index of "on no grid within MAX_DECIMALS" in a tally's counts by decimals. */
const OFF_GRID = MAX_DECIMALS + 1;

/**
 * The prices a series holds, counted by the decimals that write each exactly (or none within 8) and by
 * magnitude, so that a precision can be read from them at any time and a value taken away again (a
 * streamed bar replaced by its next tick): the precision depends on the prices held, not on the order
 * they came in.
 */
export class PrecisionTally {
  private readonly byDecimals = new Float64Array(OFF_GRID + 1);
  private readonly byMagnitude = new Float64Array(DECADES * BUCKETS_PER_DECADE);
  private count = 0;

  private static bucket(magnitude: number): number {
    const b = Math.floor((Math.log10(magnitude) - LOWEST_DECADE) * BUCKETS_PER_DECADE);
    return Math.min(DECADES * BUCKETS_PER_DECADE - 1, Math.max(0, b));
  }

  private change(value: number, by: number): void {
    if (!Number.isFinite(value)) return;
    const exact = exactDecimals(value, MAX_DECIMALS);
    this.byDecimals[exact === null ? OFF_GRID : exact] += by;
    const magnitude = Math.abs(value);
    if (magnitude > 0) this.byMagnitude[PrecisionTally.bucket(magnitude)] += by;
    this.count += by;
  }

  add(value: number): void {
    this.change(value, 1);
  }

  remove(value: number): void {
    this.change(value, -1);
  }

  /** The decimals the prices held read with; null when there is none. */
  precision(): number | null {
    if (this.count <= 0) return null;
    let grid = -1;
    for (let d = MAX_DECIMALS; d >= 0; d--) {
      if (this.byDecimals[d] > 0) {
        grid = d;
        break;
      }
    }
    let top = -1;
    for (let b = this.byMagnitude.length - 1; b >= 0; b--) {
      if (this.byMagnitude[b] > 0) {
        top = b;
        break;
      }
    }
    // The lower edge of the largest price's bucket: the most a step can be measured against.
    const largest = top < 0 ? 0 : 10 ** (top / BUCKETS_PER_DECADE + LOWEST_DECADE);
    if (grid >= 0 && grid <= MIN_DECIMALS) return MIN_DECIMALS;
    if (grid > MIN_DECIMALS && (largest < 1 || 10 ** -grid >= GRID_STEP * largest)) return grid;
    // On no grid of the instrument's (computed, adjusted, a random walk): two decimals from 1 up, four
    // significant digits below.
    if (largest >= 1 || largest === 0) return MIN_DECIMALS;
    const leading = Math.floor(Math.log10(largest));
    return Math.min(MAX_DECIMALS, Math.max(MIN_DECIMALS, OFF_GRID_SIGNIFICANT - 1 - leading));
  }
}

/**
 * The precision of a list of prices (see `PrecisionTally`): a real grid is kept (0.00001 FX, 8-decimal
 * crypto, 0.001 yen pairs), never below two decimals (a 0.25 future reads 4500.25, a 0.5 one 4512.50,
 * whole prices 4500.00); prices on no grid of the instrument's (computed, split-adjusted, a random walk
 * written with 5 decimals, float noise) read with two decimals from 1 up and four significant digits
 * below. Null when there is no finite price.
 */
export function inferPrecision(prices: ArrayLike<number>): InferredPrecision | null {
  const tally = new PrecisionTally();
  for (let i = 0; i < prices.length; i++) tally.add(prices[i]);
  const precision = tally.precision();
  return precision === null ? null : { precision, minMove: minMoveOf(precision) };
}

/** 10^-precision, written so that 8 decimals give 1e-8 exactly as the library compares it. */
export function minMoveOf(precision: number): number {
  return Number(`1e-${precision}`);
}

/** 14660259 -> "14.66M": volumes in the chart library's short form. */
export function shortVolume(value: number): string {
  const abs = Math.abs(value);
  const sign = value < 0 ? '-' : '';
  for (const [size, suffix] of [
    [1e9, 'B'],
    [1e6, 'M'],
    [1e3, 'K'],
  ] as const) {
    if (abs >= size) return `${sign}${(abs / size).toFixed(2)}${suffix}`;
  }
  return `${sign}${Number.isInteger(abs) ? abs : abs.toFixed(2)}`;
}

/** A price as the series' format shows it: volume in short form, percent with "%", a price to its decimals. */
export function formatPrice(value: number, format?: PriceFormatLike | null): string {
  if (!Number.isFinite(value)) return '--';
  if (format?.type === 'volume') return shortVolume(value);
  const precision = Number.isInteger(format?.precision) ? (format?.precision as number) : DEFAULT_PRECISION;
  const text = value.toFixed(Math.min(Math.max(precision, 0), 16));
  return format?.type === 'percent' ? `${text}%` : text;
}
