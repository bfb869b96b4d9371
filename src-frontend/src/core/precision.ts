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
/** Prices looked at: the last ones, where a feed's current precision shows. */
const SAMPLE = 4000;

/** At most as many decimals as `SIGNIFICANT` digits leave beside the integer part, within 2..8. */
export function decimalsBound(magnitude: number): number {
  if (!(magnitude > 0) || !Number.isFinite(magnitude)) return MAX_DECIMALS;
  const integerDigits = Math.floor(Math.log10(magnitude)) + 1;
  return Math.min(MAX_DECIMALS, Math.max(MIN_BOUND, SIGNIFICANT - integerDigits));
}

/** The value in units of 10^-decimals when it is a whole number of them (within float noise), else null. */
function units(value: number, decimals: number): number | null {
  const scaled = value * 10 ** decimals;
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

/**
 * The precision of a list of prices: the decimals the values need, bounded for their magnitude (a
 * daily close written "155.000000" needs none beyond "155.25"'s two; an adjusted close of
 * 152.3456789 is a computed value and shows 152.35). Null when there is no finite price.
 */
export function inferPrecision(prices: ArrayLike<number>): InferredPrecision | null {
  const from = Math.max(0, prices.length - SAMPLE);
  let precision = -1;
  for (let i = from; i < prices.length && precision < MAX_DECIMALS; i++) {
    const v = prices[i];
    if (Number.isFinite(v)) precision = Math.max(precision, priceDecimals(v));
  }
  return precision < 0 ? null : { precision, minMove: minMoveOf(precision) };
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
