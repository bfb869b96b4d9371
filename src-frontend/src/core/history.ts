// History on demand: when the view of a chart comes within one visible span of the oldest bar it holds,
// the page asks the controlling process for older bars of each series (`history_requested`), once until
// `prepend_series_data` answers; an empty answer means there is no more until new data replaces the
// series'. The answer goes in front of the series' bars without moving what is on screen.
import type { IChartApi, LogicalRange, Time } from 'lightweight-charts';
import type { TypedActionTable } from './actions';
import { emitToBackend } from './bridge';
import { isObject } from './checks';
import { chartCreated, overlayRelayout, seriesDataReplaced, windowChanged } from './page-hooks';
import { refuseRunningCommand } from './report';
import {
  chartIdOfSeries,
  commandSeriesId,
  resolveSeries,
  volumeOwnerId,
  volumeSeriesId,
  VOLUME_DOWN,
  VOLUME_UP,
} from './series-registry';
import { aggregateCalendar } from './calendar-bins';
import { SeriesStore, setStore, storeOf, timeSeconds, type Columns } from './series-store';
import { flushTicks } from './series-feed';
import { seriesLoaded, storePrepended, windowOfChart, windowTimes } from './series-window';
import { charts, chartSeriesMap, getSeriesForChart, seriesMap, type PageSeries } from './state';
import { baseStoreOf, chartTimeframe, timeframeOffset } from './timeframe';
import { BASE, type Timeframe } from './calendar-bins';

type Asking = 'asked' | 'exhausted';
const asking = new WeakMap<PageSeries, Asking>();
/** The left edge of each chart's view when it was last looked at (a time): only a move to the left asks. */
const lastLeft = new Map<string, number>();
const watched = new WeakSet<IChartApi>();
const pendingCheck = new Set<string>();

/** New data replaced a series': it may be asked for history again. */
export function historyReplaced(series: PageSeries): void {
  asking.delete(series);
}

/** The time at the left edge of a chart's view (extrapolated past the oldest bar), and the view's span. */
function leftEdge(chart: IChartApi, store: SeriesStore): { left: number; firstPosition: number; span: number } | undefined {
  const range = chart.timeScale().getVisibleLogicalRange();
  if (!range || store.length === 0) return undefined;
  const win = windowOfChart(chart);
  const times = windowTimes(chart);
  const position = (logical: number) => (win ? win.from + logical * win.level : logical);
  const first = position(range.from);
  const span = position(range.to) - first;
  let left: number;
  if (times) left = times.timeAt(range.from, 0);
  else if (first >= 0 && first <= store.length - 1) left = store.time[Math.floor(first)];
  else {
    const step = store.length > 1 ? store.time[1] - store.time[0] : 60;
    left = first < 0 ? store.time[0] + first * step : store.time[store.length - 1];
  }
  return { left, firstPosition: first, span };
}

function check(chartId: string): void {
  pendingCheck.delete(chartId);
  const chart = charts.get(chartId);
  const reference = getSeriesForChart(chartId);
  const store = reference ? storeOf(reference) : undefined;
  if (!chart || !reference || !store || store.length === 0) return;
  const edge = leftEdge(chart, store);
  if (!edge) return;
  const before = lastLeft.get(chartId);
  lastLeft.set(chartId, edge.left);
  // Only a view a person moved towards the past asks: a chart just loaded, fitted or placed by a
  // command does not.
  if (before === undefined || !(edge.left < before)) return;
  if (performance.now() - lastInput > INPUT_WINDOW_MS && before !== Infinity) return;
  if (edge.firstPosition - edge.span > 0) return;
  for (const id of chartSeriesMap.get(chartId) ?? []) {
    if (volumeOwnerId(id) !== undefined) continue;
    const series = seriesMap.get(id);
    const base = series && baseStoreOf(series);
    if (!series || !base || base.length === 0 || asking.has(series)) continue;
    const shown = storeOf(series);
    const perShown = shown && shown.length > 0 ? base.length / shown.length : 1;
    const count = Math.max(500, Math.ceil(Math.max(edge.span, 1) * 3 * perShown));
    asking.set(series, 'asked');
    void emitToBackend('history_requested', { chartId, seriesId: id, before: base.time[0], count });
  }
}

/** How long after a person's pointer, wheel or key input a move of the view counts as theirs (ms). */
const INPUT_WINDOW_MS = 1500;
let lastInput = -Infinity;
if (typeof window !== 'undefined') {
  for (const type of ['pointerdown', 'pointermove', 'wheel', 'keydown', 'touchmove']) {
    window.addEventListener(
      type,
      (event) => {
        // A pointer that only passes over the chart moves nothing.
        if (type === 'pointermove' && (event as PointerEvent).buttons === 0) return;
        lastInput = performance.now();
      },
      { capture: true, passive: true },
    );
  }
}

function schedule(chartId: string): void {
  if (pendingCheck.has(chartId)) return;
  pendingCheck.add(chartId);
  requestAnimationFrame(() => check(chartId));
}

/** Watches a chart's view for history to ask for (once per chart). */
export function watchHistory(chartId: string, chart: IChartApi): void {
  if (watched.has(chart)) return;
  watched.add(chart);
  chart.timeScale().subscribeVisibleLogicalRangeChange(() => schedule(chartId));
}

/** The index of the first given time that is not older than `oldest`, or -1. */
function firstNotOlder(data: unknown, oldest: number): number {
  const times: ArrayLike<unknown> = isObject(data)
    ? (data.time as unknown[])
    : (data as Array<{ time: unknown }>).map((p) => p?.time);
  for (let i = 0; i < times.length; i++) if (timeSeconds(times[i]) >= oldest) return i;
  return -1;
}

/** The volume bars of older candles that carry volumes (coloured by their direction). */
function volumeStore(store: SeriesStore): SeriesStore {
  const out = new SeriesStore(false, store.length);
  const colours = new Map<number, string>();
  for (let i = 0; i < store.length; i++) {
    out.time[i] = store.time[i];
    out.value[i] = store.volume![i];
    if (store.open) colours.set(i, store.value[i] >= store.open[i] ? VOLUME_UP : VOLUME_DOWN);
  }
  if (colours.size > 0) out.colours.set('color', colours);
  out.length = store.length;
  return out;
}

/**
 * Puts `older` in front of `series`' bars (and of the timeframe bars it shows). Answers how many
 * points the store the library reads grew by in front.
 */
function prependStore(chartId: string, seriesId: string, series: PageSeries, older: SeriesStore): number {
  const base = baseStoreOf(series)!;
  const shown = storeOf(series)!;
  const before = shown.length;
  base.prepend(older);
  if (shown === base) return older.length;
  const tf = chartTimeframe(chartId);
  if (tf === BASE) return shown.length - before;
  // The shown store's first bar may take older bars in: it is made again with them.
  const sum = volumeOwnerId(seriesId) !== undefined;
  const upTo = shown.length > 1 ? base.indexAtOrBefore(shown.time[1] - 1) + 1 : base.length;
  const { store: head } = aggregateCalendar(base, tf as Timeframe, timeframeOffset(base), sum, 0, upTo);
  if (shown.length > 1) {
    shown.dropFirst(1);
    shown.prepend(head);
  } else {
    setStore(series, aggregateCalendar(base, tf as Timeframe, timeframeOffset(base), sum).store);
  }
  return (storeOf(series)?.length ?? 0) - before;
}

/** After older points went in front of series of a chart whose library holds every point: the view stays. */
function reloadKeepingView(chart: IChartApi, chartId: string, changed: PageSeries[]): void {
  const timeScale = chart.timeScale();
  const range = timeScale.getVisibleLogicalRange();
  const reference = getSeriesForChart(chartId);
  const refStore = reference ? storeOf(reference) : undefined;
  let anchor: number | undefined;
  let logical0: number | null = null;
  if (range && refStore && refStore.length > 0) {
    anchor = refStore.time[Math.max(0, Math.min(refStore.length - 1, Math.round(range.to)))];
    const x = timeScale.timeToCoordinate(anchor as Time);
    logical0 = x === null ? null : timeScale.coordinateToLogical(x);
  }
  for (const series of changed) {
    const points = storeOf(series)!.points();
    (series._segmentedPlugin as { setData(data: unknown): void } | undefined)?.setData(points);
    series.setData(points as never);
  }
  if (range && anchor !== undefined && logical0 !== null) {
    const x = timeScale.timeToCoordinate(anchor as Time);
    const logical1 = x === null ? null : timeScale.coordinateToLogical(x);
    if (logical1 !== null) {
      const shift = logical1 - logical0;
      timeScale.setVisibleLogicalRange({ from: range.from + shift, to: range.to + shift } as LogicalRange);
    }
  }
  // A history grown past the threshold is shown through a window from now on, at this view.
  if (reference && refStore) {
    for (const id of chartSeriesMap.get(chartId) ?? []) {
      if (seriesMap.get(id) === reference) {
        seriesLoaded(chart, chartId, reference, id, false);
        break;
      }
    }
  }
}

export const historyActions = {
  prepend_series_data(chart, command, chartId) {
    const { seriesId, series } = resolveSeries(command);
    if (seriesId === undefined) {
      commandSeriesId(command);
      return;
    }
    if (!series) return;
    const data = command.data;
    const columnar = isObject(data);
    const count = columnar ? ((data.time as unknown[] | undefined)?.length ?? 0) : Array.isArray(data) ? data.length : 0;
    if (count === 0) {
      // No more history: no question until new data replaces the series'.
      asking.set(series, 'exhausted');
      return;
    }
    const base = baseStoreOf(series);
    if (!base || base.length === 0) {
      refuseRunningCommand(`series "${seriesId}" holds no bars to put older ones in front of; use set_series_data`);
      return;
    }
    const late = firstNotOlder(data, base.time[0]);
    if (late >= 0) {
      const where = columnar ? `"time"[${late}]` : `data[${late}]`;
      refuseRunningCommand(
        `${where} of "${seriesId}" is not older than its oldest bar (${base.time[0]}); nothing was put in front`,
      );
      return;
    }
    flushTicks();
    const type = series.seriesType();
    const ohlc = type === 'Candlestick' || type === 'Bar';
    const older = columnar
      ? SeriesStore.fromColumns(data as unknown as Columns, ohlc)
      : SeriesStore.fromRows(data as unknown[], ohlc);
    const changed: Array<[string, PageSeries, number]> = [[seriesId, series, prependStore(chartId, seriesId, series, older)]];
    // Volumes in the columnar form go in front of the volume bars too.
    const volumeId = volumeSeriesId(seriesId);
    const volumeSeries = older.volume ? seriesMap.get(volumeId) : undefined;
    const volumeBase = volumeSeries && baseStoreOf(volumeSeries);
    if (volumeSeries && volumeBase && (volumeBase.length === 0 || older.time[older.length - 1] < volumeBase.time[0])) {
      changed.push([volumeId, volumeSeries, prependStore(chartId, volumeId, volumeSeries, volumeStore(older))]);
    }
    asking.delete(series);
    const plain: PageSeries[] = [];
    for (const [, s, added] of changed) if (!storePrepended(chart!, s, added)) plain.push(s);
    if (plain.length > 0) reloadKeepingView(chart!, chartId, plain);
    for (const [id] of changed) seriesDataReplaced.call(chartId, id);
    overlayRelayout.callAll();
    windowChanged.call(chartId);
    // The view may still be near the new oldest bar: look again as if it had moved.
    lastLeft.set(chartId, Infinity);
    const held = chartIdOfSeries(seriesId);
    if (held !== undefined) schedule(held);
  },
} satisfies TypedActionTable;

chartCreated.add((chartId, chart) => watchHistory(chartId, chart));
