// The series actions: creation of the four series types, their data (replace, update, volume), options,
// removal, and the time-scale moves that belong with data (fit, visible range).
import type { IChartApi, LineData, SeriesDefinition, SeriesOptionsMap, SeriesType, Time, UTCTimestamp } from 'lightweight-charts';
import type { ActionTable, Command } from './actions';
import { isObject } from './checks';
import { lwc, type Lwc } from './lwc';
import { addLegendItemSlot, overlayRelayout, seriesRemoved, type LegendKind } from './page-hooks';
import { ensurePaneLayout, isPaneScale, paneIndexForNewSeries, placeVolume, VOLUME_SCALE } from './panes';
import {
  chartIdOfSeries,
  commandSeriesId,
  extraOf,
  firstGiven,
  registerSeries,
  removeSeries,
  storeIndicatorMetadata,
  textOrNull,
  type IndicatorSeriesType,
} from './series-registry';
import { charts, chartSeriesMap, seriesMap, type PageSeries } from './state';
import { refuseRunningCommand, warnAboutCommand, warnAboutMissing } from './report';
import { optionKindProblem, timeKey, timeProblem } from './validate';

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
    console.warn(`${command.action}: "${seriesId}" has no options object; the library's defaults are used`);
    warnAboutCommand(`${command.action}: "${seriesId}" has no options object; the library's defaults are used`);
    options = {};
  }
  // A band's series goes into its band's pane (a new one at the bottom for a new band); the layout
  // run then puts the panes in order and gives them their heights.
  const paneIndex = paneIndexForNewSeries(chart, options.priceScaleId, options.visible);
  const series = chart.addSeries(kind.type(lwc()), options as unknown as SeriesOptionsMap[SeriesType], paneIndex) as PageSeries;
  if (kind.legendKind === 'candle') series._name = command.name == null ? undefined : String(command.name);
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

/** A point's value as a finite number, or NaN when it has none. */
function numericValue(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

type InputPoint = Record<string, unknown>;

/**
 * The points of `set_series_data` for the library: every field copied, `value` taken from `value`,
 * else from `close`; points without a numeric value are dropped. With `inPlace` the command's own point
 * objects get their `value` and are handed over: a million candles are not copied once more. With
 * `ohlc` (candlesticks and bars read open, high, low and close, never `value`) the points that have a
 * value go as they came, and when none is dropped the command's own array is handed over.
 */
export function seriesPoints(data: unknown, inPlace = false, ohlc = false): Array<LineData<Time>> {
  if (!Array.isArray(data)) return [];
  const points: Array<LineData<Time>> = [];
  for (const item of data as unknown[]) {
    if (item === null || typeof item !== 'object') continue;
    const point = item as InputPoint;
    const raw = point.value !== undefined ? point.value : point.close;
    const value = numericValue(raw);
    if (!Number.isFinite(value)) continue;
    // A point whose value is already a number goes to the library as it came.
    if (ohlc || (raw === point.value && typeof raw === 'number')) {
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

const VOLUME_PREFIX = 'volume-';
const VOLUME_COLOR = '#26a69a';
const VOLUME_UP = 'rgba(38, 166, 154, 0.5)';
const VOLUME_DOWN = 'rgba(239, 83, 80, 0.5)';

interface VolumeInput {
  time: UTCTimestamp;
  open: number;
  close: number;
  volume: number;
}

function volumeBar(point: VolumeInput): { time: UTCTimestamp; value: number; color: string } {
  return { time: point.time, value: point.volume, color: point.close >= point.open ? VOLUME_UP : VOLUME_DOWN };
}

function createVolumeSeries(chart: IChartApi, chartId: string, volumeId: string): PageSeries {
  const paneIndex = paneIndexForNewSeries(chart, VOLUME_SCALE, true);
  const series = chart.addSeries(
    lwc().HistogramSeries,
    { color: VOLUME_COLOR, priceFormat: { type: 'volume' }, priceScaleId: VOLUME_SCALE },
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
}

export const seriesActions = {
  create_line_series: (chart, command, chartId) => createSeries(SERIES_KINDS.line, chart!, command, chartId),
  create_area_series: (chart, command, chartId) => createSeries(SERIES_KINDS.area, chart!, command, chartId),
  create_candlestick_series: (chart, command, chartId) => createSeries(SERIES_KINDS.candle, chart!, command, chartId),
  create_histogram_series: (chart, command, chartId) => createSeries(SERIES_KINDS.histogram, chart!, command, chartId),

  set_series_data(chart, command) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const series = seriesMap.get(seriesId);
    if (!series) {
      console.warn(`[JS] set_series_data: Series NOT found: ${seriesId}`);
      warnAboutCommand(`set_series_data: Series NOT found: ${seriesId}`);
      return;
    }
    if (command.data !== undefined && command.data !== null && !Array.isArray(command.data)) {
      throw new Error(`set_series_data: data of "${seriesId}" is not an array`);
    }
    refreshLegend(command, seriesId);
    const segmented = series._segmentedPlugin as SegmentedLineFeed | undefined;
    if (segmented) segmented.setData(command.data);

    // The command is this handler's alone, except that a segmented line has been given its points too.
    const type = series.seriesType();
    series.setData(seriesPoints(command.data, !segmented, type === 'Candlestick' || type === 'Bar'));
    if (isPaneScale(series.options().priceScaleId)) ensurePaneLayout(chart);
    // More than five points (counted before any is dropped): show them all.
    if (Array.isArray(command.data) && command.data.length > 5) chart!.timeScale().fitContent();
    overlayRelayout.callAll();
  },

  update_series_data(_chart, command) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const series = seriesMap.get(seriesId);
    if (!series) return;
    refreshLegend(command, seriesId);
    try {
      series.update(command.data as LineData<Time>);
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      // A point older than the last one is ignored: streams may repeat history.
      if (message.includes('oldest data')) return;
      console.error(`Update failed for ${seriesId}:`, message);
      throw err;
    }
  },

  set_volume_data(chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const volumeId = VOLUME_PREFIX + seriesId;
    const series = seriesMap.get(volumeId) ?? createVolumeSeries(chart!, chartId, volumeId);
    if (!Array.isArray(command.data)) throw new Error(`set_volume_data: data of "${seriesId}" is not an array`);
    series.setData((command.data as VolumeInput[]).map(volumeBar));
  },

  update_volume_data(_chart, command) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const series = seriesMap.get(VOLUME_PREFIX + seriesId);
    if (!series || !command.data) return;
    series.update(volumeBar(command.data as VolumeInput));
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
    ensurePaneLayout(chart);
  },

  fit_content(chart) {
    chart!.timeScale().fitContent();
  },

  set_visible_range(chart, command) {
    const range = command.data as { from: Time; to: Time };
    // The library asserts on a range that ends before it starts, and throws on every frame after.
    if (timeProblem(range.from, 'of "from"') === undefined && timeProblem(range.to, 'of "to"') === undefined) {
      if (timeKey(range.from) > timeKey(range.to)) {
        refuseRunningCommand(`"from" in "data" (${JSON.stringify(range.from)}) is later than "to" (${JSON.stringify(range.to)})`);
        return;
      }
    }
    chart!.timeScale().setVisibleRange(range);
  },
} satisfies ActionTable;
