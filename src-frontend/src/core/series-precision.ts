// A series' price precision on the chart: inferred from its data unless the controlling process gave
// one (`priceFormat.precision` in the series' options), and raised when a streamed price needs more
// decimals. The library's price axis and crosshair label and the page's legend and tooltip all read
// the series' `priceFormat`, so they show one precision.
import { minMoveOf, PrecisionTally, type PriceFormatLike } from './precision';
import { timeSeconds, type SeriesStore } from './series-store';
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

/**
 * What an inferred series' precision is read from: a tally of every price it holds, and the prices of
 * its last bar (which the next tick of that bar replaces in the tally).
 */
interface Held {
  tally: PrecisionTally;
  lastTime: number | undefined;
  last: number[];
}
const held = new WeakMap<PageSeries, Held>();

function barPrices(store: SeriesStore, i: number): number[] {
  const prices = [store.value[i]];
  if (store.open) prices.push(store.open[i], store.high![i], store.low![i]);
  return prices;
}

function show(series: PageSeries, state: Held): void {
  const precision = state.tally.precision();
  if (precision === null) return;
  if (precision !== formatOf(series).precision) apply(series, precision);
  else shown.set(series, precision);
}

/** Bars of a loaded history whose prices are read: the last ones (a million candles would take seconds). */
export const PRECISION_BARS = 5_000;

/**
 * Infers the precision of the series from the prices its store holds (the points of `set_series_data`,
 * the last PRECISION_BARS of a longer history), unless the controlling process gave one.
 */
export function inferSeriesPrecision(series: PageSeries, store: SeriesStore): void {
  if (!inferred(series)) {
    held.delete(series);
    return;
  }
  const tally = new PrecisionTally();
  const n = store.length;
  for (let i = Math.max(0, n - PRECISION_BARS); i < n; i++) {
    tally.add(store.value[i]);
    if (store.open) {
      tally.add(store.open[i]);
      tally.add(store.high![i]);
      tally.add(store.low![i]);
    }
  }
  const state: Held = {
    tally,
    lastTime: n ? store.time[n - 1] : undefined,
    last: n ? barPrices(store, n - 1) : [],
  };
  held.set(series, state);
  show(series, state);
}

function pointPrices(point: Record<string, unknown>): number[] {
  const prices: number[] = [];
  for (const field of PRICE_FIELDS) {
    const v = point[field];
    if (typeof v === 'number' && Number.isFinite(v)) prices.push(v);
  }
  return prices;
}

/**
 * Follows a streamed point (one the series took: a later bar, or its last bar again): its prices join
 * the tally, in place of the last bar's when it is that bar. The precision so depends on the prices the
 * series holds once the ticks are in, however they were split into commands or folded: "9.70 / 12.00"
 * whether the bar with the second decimal came in the history or as a tick that was later replaced.
 */
export function followSeriesPrecision(series: PageSeries, point: unknown): void {
  if (point === null || typeof point !== 'object') return;
  if (!inferred(series)) return;
  const fields = point as Record<string, unknown>;
  let state = held.get(series);
  if (!state) {
    state = { tally: new PrecisionTally(), lastTime: undefined, last: [] };
    held.set(series, state);
  }
  const time = timeSeconds(fields.time);
  if (state.lastTime !== undefined && time === state.lastTime) for (const v of state.last) state.tally.remove(v);
  const prices = pointPrices(fields);
  for (const v of prices) state.tally.add(v);
  state.lastTime = time;
  state.last = prices;
  show(series, state);
}
