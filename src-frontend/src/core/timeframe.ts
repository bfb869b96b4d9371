// A chart's timeframe: the page keeps every series' bars as they were sent (its base store) and shows
// bars of the chart's timeframe made from them on the calendar of the labels' time zone
// (calendar-bins.ts). The store the rest of the page reads (`storeOf`) is then the timeframe's: windowing
// and its bins, the tick feed, overlays and markers work on it unchanged. A tick goes into the base
// store and rebuilds the current timeframe bar in O(1) (the bars before the tick's in its bin are kept
// folded), starting a new one on the bin's boundary.
import type { IChartApi, LogicalRange } from 'lightweight-charts';
import { emitToBackend } from './bridge';
import {
  aggregateCalendar,
  baseSpacing,
  BASE,
  binOf,
  isTimeframe,
  spacingLabel,
  TIMEFRAME_SECONDS,
  TIMEFRAMES,
  UTC_OFFSET,
  zoneOffset,
  type ChartTimeframe,
  type OffsetAt,
  type Timeframe,
} from './calendar-bins';
import {
  chartHeaderChanged,
  overlayRelayout,
  seriesDataReplaced,
  timeframeChanged,
  timeZoneChanged,
  windowChanged,
} from './page-hooks';
import { refuseRunningCommand, warnAboutCommand } from './report';
import type { TypedActionTable } from './actions';
import { volumeOwnerId, VOLUME_DOWN, VOLUME_UP } from './series-registry';
import { COLOUR_FIELDS, setStore, storeOf, type SeriesStore } from './series-store';
import { flushTicks } from './series-feed';
import { fitChart, seriesLoaded, setChartFramed, showStorePositions, windowOfChart, windowTimes } from './series-window';
import { fitUntilSettled } from './fit';
import { charts, chartSeriesMap, getSeriesForChart, pageState, seriesMap, type PageSeries } from './state';

const DAY = 86400;

/** The timeframe each chart shows ("base" when it has none). */
const chartTimeframes = new Map<string, ChartTimeframe>();
/** The bars each series was sent, where it shows others. */
const baseStores = new WeakMap<PageSeries, SeriesStore>();

/** The running timeframe bar of a series fed by ticks: its bin and the bars before the last one in it. */
interface TickBin {
  time: number;
  end: number;
  /** Bars of the bin before the base store's last one. */
  count: number;
  open: number;
  high: number;
  low: number;
  volume: number;
  sum: number;
}
const tickBins = new WeakMap<PageSeries, TickBin>();
/** Where the last timeframe bar of a series' store ends (the next bar starts a new one). */
const lastEnds = new WeakMap<PageSeries, number>();

/** The timeframe chart `chartId` shows: one of TIMEFRAMES, or "base". */
export function chartTimeframe(chartId: string): ChartTimeframe {
  return chartTimeframes.get(chartId) ?? BASE;
}

/** The bars a series was sent (its base store), whatever timeframe its chart shows. */
export function baseStoreOf(series: PageSeries): SeriesStore | undefined {
  return baseStores.get(series) ?? storeOf(series);
}

/**
 * The bars series `seriesId` of chart `chartId` currently shows, at its chart's timeframe (the base bars
 * at "base"): a store read, never to be written. Undefined for an unknown series or one with no data.
 */
export function shownBars(chartId: string, seriesId: string): SeriesStore | undefined {
  if (!chartSeriesMap.get(chartId)?.has(seriesId)) return undefined;
  const series = seriesMap.get(seriesId);
  return series ? storeOf(series) : undefined;
}

/** Bars that are whole calendar days (midnight UTC, a day or more apart) are binned on those days. */
export function timeframeOffset(base: SeriesStore): OffsetAt {
  return offsetFor(base);
}

function offsetFor(base: SeriesStore): OffsetAt {
  if (base.length > 0 && base.time[0] % DAY === 0 && baseSpacing(base.time, Math.min(base.length, 1000)) >= DAY) {
    return UTC_OFFSET;
  }
  return zoneOffset(pageState.chartTimeZone);
}

function isVolume(seriesId: string): boolean {
  return volumeOwnerId(seriesId) !== undefined;
}

/** Volume bars coloured by their timeframe candle's direction where the bar had the up/down colour. */
function recolourVolume(volume: SeriesStore, owner: SeriesStore | undefined): void {
  const colours = volume.colours.get('color');
  if (!owner?.ohlc || !colours) return;
  for (const [i, colour] of colours) {
    if (colour !== VOLUME_UP && colour !== VOLUME_DOWN) continue;
    const j = owner.indexAtOrBefore(volume.time[i]);
    if (j >= 0 && owner.time[j] === volume.time[i]) colours.set(i, owner.value[j] >= owner.open![j] ? VOLUME_UP : VOLUME_DOWN);
  }
}

/** The store a series shows at `tf` for its base bars. */
function framedStore(seriesId: string, series: PageSeries, base: SeriesStore, tf: ChartTimeframe): SeriesStore {
  tickBins.delete(series);
  if (tf === BASE) {
    lastEnds.delete(series);
    return base;
  }
  const { store, lastEnd } = aggregateCalendar(base, tf, offsetFor(base), isVolume(seriesId));
  lastEnds.set(series, lastEnd);
  const owner = volumeOwnerId(seriesId);
  if (owner !== undefined) {
    const ownerSeries = seriesMap.get(owner);
    recolourVolume(store, ownerSeries ? storeOf(ownerSeries) : undefined);
  }
  return store;
}

/**
 * New data for a series (`set_series_data`, `set_volume_data`): keeps `base` as the bars it was sent and
 * puts the store it shows at its chart's timeframe under it. Answers that store (`base` itself at "base").
 */
export function takeBaseStore(chartId: string, seriesId: string, series: PageSeries, base: SeriesStore): SeriesStore {
  const tf = chartTimeframe(chartId);
  if (tf === BASE) {
    baseStores.delete(series);
    tickBins.delete(series);
    setStore(series, base);
    return base;
  }
  baseStores.set(series, base);
  const shown = framedStore(seriesId, series, base, tf);
  setStore(series, shown);
  return shown;
}

/** Folds base bar `i` into a running bin. */
function fold(bin: TickBin, base: SeriesStore, i: number): void {
  if (bin.count === 0) bin.open = base.ohlc ? base.open![i] : base.value[i];
  if (base.ohlc) {
    if (base.high![i] > bin.high) bin.high = base.high![i];
    if (base.low![i] < bin.low) bin.low = base.low![i];
  }
  if (base.volume) bin.volume += base.volume[i];
  bin.sum += base.value[i];
  bin.count++;
}

function emptyBin(time: number, end: number): TickBin {
  return { time, end, count: 0, open: NaN, high: -Infinity, low: Infinity, volume: 0, sum: 0 };
}

/**
 * A tick for a series of a chart shown at a timeframe: the base store takes it, and the answer is the
 * timeframe bar it makes (a point for the shown store and the library), or "older" when the base store
 * did not take it. Undefined when the series shows its base bars: the caller goes on as before.
 */
export function framedTick(
  seriesId: string,
  series: PageSeries,
  time: number,
  value: number,
  point: Record<string, unknown>,
): Record<string, unknown> | 'older' | undefined {
  const base = baseStores.get(series);
  const chartId = base ? chartOfSeries(seriesId) : undefined;
  if (!base || chartId === undefined) return undefined;
  const tf = chartTimeframe(chartId);
  if (tf === BASE) return undefined;
  const put = base.put(time, value, point);
  if (put === 'older') return 'older';
  const last = base.length - 1;
  let bin = tickBins.get(series);
  if (!bin) {
    // The first tick since the bars were made: the shown store's last bar is the running one.
    const shown = storeOf(series);
    const lastTime = shown?.lastTime();
    const end = lastEnds.get(series) ?? -Infinity;
    if (shown && lastTime !== undefined && time >= lastTime && time < end) {
      bin = emptyBin(lastTime, end);
      for (let i = base.indexAtOrBefore(lastTime - 1) + 1; i < last; i++) fold(bin, base, i);
    }
  } else if (time >= bin.end) {
    bin = undefined;
  } else if (put === 'appended' && last > 0 && base.time[last - 1] >= bin.time) {
    fold(bin, base, last - 1);
  }
  if (!bin) {
    const previousEnd = tickBins.get(series)?.end ?? lastEnds.get(series) ?? -Infinity;
    const next = binOf(time, tf as Timeframe, offsetFor(base), previousEnd);
    bin = emptyBin(next.time, next.end);
  }
  tickBins.set(series, bin);
  lastEnds.set(series, bin.end);
  return binPoint(seriesId, bin, base, last, point);
}

function binPoint(
  seriesId: string,
  bin: TickBin,
  base: SeriesStore,
  last: number,
  tick: Record<string, unknown>,
): Record<string, unknown> {
  const out: Record<string, unknown> = { time: bin.time };
  if (base.ohlc) {
    out.open = bin.count > 0 ? bin.open : base.open![last];
    out.high = Math.max(bin.high, base.high![last]);
    out.low = Math.min(bin.low, base.low![last]);
    out.close = base.value[last];
  } else {
    out.value = isVolume(seriesId) ? bin.sum + base.value[last] : base.value[last];
  }
  if (base.volume) out.volume = bin.volume + base.volume[last];
  for (const field of COLOUR_FIELDS) if (typeof tick[field] === 'string') out[field] = tick[field];
  return out;
}

function chartOfSeries(seriesId: string): string | undefined {
  for (const [chartId, ids] of chartSeriesMap) if (ids.has(seriesId)) return chartId;
  return undefined;
}

/** The colour of a volume tick's timeframe bar: its candle's direction, where the tick had the up/down colour. */
export function framedVolumeColour(ownerId: string, time: number, colour: unknown): unknown {
  if (colour !== VOLUME_UP && colour !== VOLUME_DOWN) return colour;
  const owner = seriesMap.get(ownerId);
  const store = owner && baseStores.has(owner) ? storeOf(owner) : undefined;
  if (!store?.ohlc) return colour;
  const j = store.indexAtOrBefore(time);
  if (j < 0 || store.time[j] !== time) return colour;
  return store.value[j] >= store.open![j] ? VOLUME_UP : VOLUME_DOWN;
}

// ---- switching -------------------------------------------------------------------------------------------

/** The visible span of a chart in store positions of its reference series, with where it ends. */
interface ViewAnchor {
  /** Bars in view. */
  span: number;
  /** Bars of empty space right of the last bar (the view follows the last bar), or null. */
  rightGap: number | null;
  /** The time at the view's right edge when it does not follow the last bar. */
  rightTime: number;
  /** The view showed the whole history: the new bars are shown whole too. */
  whole: boolean;
}

function viewAnchor(chart: IChartApi, store: SeriesStore): ViewAnchor | undefined {
  const range = chart.timeScale().getVisibleLogicalRange();
  if (!range || store.length === 0) return undefined;
  const times = windowTimes(chart);
  const win = windowOfChart(chart);
  const toPosition = (logical: number) => (win ? win.from + logical * win.level : logical);
  const first = toPosition(range.from);
  const last = toPosition(range.to);
  const lastBar = store.length - 1;
  const rightTime = times ? times.timeAt(range.to, 0) : store.time[Math.max(0, Math.min(lastBar, Math.round(last)))];
  return {
    span: last - first,
    rightGap: last >= lastBar - 0.5 ? last - lastBar : null,
    rightTime,
    whole: first <= 0.5 && last >= lastBar - 0.5,
  };
}

function restoreView(chart: IChartApi, store: SeriesStore, anchor: ViewAnchor): void {
  const lastBar = store.length - 1;
  if (lastBar < 0) return;
  if (anchor.whole || anchor.span >= lastBar) {
    // A view of everything (or more bars than there now are) shows all of the new bars.
    if (!fitChart(chart)) fitUntilSettled(chart, () => chart.timeScale().fitContent());
    return;
  }
  const right = anchor.rightGap !== null ? lastBar + anchor.rightGap : Math.max(0, store.indexAtOrBefore(anchor.rightTime));
  const first = right - anchor.span;
  if (showStorePositions(chart, first, right)) return;
  chart.timeScale().setVisibleLogicalRange({ from: first, to: right } as LogicalRange);
}

/** Rebuilds what every series of a chart shows at timeframe `tf`, keeping the view where it was. */
function showTimeframe(chart: IChartApi, chartId: string, tf: ChartTimeframe): void {
  flushTicks();
  const reference = getSeriesForChart(chartId);
  const refStore = reference ? storeOf(reference) : undefined;
  const anchor = refStore ? viewAnchor(chart, refStore) : undefined;
  chartTimeframes.set(chartId, tf);
  setChartFramed(chart, chartId, tf !== BASE);
  const ids = [...(chartSeriesMap.get(chartId) ?? [])];
  // Candles before their volume bars, which take their colours from them.
  ids.sort((a, b) => Number(isVolume(a)) - Number(isVolume(b)));
  const rebuilt: Array<[string, PageSeries, SeriesStore]> = [];
  for (const id of ids) {
    const series = seriesMap.get(id);
    const base = series && baseStoreOf(series);
    if (!series || !base) continue;
    if (tf === BASE) baseStores.delete(series);
    else baseStores.set(series, base);
    const shown = framedStore(id, series, base, tf);
    setStore(series, shown);
    rebuilt.push([id, series, shown]);
  }
  const refEntry = rebuilt.find(([, series]) => series === reference);
  if (!refEntry || !seriesLoaded(chart, chartId, refEntry[1], refEntry[0], false)) {
    for (const [, series, shown] of rebuilt) {
      const points = shown.points();
      (series._segmentedPlugin as { setData(data: unknown): void } | undefined)?.setData(points);
      series.setData(points as never);
    }
  } else {
    for (const [, series, shown] of rebuilt) {
      (series._segmentedPlugin as { setData(data: unknown): void } | undefined)?.setData(shown.points());
    }
  }
  const shownRef = reference ? storeOf(reference) : undefined;
  if (anchor && shownRef) restoreView(chart, shownRef, anchor);
  for (const [id] of rebuilt) seriesDataReplaced.call(chartId, id);
  overlayRelayout.callAll();
  windowChanged.call(chartId);
}

/**
 * Shows chart `chartId` at `tf`; a timeframe finer than the bars it holds is refused (false), naming
 * their spacing. Every change is announced (`timeframe_changed`).
 */
export function setChartTimeframe(chartId: string, tf: ChartTimeframe): boolean {
  const chart = charts.get(chartId);
  if (!chart) return false;
  if (tf !== BASE) {
    const reference = getSeriesForChart(chartId);
    const base = reference ? baseStoreOf(reference) : undefined;
    const spacing = base ? baseSpacing(base.time, base.length) : Infinity;
    if (spacing !== Infinity && TIMEFRAME_SECONDS[tf] < spacing) {
      refuseRunningCommand(
        `timeframe "${tf}" is finer than the bars of ${chartId}, which are ${spacingLabel(spacing)} apart; it still shows ${chartTimeframe(chartId)}`,
      );
      return false;
    }
  }
  if (tf === chartTimeframe(chartId)) return true;
  showTimeframe(chart, chartId, tf);
  timeframeChanged.call(chartId, tf);
  void emitToBackend('timeframe_changed', { chartId, timeframe: tf });
  return true;
}

/** The entries of each chart's Timeframe menu. */
const menus = new Map<string, ChartTimeframe[]>();
export const DEFAULT_MENU: readonly ChartTimeframe[] = [...TIMEFRAMES, BASE];

export function timeframeMenu(chartId: string): readonly ChartTimeframe[] {
  return menus.get(chartId) ?? DEFAULT_MENU;
}

export function setTimeframeMenu(chartId: string, entries: ChartTimeframe[]): void {
  menus.set(chartId, entries);
}

export function isChartTimeframe(text: unknown): text is ChartTimeframe {
  return text === BASE || isTimeframe(text);
}

// The bins of a chart follow the labels' zone.
timeZoneChanged.add(() => {
  for (const [chartId, tf] of chartTimeframes) {
    const chart = charts.get(chartId);
    if (chart && tf !== BASE) showTimeframe(chart, chartId, tf);
  }
});

export const timeframeActions = {
  set_timeframe(_chart, command, chartId) {
    const tf = command.timeframe;
    if (!isChartTimeframe(tf)) return refuseRunningCommand(`unknown timeframe ${JSON.stringify(tf)}`);
    setChartTimeframe(chartId, tf);
  },

  set_timeframes(_chart, command, chartId) {
    const given = Array.isArray(command.timeframes) ? (command.timeframes as unknown[]) : [];
    const entries: ChartTimeframe[] = [];
    const unknown: string[] = [];
    for (const entry of given) {
      if (isChartTimeframe(entry)) {
        if (!entries.includes(entry)) entries.push(entry);
      } else unknown.push(JSON.stringify(entry).slice(0, 40));
    }
    if (unknown.length > 0) warnAboutCommand(`set_timeframes: unknown timeframes left out: ${unknown.slice(0, 5).join(', ')}`);
    setTimeframeMenu(chartId, entries);
    chartHeaderChanged.call(chartId);
  },
} satisfies TypedActionTable;
