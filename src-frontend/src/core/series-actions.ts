// The series actions: creation of the four series types, their data (replace, update, volume), options,
// removal, and the time-scale moves that belong with data (fit, visible range).
import type { IChartApi, LineData, SeriesDefinition, SeriesOptionsMap, SeriesType, Time, UTCTimestamp } from 'lightweight-charts';
import type { Command, TypedActionTable } from './actions';
import { isObject } from './checks';
import { fitEveryBar, fitUntilSettled, forgetFit } from './fit';
import { lwc, type Lwc } from './lwc';
import {
  addLegendItemSlot,
  overlayRelayout,
  seriesDataReplaced,
  seriesRemoved,
  seriesTicked,
  type LegendKind,
} from './page-hooks';
import { indicatorsTick } from './builtin-indicators';
import { ensurePaneLayout, isPaneScale, paneIndexForNewSeries, placeVolume, VOLUME_SCALE } from './panes';
import {
  chartIdOfSeries,
  commandSeriesId,
  extraOf,
  firstGiven,
  registerSeries,
  removeSeries,
  resolveSeries,
  storeIndicatorMetadata,
  volumeSeriesId,
  VOLUME_DOWN,
  VOLUME_UP,
  textOrNull,
  type IndicatorSeriesType,
} from './series-registry';
import { charts, chartSeriesMap, seriesMap, type PageSeries } from './state';
import { refuseRunningCommand, warnAboutCommand, warnAboutMissing } from './report';
import { describeTime, optionKindProblem, timeKey, timeProblem } from './validate';
import { pointValueOf, SeriesStore, setStore, storeOf, timeSeconds, type Columns } from './series-store';
import {
  fitChart,
  seriesGone,
  seriesLoaded,
  showTimeRange,
  tickWindowed,
  WINDOW_THRESHOLD,
  windowOfChart,
  windowWhenGrown,
} from './series-window';
import { deferPoint, deferrablePoint, deferStoreIndex, flushTicks } from './series-feed';
import { followSeriesPrecision, inferSeriesPrecision, notePrecisionOption } from './series-precision';
import { followBarStep } from './time-labels';
import { baseStoreOf, framedTick, framedVolumeColour, takeBaseStore } from './timeframe';
import { historyReplaced } from './history';

type SeriesOptions = Record<string, unknown>;

interface LegendNames {
  indicatorId: unknown;
  humanName: unknown;
  typeName: unknown;
}

interface SeriesKind {
  type: (lib: Lwc) => SeriesDefinition<SeriesType>;
  legendKind: LegendKind;
  legendColor: (options: SeriesOptions) => unknown;
  /** The indicator metadata record's type; area series record none. */
  metadataType?: IndicatorSeriesType;
  names: (command: Command) => LegendNames;
}

/** Indicator id, human name and type name as the area, candlestick and histogram creators read them. */
function plainNames(command: Command): LegendNames {
  const extra = extraOf(command);
  return {
    indicatorId: command.indicator,
    humanName: firstGiven(command.humanName, extra ? firstGiven(extra.humanName, extra.human_name) : command.name),
    typeName: firstGiven(
      command.indicatorTypeName,
      extra ? firstGiven(extra.indicatorTypeName, extra.indicator_type_name) : undefined,
    ),
  };
}

/** The line creator looks into `extra` first. */
function lineNames(command: Command): LegendNames {
  const extra = extraOf(command);
  return {
    indicatorId: firstGiven(command.indicator, extra?.indicator),
    humanName: firstGiven(extra?.humanName, extra?.human_name, command.humanName, command.name),
    typeName: firstGiven(extra?.indicatorTypeName, extra?.indicator_type_name, command.indicatorTypeName),
  };
}

const SERIES_KINDS = {
  line: {
    type: (lib) => lib.LineSeries,
    legendKind: 'line',
    legendColor: (o) => o.color,
    metadataType: 'line',
    names: lineNames,
  },
  area: {
    type: (lib) => lib.AreaSeries,
    legendKind: 'area',
    legendColor: (o) => firstGiven(o.lineColor, o.topColor),
    names: plainNames,
  },
  candle: {
    type: (lib) => lib.CandlestickSeries,
    legendKind: 'candle',
    legendColor: (o) => o.upColor,
    metadataType: 'candle',
    names: plainNames,
  },
  histogram: {
    type: (lib) => lib.HistogramSeries,
    legendKind: 'histogram',
    legendColor: (o) => o.color,
    metadataType: 'histogram',
    names: plainNames,
  },
} satisfies Record<string, SeriesKind>;

function addLegendItem(...args: Parameters<NonNullable<ReturnType<typeof addLegendItemSlot.get>>>): void {
  addLegendItemSlot.get()?.(...args);
}

function createSeries(kind: SeriesKind, chart: IChartApi, command: Command, chartId: string): void {
  const seriesId = commandSeriesId(command);
  if (seriesId === undefined) return;
  // A series is never replaced by creating it again, on this chart or another.
  if (seriesMap.has(seriesId)) return;

  let options = command.options as SeriesOptions | undefined;
  if (!isObject(options)) {
    // The series is still created (with the library's defaults) and gets its legend row.
    warnAboutCommand(`${command.action}: "${seriesId}" has no options object; the library's defaults are used`);
    options = {};
  }
  // A band's series goes into its band's pane (a new one at the bottom for a new band); the layout
  // run then puts the panes in order and gives them their heights.
  const paneIndex = paneIndexForNewSeries(chart, options.priceScaleId, options.visible);
  const series = chart.addSeries(kind.type(lwc()), options as unknown as SeriesOptionsMap[SeriesType], paneIndex) as PageSeries;
  if (kind.legendKind === 'candle') series._name = command.name == null ? undefined : String(command.name);
  // The instrument the series shows: the person's drawings are kept under it.
  if (typeof command.name === 'string' && command.name !== '') series._instrument = command.name;
  notePrecisionOption(series, options);
  registerSeries(chartId, seriesId, series);
  if (isPaneScale(options.priceScaleId) || paneIndex !== 0) ensurePaneLayout(chart);

  const names = kind.names(command);
  const indicatorId = textOrNull(names.indicatorId);
  if (kind.metadataType && indicatorId !== null) {
    storeIndicatorMetadata(indicatorId, seriesId, chartId, command, kind.metadataType);
  }
  const color = kind.legendColor(options);
  addLegendItem(
    chartId,
    seriesId,
    command.name == null ? null : String(command.name),
    typeof color === 'string' ? color : null,
    kind.legendKind,
    indicatorId,
    textOrNull(names.humanName),
    textOrNull(names.typeName),
  );
  if (kind.legendKind === 'line') {
    console.info(`[Chart] Created Indicator Series: ${seriesId} for ${indicatorId ?? 'Overlay'}`);
  }
}

/** New data may carry new indicator names: refresh the series' legend row when it does. */
function refreshLegend(command: Command, seriesId: string): void {
  const extra = extraOf(command);
  const humanName = firstGiven(command.humanName, extra ? firstGiven(extra.humanName, extra.human_name) : undefined);
  const typeName = firstGiven(
    command.indicatorTypeName,
    extra ? firstGiven(extra.indicatorTypeName, extra.indicator_type_name) : command.indicatorType,
  );
  if (!command.indicator && !humanName && !typeName) return;
  const chartId = chartIdOfSeries(seriesId);
  if (chartId === undefined) return;
  addLegendItem(
    chartId,
    seriesId,
    command.name ? String(command.name) : seriesId,
    null,
    null,
    textOrNull(command.indicator),
    textOrNull(humanName),
    textOrNull(typeName),
  );
}

type InputPoint = Record<string, unknown>;

/**
 * The points of `set_series_data` for the library: every field copied, `value` taken from `value`,
 * else from `close`; points without a numeric value are dropped. With `inPlace` the command's own point
 * objects get their `value` and are handed over: a million candles are not copied once more. With
 * `ohlc` (candlesticks and bars read open, high, low and close, never `value`) the points that have a
 * value go as they came, and when none is dropped the command's own array is handed over.
 */
const STEP_ROWS = 500;
const ROW_FIELDS = ['time', 'value', 'open', 'high', 'low', 'close'] as const;

/**
 * Rows of columnar data from `from` (counted from the end when negative) to `to`, for the readers that
 * look at a sample of the points (precision, bar step) without a point object per bar of the history.
 */
function columnRows(data: Columns, from: number, to = data.time.length): Array<Record<string, unknown>> {
  const n = data.time.length;
  const start = from < 0 ? Math.max(0, n + from) : Math.min(from, n);
  const rows: Array<Record<string, unknown>> = [];
  for (let i = start; i < Math.min(to, n); i++) {
    const row: Record<string, unknown> = {};
    for (const field of ROW_FIELDS) {
      const column = data[field] as ArrayLike<unknown> | undefined | null;
      if (column) row[field] = column[i];
    }
    rows.push(row);
  }
  return rows;
}

export function seriesPoints(data: unknown, inPlace = false, ohlc = false): Array<LineData<Time>> {
  if (!Array.isArray(data)) return [];
  const points: Array<LineData<Time>> = [];
  for (const item of data as unknown[]) {
    if (item === null || typeof item !== 'object') continue;
    const point = item as InputPoint;
    const value = pointValueOf(point);
    if (!Number.isFinite(value)) continue;
    // A point whose value is already a number goes to the library as it came.
    if (ohlc || value === point.value) {
      points.push(point as unknown as LineData<Time>);
    } else if (inPlace) {
      point.value = value;
      points.push(point as unknown as LineData<Time>);
    } else {
      points.push({ ...point, value } as unknown as LineData<Time>);
    }
  }
  return ohlc && points.length === data.length ? (data as Array<LineData<Time>>) : points;
}

const VOLUME_COLOR = '#26a69a';

interface VolumeInput {
  time: UTCTimestamp;
  open: number;
  close: number;
  volume: number;
}

type VolumeBar = { time: UTCTimestamp; value: number; color?: string };

/** The bar of a volume point (`time`, `open`, `close`, `volume`), coloured by close against open. */
function volumeBar(point: Record<string, unknown>): VolumeBar {
  const { time, open, close, volume } = point as unknown as VolumeInput;
  return { time, value: volume, color: close >= open ? VOLUME_UP : VOLUME_DOWN };
}

/** The bars of the columnar form of `set_volume_data`: a null colour leaves the series' own. */
function columnVolumeBars(data: Record<string, unknown>): VolumeBar[] {
  const times = data.time as number[];
  const values = data.value as number[];
  const colours = Array.isArray(data.color) ? (data.color as unknown[]) : undefined;
  const bars = new Array<VolumeBar>(times.length);
  for (let i = 0; i < times.length; i++) {
    const colour = colours?.[i];
    bars[i] =
      typeof colour === 'string'
        ? { time: times[i] as UTCTimestamp, value: values[i], color: colour }
        : { time: times[i] as UTCTimestamp, value: values[i] };
  }
  return bars;
}

/** The volume bars of a store that carries volumes, coloured by close against open where it has candles. */
function storeVolumeBars(store: SeriesStore): VolumeBar[] {
  const bars = new Array<VolumeBar>(store.length);
  const volume = store.volume!;
  for (let i = 0; i < store.length; i++) {
    const time = store.time[i] as UTCTimestamp;
    bars[i] = store.open
      ? { time, value: volume[i], color: store.value[i] >= store.open[i] ? VOLUME_UP : VOLUME_DOWN }
      : { time, value: volume[i] };
  }
  return bars;
}

/** Puts volume bars under series `seriesId` (its volume series is made when missing), through its store. */
function loadVolume(chart: IChartApi, chartId: string, seriesId: string, bars: VolumeBar[], fit: boolean): void {
  const volumeId = volumeSeriesId(seriesId);
  // Bars without a volume are left out; a volume of zeros (or none at all: a file whose volume column is
  // empty, an index) draws nothing, rather than a line of zero bars across the chart.
  if (bars.some((bar) => !Number.isFinite(bar.value))) bars = bars.filter((bar) => Number.isFinite(bar.value));
  if (!bars.some((bar) => bar.value !== 0)) {
    const existing = seriesMap.get(volumeId);
    if (existing) {
      setStore(existing, SeriesStore.fromRows([], false));
      existing.setData([]);
    }
    return;
  }
  const series = seriesMap.get(volumeId) ?? createVolumeSeries(chart, chartId, volumeId);
  const base = SeriesStore.fromRows(bars, false);
  // At a timeframe the volume bars are the timeframe's sums.
  const shown = takeBaseStore(chartId, volumeId, series, base);
  if (!seriesLoaded(chart, chartId, series, volumeId, fit)) series.setData(shown === base ? bars : (shown.points() as never));
  seriesDataReplaced.call(chartId, volumeId);
}

function windowed(chart: IChartApi): boolean {
  return windowOfChart(chart) !== undefined;
}

function createVolumeSeries(chart: IChartApi, chartId: string, volumeId: string): PageSeries {
  const paneIndex = paneIndexForNewSeries(chart, VOLUME_SCALE, true);
  const series = chart.addSeries(
    lwc().HistogramSeries,
    // Neither a line across the chart nor a label among the price axis's labels: both read as a price.
    // The legend's "Volume" row shows the last volume.
    {
      color: VOLUME_COLOR,
      priceFormat: { type: 'volume' },
      priceScaleId: VOLUME_SCALE,
      priceLineVisible: false,
      lastValueVisible: false,
    },
    paneIndex,
  ) as PageSeries;
  registerSeries(chartId, volumeId, series);
  // The bars fill the lowest fifth of the main pane, above the indicator bands' panes.
  if (paneIndex === 0) placeVolume(chart);
  else ensurePaneLayout(chart);
  addLegendItem(chartId, volumeId, 'Volume', VOLUME_COLOR, 'histogram');
  return series;
}

interface SegmentedLineFeed {
  setData(data: unknown): void;
  putPoint(point: unknown): void;
}

/** Whether a series is hidden, read from its options at most every VISIBILITY_MS (a copy of them all). */
const visibility = new WeakMap<PageSeries, { at: number; hidden: boolean }>();
const VISIBILITY_MS = 250;

function hidden(series: PageSeries): boolean {
  const now = performance.now();
  let known = visibility.get(series);
  if (!known || now - known.at > VISIBILITY_MS) {
    known = { at: now, hidden: series.options().visible === false };
    visibility.set(series, known);
  }
  return known.hidden;
}

/** Whether the store holds a bar at `time` (binary search of its sorted times). */
function holdsTime(store: SeriesStore, time: number): boolean {
  let lo = 0;
  let hi = store.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const t = store.time[mid];
    if (t === time) return true;
    if (t < time) lo = mid + 1;
    else hi = mid - 1;
  }
  return false;
}

/** Puts one volume bar under series `seriesId`; with `make`, a volume series is made when it has none. */
function putVolumeBar(chart: IChartApi, chartId: string, seriesId: string, bar: VolumeBar, make: boolean): void {
  const volumeId = volumeSeriesId(seriesId);
  let series = seriesMap.get(volumeId);
  if (!series) {
    if (!make) return;
    series = createVolumeSeries(chart, chartId, volumeId);
    setStore(series, new SeriesStore(false));
  }
  if (Number.isFinite(bar.value)) {
    // At a timeframe the volume goes into the bars as sent and makes the timeframe bar's sum.
    const framed = framedTick(volumeId, series, timeSeconds(bar.time), bar.value, bar);
    if (framed === 'older') throw new Error('Cannot update oldest data, new time=' + bar.time);
    if (framed) {
      const colour = framedVolumeColour(seriesId, Number(framed.time), bar.color);
      bar = { time: framed.time as UTCTimestamp, value: Number(framed.value) };
      if (typeof colour === 'string') bar.color = colour;
    }
  }
  const store = storeOf(series);
  if (store && Number.isFinite(bar.value)) {
    const put = store.put(timeSeconds(bar.time), bar.value, bar);
    if (put === 'older') throw new Error('Cannot update oldest data, last time=' + store.lastTime() + ', new time=' + bar.time);
    indicatorsTick(volumeId);
    const starts = tickWindowed(volumeId, store, put === 'appended');
    if (starts !== undefined) {
      deferStoreIndex(series, volumeId, 'update_volume_data', store.length - 1, starts);
      return;
    }
    if (deferrablePoint(bar as unknown as Record<string, unknown>)) {
      deferPoint(series, volumeId, 'update_volume_data', bar as unknown as Record<string, unknown>);
      return;
    }
  }
  flushTicks();
  series.update(bar);
}

/** Puts a streamed point into a series (see update_series_data); false when it was not taken (older). */
/** A point older than the last one is ignored (the library cannot take it), and said: a feed that sends
 * one has its times wrong, or repeats history it meant to replace with set_series_data. */
function warnOlderPoint(seriesId: string, time: unknown, last: unknown): void {
  warnAboutCommand(
    `update_series_data: the point of "${seriesId}" at ${describeTime(time)} is older than its last bar at ` +
      `${describeTime(last)}; ignored (set_series_data replaces history)`,
  );
}

function putSeriesPoint(series: PageSeries, chartId: string, seriesId: string, point: Record<string, unknown>): boolean {
  const tickTime = isObject(point) ? timeSeconds(point.time) : NaN;
  // At a timeframe the tick goes into the bars as sent and makes the timeframe's current bar.
  const value0 = isObject(point) ? pointValueOf(point) : NaN;
  if (Number.isFinite(value0)) {
    const lastSent = baseStoreOf(series)?.lastTime();
    const framed = framedTick(seriesId, series, timeSeconds(point.time), value0, point);
    if (framed === 'older') {
      warnOlderPoint(seriesId, point.time, lastSent);
      return false;
    }
    if (framed) point = framed;
  }
  // A segmented line draws its host's points: the tick goes to the drawing too (a copy: the library
  // writes into the points it is given).
  (series._segmentedPlugin as SegmentedLineFeed | undefined)?.putPoint(isObject(point) ? { ...point } : point);
  const value = pointValueOf(point);
  if (Number.isFinite(value)) {
    let store = storeOf(series);
    if (!store) {
      const type = series.seriesType();
      store = new SeriesStore(type === 'Candlestick' || type === 'Bar');
      setStore(series, store);
    }
    // A point older than the last one is ignored (the library cannot take it), and said: a feed that
    // sends one has its times wrong, or repeats history it meant to replace with set_series_data.
    const last = store.length ? store.time[store.length - 1] : undefined;
    const put = store.put(timeSeconds(point.time), value, point);
    if (put === 'older') {
      warnOlderPoint(seriesId, point.time, last);
      return false;
    }
    // The page's own indicators of this series step its last bar (O(1)).
    indicatorsTick(seriesId);
    // Price alerts watch the tick as it was sent.
    seriesTicked.call(chartId, seriesId, tickTime, value);
    // The library gets the tick at the end of the queue's run (series-feed.ts).
    const starts = tickWindowed(seriesId, store, put === 'appended');
    if (starts !== undefined) {
      deferStoreIndex(series, seriesId, 'update_series_data', store.length - 1, starts);
      followSeriesPrecision(series, point);
      return true;
    }
    // A history that grows past the threshold tick by tick is windowed as a loaded one is.
    if (put === 'appended' && store.length > WINDOW_THRESHOLD && windowWhenGrown(seriesId, series, flushTicks)) {
      followSeriesPrecision(series, point);
      return true;
    }
    if (deferrablePoint(point)) {
      deferPoint(series, seriesId, 'update_series_data', point);
      followSeriesPrecision(series, point);
      return true;
    }
  }
  // Anything else goes to the library at once, after the ticks before it.
  flushTicks();
  try {
    series.update(point as unknown as LineData<Time>);
    followSeriesPrecision(series, point);
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    if (message.includes('oldest data')) return false;
    console.error(`Update failed for ${seriesId}:`, message);
    throw err;
  }
  return true;
}

export const seriesActions = {
  create_line_series: (chart, command, chartId) => createSeries(SERIES_KINDS.line, chart!, command, chartId),
  create_area_series: (chart, command, chartId) => createSeries(SERIES_KINDS.area, chart!, command, chartId),
  create_candlestick_series: (chart, command, chartId) => createSeries(SERIES_KINDS.candle, chart!, command, chartId),
  create_histogram_series: (chart, command, chartId) => createSeries(SERIES_KINDS.histogram, chart!, command, chartId),

  set_series_data(chart, command, chartId) {
    const { seriesId, series } = resolveSeries(command);
    if (seriesId === undefined) {
      commandSeriesId(command);
      return;
    }
    if (!series) {
      console.warn(`[JS] set_series_data: Series NOT found: ${seriesId}`);
      warnAboutCommand(`set_series_data: Series NOT found: ${seriesId}`);
      return;
    }
    const data = command.data;
    const columnar = isObject(data);
    if (data !== undefined && data !== null && !columnar && !Array.isArray(data)) {
      throw new Error(`set_series_data: data of "${seriesId}" is not an array`);
    }
    refreshLegend(command, seriesId);
    const type = series.seriesType();
    const ohlc = type === 'Candlestick' || type === 'Bar';
    const store = columnar
      ? SeriesStore.fromColumns(data as unknown as Columns, ohlc)
      : SeriesStore.fromRows(Array.isArray(data) ? data : [], ohlc);
    // At a timeframe the series shows that timeframe's bars of its data.
    const shown = takeBaseStore(chartId, seriesId, series, store);
    const framed = shown !== store;
    historyReplaced(series);
    const segmented = series._segmentedPlugin as SegmentedLineFeed | undefined;
    // Precision is read from every price held, the bar step from the first bars.
    inferSeriesPrecision(series, store);
    followBarStep(chart!, columnar ? columnRows(data as unknown as Columns, 0, STEP_ROWS) : data);
    // More than five points (counted before any is dropped): show them all.
    const count = columnar ? (data.time as unknown[]).length : Array.isArray(data) ? data.length : 0;
    const fit = count > 5;
    if (segmented) segmented.setData(columnar || framed ? shown.points() : data);
    if (seriesLoaded(chart!, chartId, series, seriesId, fit)) {
      // A windowed chart: the library got its window of the store.
    } else if (columnar || framed) {
      series.setData(shown.points() as unknown as Array<LineData<Time>>);
    } else {
      // The command is this handler's alone, except that a segmented line has been given its points too.
      series.setData(seriesPoints(data, !segmented, ohlc));
    }
    if (columnar && store.volume) loadVolume(chart!, chartId, seriesId, storeVolumeBars(store), fit);
    if (isPaneScale(series.options().priceScaleId)) ensurePaneLayout(chart);
    if (fit && !windowed(chart!)) fitUntilSettled(chart!, () => fitEveryBar(chart!));
    overlayRelayout.callAll();
    seriesDataReplaced.call(chartId, seriesId);
  },

  update_series_data(chart, command, chartId) {
    const { seriesId, series } = resolveSeries(command);
    if (seriesId === undefined) {
      commandSeriesId(command);
      return;
    }
    const point = command.data as Record<string, unknown>;
    // A series that does not exist was refused on arrival (a removed one named as such).
    if (!series) return;
    refreshLegend(command, seriesId);
    if (hidden(series)) {
      warnAboutCommand(
        `update_series_data: series "${seriesId}" is hidden; the point at ${describeTime(point?.time)} is kept but not shown`,
      );
    }
    if (!putSeriesPoint(series, chartId, seriesId, point)) return;
    const volume = isObject(point) ? point.volume : undefined;
    if (typeof volume === 'number' && Number.isFinite(volume)) {
      // The bar's volume in the same command: the volume bar under it, coloured as update_volume_data does.
      const bar = volumeBar({ ...point, open: point.open ?? pointValueOf(point), close: pointValueOf(point), volume });
      putVolumeBar(chart!, chartId, seriesId, bar, true);
    }
  },

  set_volume_data(chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const data = command.data;
    if (isObject(data)) {
      loadVolume(chart!, chartId, seriesId, columnVolumeBars(data), false);
    } else {
      if (!Array.isArray(data)) throw new Error(`set_volume_data: data of "${seriesId}" is not an array`);
      loadVolume(chart!, chartId, seriesId, data.map(volumeBar), false);
    }
    seriesDataReplaced.call(chartId, volumeSeriesId(seriesId));
  },

  update_volume_data(chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    if (!seriesMap.get(volumeSeriesId(seriesId)))
      return warnAboutMissing(`series "${seriesId}" has no volume bars (set_volume_data first); ignored`);
    if (!command.data) return;
    const bar = volumeBar(command.data);
    const priced = seriesMap.get(seriesId);
    const bars = priced ? storeOf(priced) : undefined;
    if (priced && typeof bar.time === 'number' && !(bars && holdsTime(bars, bar.time))) {
      // Drawn all the same; but a volume bar under no candle is most often a time sent before its bar.
      const last = bars && bars.length ? bars.time[bars.length - 1] : undefined;
      warnAboutCommand(
        `update_volume_data: "${seriesId}" has no bar at ${describeTime(bar.time)} for the volume ` +
          (last === undefined ? '(it has no bars)' : `(its last bar is at ${describeTime(last)})`),
      );
    }
    putVolumeBar(chart!, chartId, seriesId, bar, false);
  },

  update_series_options(_chart, command) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const series = seriesMap.get(seriesId);
    if (!series) return;
    if (isObject(command.options)) {
      const problem = optionKindProblem(command.options, series.options(), 'options');
      if (problem !== undefined) return refuseRunningCommand(problem);
    }
    series.applyOptions(command.options as unknown as SeriesOptionsMap[SeriesType]);
    notePrecisionOption(series, command.options);
    visibility.delete(series);
    // A series shown, hidden or moved to another scale may change the chart's panes.
    const options = command.options;
    if (options !== null && typeof options === 'object' && ('visible' in options || 'priceScaleId' in options)) {
      const holder = chartIdOfSeries(seriesId);
      ensurePaneLayout(holder === undefined ? null : charts.get(holder));
    }
  },

  remove_series(chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    if (!seriesMap.has(seriesId)) {
      warnAboutMissing(`no series "${seriesId}"; nothing removed`);
      return;
    }
    const held = chartIdOfSeries(seriesId);
    if (held !== chartId) {
      // The library cannot take a series off a chart that does not show it.
      warnAboutCommand(`series "${seriesId}" is on ${held ?? 'no chart'}, not ${chartId}; nothing removed`);
      return;
    }
    const holder = removeSeries(seriesId, chart!);
    if (holder !== undefined) seriesRemoved.call(holder, seriesId);
    if (holder !== undefined) seriesGone(holder);
    // The library drops a pane with its last series; the others take their heights again.
    ensurePaneLayout(chart);
  },

  clear_all_series(chart, _command, chartId) {
    const ids = chartSeriesMap.get(chartId);
    if (!ids) return;
    for (const seriesId of [...ids]) {
      removeSeries(seriesId, chart!);
      seriesRemoved.call(chartId, seriesId);
    }
    seriesGone(chartId);
    ensurePaneLayout(chart);
  },

  fit_content(chart) {
    if (!fitChart(chart!)) fitUntilSettled(chart!, () => fitEveryBar(chart!));
  },

  set_visible_range(chart, command) {
    const range = command.data as { from: Time; to: Time };
    // The library takes a time it cannot place (beyond the seconds of any calendar, a day that does not
    // exist) and a range that ends before it starts without a word, and asserts on every frame after.
    // Text that is no day it refuses itself, and that failure is reported.
    if (isObject(range)) {
      for (const [name, time] of [
        ['from', range.from],
        ['to', range.to],
      ] as const) {
        const problem = typeof time === 'string' ? undefined : timeProblem(time, `of "${name}"`);
        if (problem !== undefined) {
          refuseRunningCommand(problem);
          return;
        }
      }
      if (timeKey(range.from) > timeKey(range.to)) {
        refuseRunningCommand(`"from" in "data" (${JSON.stringify(range.from)}) is later than "to" (${JSON.stringify(range.to)})`);
        return;
      }
    }
    forgetFit(chart!);
    if (isObject(range) && typeof range.from === 'number' && typeof range.to === 'number') {
      if (showTimeRange(chart!, range.from, range.to)) return;
    }
    chart!.timeScale().setVisibleRange(range);
  },
} satisfies TypedActionTable;
