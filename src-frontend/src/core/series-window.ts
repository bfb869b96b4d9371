// The view that hands the chart library only a window of a long history. While a chart's reference
// series (the one overlays measure against) holds at most WINDOW_THRESHOLD points, the library holds
// every point, exactly as the data commands give them. Above it the library holds the store's points
// around the visible ones (level 1) or bins of k bars (level k), chosen by `chooseWindow` at most once a
// frame after the visible range moved; the visible span is carried over in store positions, so the
// picture does not jump. Times map to x through the store: a bar the library does not hold gets the x
// it would have if the library held everything.
import type { IChartApi, Logical, LogicalRange, Time } from 'lightweight-charts';
import { fitUntilSettled } from './fit';
import { windowChanged } from './page-hooks';
import {
  aggregate,
  binEdges,
  chooseWindow,
  storeOf,
  type Bin,
  type SeriesStore,
  type StorePoint,
  type Window,
} from './series-store';
import { charts, chartSeriesMap, getSeriesForChart, seriesMap, type PageSeries } from './state';
import { chartIdOfSeries, VOLUME_DOWN, VOLUME_UP, volumeOwnerId } from './series-registry';

/** Above this many points of its reference series a chart is windowed. */
export const WINDOW_THRESHOLD = 5000;
/** The least bar spacing of a windowed chart: zooming out goes on past two bars a pixel, into bins. */
const WINDOWED_MIN_BAR_SPACING = 0.25;

interface ChartWindow {
  chartId: string;
  chart: IChartApi;
  reference: PageSeries;
  win: Window;
  /** Start times of the bins the library holds, at levels above 1. */
  edges: number[] | null;
  pending: boolean;
  applying: boolean;
  minBarSpacing: number;
}

const windows = new Map<IChartApi, ChartWindow>();
const subscribed = new WeakSet<IChartApi>();
/** Charts shown at a timeframe, by chart id: their stores hold timeframe bars, inside which other times fall. */
const framedCharts = new Map<IChartApi, string>();

/** Marks a chart as shown at a timeframe (or not): times of markers and drawings map to the bar that holds them. */
export function setChartFramed(chart: IChartApi, chartId: string, framed: boolean): void {
  if (framed) framedCharts.set(chart, chartId);
  else framedCharts.delete(chart);
}

/** Whether a chart is shown at a timeframe. */
export function chartFramed(chart: IChartApi): boolean {
  return framedCharts.has(chart);
}

/** The reference store of a chart shown at a timeframe. */
function framedStore(chart: IChartApi): SeriesStore | undefined {
  const chartId = framedCharts.get(chart);
  const reference = chartId === undefined ? null : getSeriesForChart(chartId);
  return reference ? storeOf(reference) : undefined;
}

function referenceStore(w: ChartWindow): SeriesStore {
  return storeOf(w.reference)!;
}

/** The window a chart is shown through, or undefined while the library holds everything. */
export function windowOfChart(chart: IChartApi): Readonly<Window> | undefined {
  return windows.get(chart)?.win;
}

/**
 * True while a chart's window is being rewritten: the library then reports ranges of the old logical
 * indices over the new data, which mean nothing; `windowChanged` follows with the chart settled.
 */
export function windowApplying(chart: IChartApi): boolean {
  return windows.get(chart)?.applying === true;
}

function chartOfSeries(seriesId: string): ChartWindow | undefined {
  for (const w of windows.values()) if (chartSeriesMap.get(w.chartId)?.has(seriesId)) return w;
  return undefined;
}

/** Store position (fractional index) of a library logical index, and back. */
function positionOf(w: ChartWindow, logical: number): number {
  return w.win.from + logical * w.win.level;
}
function logicalOf(w: ChartWindow, position: number): number {
  return (position - w.win.from) / w.win.level;
}

function recolourVolume(seriesId: string, bins: Bin[], w: ChartWindow): void {
  const owner = volumeOwnerId(seriesId);
  const ownerSeries = owner === undefined ? undefined : seriesMap.get(owner);
  const ownerStore = ownerSeries && storeOf(ownerSeries);
  if (!ownerStore?.ohlc || !w.edges || bins.length === 0) return;
  const ownerBins = aggregate(ownerStore, [bins[0].time, ...w.edges.filter((edge) => edge > bins[0].time)]);
  const byTime = new Map(ownerBins.map((bin) => [bin.time, bin]));
  for (const bin of bins) {
    if (bin.color !== VOLUME_UP && bin.color !== VOLUME_DOWN) continue;
    const candle = byTime.get(bin.time);
    if (candle) bin.color = candle.close! >= candle.open! ? VOLUME_UP : VOLUME_DOWN;
  }
}

/** The points of one series for the library through the window. */
function windowPoints(w: ChartWindow, seriesId: string, store: SeriesStore): StorePoint[] {
  const ref = referenceStore(w);
  const { from, to, toEnd } = w.win;
  if (ref.length === 0) return [];
  const until = toEnd || to >= ref.length ? Infinity : ref.time[to];
  if (w.edges) {
    const bins = aggregate(store, w.edges, until, volumeOwnerId(seriesId) !== undefined);
    recolourVolume(seriesId, bins, w);
    return bins;
  }
  if (store === ref) return store.points(from, toEnd ? store.length : to);
  const a = store.indexAtOrBefore(ref.time[from] - 1) + 1;
  const b = until === Infinity ? store.length : store.indexAtOrBefore(until - 1) + 1;
  return store.points(a, b);
}

function writeWindow(w: ChartWindow): void {
  const ref = referenceStore(w);
  const { from, to, level } = w.win;
  w.edges = level > 1 ? Array.from(binEdges(ref, from, to, level)) : null;
  for (const id of chartSeriesMap.get(w.chartId) ?? []) {
    const series = seriesMap.get(id);
    const store = series && storeOf(series);
    if (series && store) series.setData(windowPoints(w, id, store) as never);
  }
}

/** Shows store positions `first` to `last` (fractional, may reach past the ends) through a fresh window. */
function showPositions(w: ChartWindow, first: number, last: number, current?: Window): void {
  const total = referenceStore(w).length;
  const clamp = (p: number) => Math.min(total - 1, Math.max(0, Math.round(p)));
  const width = w.chart.timeScale().width() || 1000;
  const next = chooseWindow(total, clamp(first), clamp(last), width, current);
  const same = current && next.from === current.from && next.level === current.level;
  w.win = next;
  if (same) return;
  w.applying = true;
  try {
    writeWindow(w);
    w.chart.timeScale().setVisibleLogicalRange({ from: logicalOf(w, first), to: logicalOf(w, last) } as LogicalRange);
  } finally {
    w.applying = false;
  }
  windowChanged.call(w.chartId);
}

/**
 * Shows `range`, logical indices of a windowed chart's current window that may reach past it (as far
 * as the store goes), moving the window when it must. False for a chart whose library holds everything.
 */
export function showLogicalRange(chart: IChartApi, range: LogicalRange): boolean {
  const w = windows.get(chart);
  if (!w) return false;
  const first = positionOf(w, range.from);
  const last = positionOf(w, range.to);
  const { from, level } = w.win;
  showPositions(w, first, last, w.win);
  if (w.win.from === from && w.win.level === level) {
    chart.timeScale().setVisibleLogicalRange({ from: logicalOf(w, first), to: logicalOf(w, last) } as LogicalRange);
  }
  return true;
}

function check(w: ChartWindow): void {
  w.pending = false;
  if (windows.get(w.chart) !== w) return;
  const range = w.chart.timeScale().getVisibleLogicalRange();
  if (!range) return;
  showPositions(w, positionOf(w, range.from), positionOf(w, range.to), w.win);
}

function subscribe(chart: IChartApi): void {
  if (subscribed.has(chart)) return;
  subscribed.add(chart);
  chart.timeScale().subscribeVisibleLogicalRangeChange(() => {
    const w = windows.get(chart);
    if (!w || w.applying || w.pending) return;
    w.pending = true;
    requestAnimationFrame(() => check(w));
  });
}

function dropWindow(w: ChartWindow): void {
  windows.delete(w.chart);
  w.chart.applyOptions({ timeScale: { minBarSpacing: w.minBarSpacing } });
  for (const id of chartSeriesMap.get(w.chartId) ?? []) {
    const series = seriesMap.get(id);
    const store = series && storeOf(series);
    if (series && store) series.setData(store.points() as never);
  }
  windowChanged.call(w.chartId);
}

/**
 * After `set_series_data` put a store under `series` of chart `chartId`: windows the chart when its
 * reference series holds more than the threshold (fitting the whole history when `fit`), writes the
 * series through the window of a chart that is windowed, and ends the window of a chart whose history
 * became small. Answers whether the library got the series' points here; when not, the caller hands
 * them over as before.
 */
export function seriesLoaded(chart: IChartApi, chartId: string, series: PageSeries, seriesId: string, fit: boolean): boolean {
  const reference = getSeriesForChart(chartId);
  const refStore = reference ? storeOf(reference) : undefined;
  let w = windows.get(chart);
  if (!reference || !refStore || refStore.length <= WINDOW_THRESHOLD) {
    if (w) dropWindow(w);
    return false;
  }
  if (!w) {
    w = {
      chartId,
      chart,
      reference,
      win: { from: 0, to: refStore.length, level: 1, toEnd: true },
      edges: null,
      pending: false,
      applying: false,
      minBarSpacing: chart.timeScale().options().minBarSpacing,
    };
    windows.set(chart, w);
    chart.applyOptions({ timeScale: { minBarSpacing: WINDOWED_MIN_BAR_SPACING } });
    subscribe(chart);
  } else if (w.reference !== reference) {
    w.reference = reference;
  }
  if (fit && series === reference) {
    fitWindow(w);
  } else if (series === reference) {
    const range = chart.timeScale().getVisibleLogicalRange();
    const first = range ? positionOf(w, range.from) : refStore.length - 150;
    const last = range ? positionOf(w, range.to) : refStore.length - 1;
    showPositions(w, first, last);
  } else {
    const store = storeOf(series);
    if (store) series.setData(windowPoints(w, seriesId, store) as never);
    if (fit) fitWindow(w);
  }
  return true;
}

/**
 * After a tick appended a bar to `series`: when that took the reference series of a chart the library
 * still holds whole past the threshold, the chart is shown through a window from now on, its visible
 * range kept. Answers whether it happened (the library then holds the tick too); `before` runs just
 * before, to hand the library the ticks still waiting.
 */
export function windowWhenGrown(seriesId: string, series: PageSeries, before: () => void): boolean {
  const store = storeOf(series);
  if (!store || store.length <= WINDOW_THRESHOLD || chartOfSeries(seriesId)) return false;
  const chartId = chartIdOfSeries(seriesId);
  const chart = chartId === undefined ? undefined : charts.get(chartId);
  if (!chart || chartId === undefined || getSeriesForChart(chartId) !== series) return false;
  before();
  return seriesLoaded(chart, chartId, series, seriesId, false);
}

function fitWindow(w: ChartWindow): void {
  fitUntilSettled(w.chart, () => {
    if (windows.get(w.chart) === w) fitWindowNow(w);
  });
}

function fitWindowNow(w: ChartWindow): void {
  const total = referenceStore(w).length;
  showPositions(w, 0, total - 1);
  w.applying = true;
  try {
    fitWithFirstInView(w);
  } finally {
    w.applying = false;
  }
}

/**
 * The library's `fitContent` puts the first point at half a bar spacing less one pixel from the plot's
 * left edge: below 2 px a bar (a fitted long history is shown at 0.5 to 1 px a bin) the first bar or
 * bin lies left of the plot and is not drawn. The range starts that much earlier here, so it is.
 */
function fitWithFirstInView(w: ChartWindow): void {
  const timeScale = w.chart.timeScale();
  const width = timeScale.width();
  const count = w.edges ? w.edges.length : w.win.to - w.win.from;
  const last = count - 1 + timeScale.options().rightOffset;
  // With `pad` more logical bars on the left, the first one's centre is at (pad + 0.5) * spacing - 1
  // and spacing is width / (last + 1 + pad): this pad puts it at 0.5 px.
  const pad = width > 1.5 ? (1.5 * (last + 1)) / width - 0.5 : 0;
  if (count < 2 || pad <= 0) {
    timeScale.fitContent();
    return;
  }
  timeScale.setVisibleLogicalRange({ from: -pad / (1 - 1.5 / width), to: last } as LogicalRange);
}

/** `fit_content` on a windowed chart: the whole history, in bins when it must. False when not windowed. */
export function fitChart(chart: IChartApi): boolean {
  const w = windows.get(chart);
  if (!w) return false;
  fitWindow(w);
  return true;
}

/** `set_visible_range` on a windowed chart: exactly the range asked for, at the level that fits it. */
export function showTimeRange(chart: IChartApi, from: number, to: number): boolean {
  const w = windows.get(chart);
  if (!w) return false;
  const store = referenceStore(w);
  const first = store.indexAtOrBefore(from - 1) + 1;
  const last = store.indexAtOrBefore(to);
  if (last < first) return false;
  showPositions(w, first, last);
  return true;
}

/**
 * A tick that the store took for `seriesId`: on a windowed chart, the window follows a bar appended to
 * the reference series (and at level k its bin grid grows), and the library's part is left to
 * `showTicks`, which the tick feed calls once a frame. Undefined when the chart is not windowed, and the
 * caller updates the library as before; else whether the tick starts a new bar or bin in the library.
 */
export function tickWindowed(seriesId: string, store: SeriesStore, appended: boolean): boolean | undefined {
  const w = chartOfSeries(seriesId);
  if (!w) return undefined;
  const ref = referenceStore(w);
  if (!w.win.toEnd) return false;
  if (store === ref && appended) w.win.to = ref.length;
  if (!w.edges) return appended;
  if (store === ref && appended && (ref.length - 1 - w.win.from) % w.win.level === 0) {
    w.edges.push(ref.time[ref.length - 1]);
    return true;
  }
  return false;
}

/** The index of the last of `edges` at or before `time`, or 0 when every edge is later. */
function edgeAtOrBefore(edges: readonly number[], time: number): number {
  let lo = 0;
  let hi = edges.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (edges[mid] <= time) lo = mid + 1;
    else hi = mid;
  }
  return Math.max(0, lo - 1);
}

/**
 * Hands the library of a windowed chart what the ticks since store index `from` of `seriesId` changed:
 * those bars at level 1, the bins that hold them at level k (the last bin grown, or new ones started).
 * Nothing while the window does not reach the end. False when the chart is no longer windowed.
 */
export function showTicks(seriesId: string, series: PageSeries, store: SeriesStore, from: number): boolean {
  const w = chartOfSeries(seriesId);
  if (!w) return false;
  if (!w.win.toEnd || from >= store.length) return true;
  const ref = referenceStore(w);
  if (!w.edges) {
    // Bars before the window are not the library's.
    const first = store === ref ? w.win.from : store.indexAtOrBefore(ref.time[w.win.from] - 1) + 1;
    for (let i = Math.max(from, first); i < store.length; i++) series.update(store.point(i) as never);
    return true;
  }
  if (w.edges.length === 0) return true;
  const edges = w.edges.slice(edgeAtOrBefore(w.edges, store.time[from]));
  const bins = aggregate(store, edges, Infinity, volumeOwnerId(seriesId) !== undefined);
  recolourVolume(seriesId, bins, w);
  for (const bin of bins) series.update(bin as never);
  return true;
}

/**
 * The x of a bar time on `chart`, as the library's `timeToCoordinate` gives it for a chart holding every
 * point: null for a time that is no bar of the reference series. On a windowed chart a bar outside the
 * window maps through its logical index, and a bar inside a bin maps to its bin.
 */
export function timeToX(chart: IChartApi, time: number): number | null {
  const w = windows.get(chart);
  const timeScale = chart.timeScale();
  if (!w) {
    const x = timeScale.timeToCoordinate(time as Time);
    const framed = x === null ? framedStore(chart) : undefined;
    if (!framed) return x;
    const i = framed.indexAtOrBefore(time);
    return i < 0 ? null : timeScale.timeToCoordinate(framed.time[i] as Time);
  }
  const store = referenceStore(w);
  const i = store.indexAtOrBefore(time);
  if (i < 0 || (store.time[i] !== time && !framedCharts.has(chart))) return null;
  return timeScale.logicalToCoordinate(Math.floor((i - w.win.from) / w.win.level) as Logical);
}

/**
 * Times and the library's logical indices of one chart, both fractional, continued beyond the first
 * and last bar with the spacing of the two bars at that end (what sync maps ranges through).
 */
export interface LogicalTimes {
  /** The logical indices of the first and last bar. */
  readonly first: number;
  readonly last: number;
  /** The time one logical index spans at the far end; 0 for a single bar. */
  spacing(): number;
  timeAt(index: number, fallbackStep: number): number;
  indexAt(seconds: number, fallbackStep: number): number;
}

/**
 * The logical times of a windowed chart, read from its store: every bar of the history, not only the
 * window's, so a range mapped to a part the library does not hold yet lands on the bars it will show.
 * Undefined for a chart whose library holds everything.
 */
export function windowTimes(chart: IChartApi): LogicalTimes | undefined {
  const w = windows.get(chart);
  if (!w) return undefined;
  const store = referenceStore(w);
  const n = store.length;
  if (n < 2) return undefined;
  const { from, level } = w.win;
  const t = store.time;
  const firstStep = t[1] - t[0];
  const lastStep = t[n - 1] - t[n - 2];
  const logical = (p: number) => (p - from) / level;
  return {
    first: logical(0),
    last: logical(n - 1),
    spacing: () => lastStep * level,
    timeAt(index) {
      const p = from + index * level;
      if (p <= 0) return t[0] + p * firstStep;
      if (p >= n - 1) return t[n - 1] + (p - (n - 1)) * lastStep;
      const i = Math.floor(p);
      return t[i] + (p - i) * (t[i + 1] - t[i]);
    },
    indexAt(seconds) {
      if (seconds <= t[0]) return logical((seconds - t[0]) / firstStep);
      if (seconds >= t[n - 1]) return logical(n - 1 + (seconds - t[n - 1]) / lastStep);
      const i = store.indexAtOrBefore(seconds);
      return logical(i + (seconds - t[i]) / (t[i + 1] - t[i]));
    },
  };
}

/** The time a marker, drawing or read-out on a windowed chart is shown at: its bin's time at level k. */
export function shownTime(chart: IChartApi, time: number): number | null {
  const w = windows.get(chart);
  if (!w) {
    const framed = framedStore(chart);
    if (!framed) return time;
    const i = framed.indexAtOrBefore(time);
    return i < 0 ? null : framed.time[i];
  }
  const store = referenceStore(w);
  const i = store.indexAtOrBefore(time);
  if (i < w.win.from || (!w.win.toEnd && i >= w.win.to)) return null;
  return store.time[w.win.from + Math.floor((i - w.win.from) / w.win.level) * w.win.level];
}

/**
 * After series of chart `chartId` were removed: a chart whose reference series changed is shown through
 * a window of its new reference (fitted), or, when that one is small, holds every point again.
 */
export function seriesGone(chartId: string): void {
  for (const w of [...windows.values()]) {
    if (w.chartId !== chartId) continue;
    const reference = getSeriesForChart(chartId);
    if (reference === w.reference) continue;
    const store = reference ? storeOf(reference) : undefined;
    if (reference && store && store.length > WINDOW_THRESHOLD) {
      w.reference = reference;
      fitWindow(w);
    } else dropWindow(w);
  }
}

/**
 * The last bar time of the bin that starts at `time` on a chart shown in bins, or undefined where the
 * library holds raw bars: the read-out and tooltip show a bin's span, not a bar's time alone.
 */
export function binLastTime(chart: IChartApi, time: number): number | undefined {
  const w = windows.get(chart);
  if (!w || w.win.level === 1) return undefined;
  const store = referenceStore(w);
  const i = store.indexAtOrBefore(time);
  if (i < 0) return undefined;
  const next = w.edges ? w.edges.find((edge) => edge > time) : undefined;
  const end = next === undefined ? store.length : store.indexAtOrBefore(next - 1) + 1;
  return store.time[Math.max(i, end - 1)];
}

/**
 * Shows store positions `first` to `last` of a windowed chart's reference series through a fresh window
 * (after its store was rebuilt). False for a chart whose library holds everything.
 */
export function showStorePositions(chart: IChartApi, first: number, last: number): boolean {
  const w = windows.get(chart);
  if (!w) return false;
  showPositions(w, first, last);
  return true;
}

/**
 * After `added` older points were put in front of the store of `series`: a windowed chart whose
 * reference it is keeps the library's data and view (the window's positions move with the store), and
 * takes the new points in when the view reaches them. False for a chart whose library holds everything.
 */
export function storePrepended(chart: IChartApi, series: PageSeries, added: number): boolean {
  const w = windows.get(chart);
  if (!w) return false;
  if (series !== w.reference || added === 0) return true;
  w.win = { ...w.win, from: w.win.from + added, to: w.win.to + added };
  check(w);
  return true;
}
