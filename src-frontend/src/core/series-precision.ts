// A series' price precision on the chart: inferred from its data unless the controlling process gave
// one (`priceFormat.precision` in the series' options), and raised when a streamed price needs more
// decimals. The library's price axis and crosshair label and the page's legend and tooltip all read
// the series' `priceFormat`, so they show one precision.
import { inferPrecision, minMoveOf, priceDecimals, type PriceFormatLike } from './precision';
import { chartSeriesMap, seriesMap, type PageSeries } from './state';

const PRICE_FIELDS = ['open', 'high', 'low', 'close', 'value'] as const;
const given = new WeakSet<PageSeries>();
/** The precision last applied; a tick reads it here (the library's `options()` copies every option). */
const shown = new WeakMap<PageSeries, number>();

/** The series' price format as last read; read again after the page or the controller changed it. */
const formats = new WeakMap<PageSeries, PriceFormatLike>();

function formatOf(series: PageSeries): PriceFormatLike {
  let format = formats.get(series);
  if (!format) {
    format = { ...((series.options() as { priceFormat?: PriceFormatLike }).priceFormat ?? {}) };
    formats.set(series, format);
  }
  return format;
}

/** Each series' price scale id, read once from its options and again after the controller changed them. */
const scaleIds = new WeakMap<PageSeries, unknown>();

function scaleIdOf(series: PageSeries): unknown {
  if (!scaleIds.has(series)) scaleIds.set(series, series.options().priceScaleId);
  return scaleIds.get(series);
}

function paneOf(series: PageSeries): number {
  try {
    return series.getPane().paneIndex();
  } catch {
    return 0;
  }
}

/**
 * The series whose format the price axis writes `series`' values in: the chart library labels every
 * series on a price scale with the format of the first series on that scale (a moving average on the
 * instrument's scale reads in the instrument's decimals). The series itself when it is the first.
 */
function scaleOwner(series: PageSeries): PageSeries {
  for (const ids of chartSeriesMap.values()) {
    let first: PageSeries | undefined;
    let holds = false;
    for (const id of ids) {
      const other = seriesMap.get(id);
      if (other === series) holds = true;
      else if (
        other &&
        !holds &&
        first === undefined &&
        scaleIdOf(other) === scaleIdOf(series) &&
        paneOf(other) === paneOf(series)
      )
        first = other;
    }
    if (holds) return first ?? series;
  }
  return series;
}

/**
 * The price format the legend, the read-out and the tooltip format a series' values with: the one its
 * price axis labels show.
 */
export function seriesPriceFormat(series: PageSeries): PriceFormatLike {
  return formatOf(scaleOwner(series));
}

/** Notes whether options the controlling process sent fix the series' precision. */
export function notePrecisionOption(series: PageSeries, options: unknown): void {
  if (options === null || typeof options !== 'object') return;
  formats.delete(series);
  scaleIds.delete(series);
  const format = (options as { priceFormat?: unknown }).priceFormat;
  if (format !== null && typeof format === 'object' && ('precision' in format || 'minMove' in format)) given.add(series);
}

function inferred(series: PageSeries): boolean {
  return !given.has(series) && formatOf(series).type !== 'volume';
}

function apply(series: PageSeries, precision: number): void {
  const type = formatOf(series).type === 'percent' ? 'percent' : 'price';
  series.applyOptions({ priceFormat: { type, precision, minMove: minMoveOf(precision) } } as never);
  formats.delete(series);
  shown.set(series, precision);
}

/** Infers the precision of the series from the points it was given (objects with price fields). */
export function inferSeriesPrecision(series: PageSeries, points: unknown): void {
  if (!inferred(series) || !Array.isArray(points)) return;
  const prices: number[] = [];
  for (const point of points as unknown[]) {
    if (point === null || typeof point !== 'object') continue;
    for (const field of PRICE_FIELDS) {
      const v = (point as Record<string, unknown>)[field];
      if (typeof v === 'number') prices.push(v);
    }
  }
  const found = inferPrecision(prices);
  if (!found) return;
  streamed.delete(series);
  if (found.precision !== formatOf(series).precision) apply(series, found.precision);
  else shown.set(series, found.precision);
}

/** What a streamed series' precision is made of: its closed bars' decimals and its last bar's. */
interface Streamed {
  closed: number;
  time: unknown;
  current: number;
}
const streamed = new WeakMap<PageSeries, Streamed>();

function pointDecimals(point: Record<string, unknown>): number {
  let decimals = 0;
  for (const field of PRICE_FIELDS) {
    const v = point[field];
    if (typeof v === 'number' && Number.isFinite(v)) decimals = Math.max(decimals, priceDecimals(v));
  }
  return decimals;
}

/**
 * Follows a streamed point: the precision is the larger of what the closed bars need and what the last
 * bar needs now. It depends on the bars' final values only, so updates of one bar folded into its last
 * give the same precision as each applied alone; a bar that once needed more decimals keeps them.
 */
export function followSeriesPrecision(series: PageSeries, point: unknown): void {
  if (point === null || typeof point !== 'object') return;
  const base = shown.get(series);
  // Only a series whose precision was inferred from its data (and is not the controller's) follows.
  if (base === undefined || given.has(series)) return;
  const fields = point as Record<string, unknown>;
  let state = streamed.get(series);
  if (!state) {
    state = { closed: base, time: fields.time, current: 0 };
    streamed.set(series, state);
  } else if (fields.time !== state.time) {
    state.closed = Math.max(state.closed, state.current);
    state.time = fields.time;
  }
  state.current = pointDecimals(fields);
  const precision = Math.max(state.closed, state.current);
  if (precision !== base) apply(series, precision);
}
