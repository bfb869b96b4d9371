// The built-in indicators the page computes itself (`create_indicator`): each one reads its source
// series' bars from the store, keeps its running computation (core/indicator-math.ts) and writes its
// lines as series of their own, `<indicator>` or `<indicator>:<line>`, each with a store, so a windowed
// chart windows and bins them as it does its other series. Price indicators overlay their source's
// scale, oscillators get a band (`pane_<indicator>`), the volume average sits on the volume bars' scale.
//
// When they are computed: in full when created or given new parameters, when their source's data is
// replaced (`seriesDataReplaced`: set_series_data, prepends, timeframe switches) and when the time zone
// changes (VWAP's days); a tick of the source (or of its volume bars) steps the last bar only, and the
// lines' new points reach the library with the source's own (series-feed.ts).
import type { IChartApi, SeriesOptionsMap, SeriesType } from 'lightweight-charts';
import type { Command, TypedActionTable } from './actions';
import { isObject } from './checks';
import {
  computeIndicator,
  INDICATOR_SPECS,
  indicatorParams,
  isIndicatorType,
  makeIndicator,
  type BarColumns,
  type DayOf,
  type IndicatorCalc,
  type IndicatorType,
} from './indicator-math';
import { lwc } from './lwc';
import { addLegendItemSlot, seriesDataReplaced, timeZoneChanged } from './page-hooks';
import { ensurePaneLayout, paneIndexForNewSeries, placeVolume, VOLUME_SCALE } from './panes';
import { refuseRunningCommand } from './report';
import { deferPoint, deferStoreIndex } from './series-feed';
import { chartIdOfSeries, registerSeries, resolveSeries, volumeOwnerId, volumeSeriesId } from './series-registry';
import { SeriesStore, setStore, storeOf } from './series-store';
import { seriesLoaded, tickWindowed } from './series-window';
import { charts, indicatorsMetadata, pageState, seriesMap, type PageSeries } from './state';

export interface BuiltinIndicator {
  id: string;
  chartId: string;
  sourceId: string;
  type: IndicatorType;
  params: Record<string, number>;
  lineIds: string[];
  calc: IndicatorCalc;
  /** Source bars the computation has seen: all but the last are committed. */
  seen: number;
  out: Float64Array;
}

const builtins = new Map<string, BuiltinIndicator>();

export function isBuiltinIndicator(indicatorId: string): boolean {
  return builtins.has(indicatorId);
}

/** The built-in indicators computed from a series, by id. */
export function builtinsOfSource(seriesId: string): string[] {
  return [...builtins.values()].filter((b) => b.sourceId === seriesId).map((b) => b.id);
}

/** A built-in indicator's record for inspection and tests (a copy). */
export function builtinIndicator(indicatorId: string): Readonly<Omit<BuiltinIndicator, 'calc' | 'out'>> | undefined {
  const b = builtins.get(indicatorId);
  return (
    b && {
      id: b.id,
      chartId: b.chartId,
      sourceId: b.sourceId,
      type: b.type,
      params: { ...b.params },
      lineIds: [...b.lineIds],
      seen: b.seen,
    }
  );
}

export function lineIdOf(indicatorId: string, line: string): string {
  return line === '' ? indicatorId : `${indicatorId}:${line}`;
}

function needsVolume(type: IndicatorType): boolean {
  return type === 'vwap' || type === 'volume_sma';
}

// ---- the source's bars ------------------------------------------------------------------------------------

const NO_VOLUME = new Float64Array(0);

/** The volumes of `store`'s bars: its own, else those of its volume bars at the same times, else NaN. */
function alignedVolume(store: SeriesStore, seriesId: string): ArrayLike<number> {
  if (store.volume) return store.volume;
  const out = new Float64Array(store.length).fill(NaN);
  const vseries = seriesMap.get(volumeSeriesId(seriesId));
  const vstore = vseries && storeOf(vseries);
  if (!vstore) return out;
  let j = 0;
  for (let i = 0; i < store.length; i++) {
    const t = store.time[i];
    while (j < vstore.length && vstore.time[j] < t) j++;
    if (j < vstore.length && vstore.time[j] === t) out[i] = vstore.value[j];
  }
  return out;
}

/**
 * The bars an indicator of series `seriesId` on chart `chartId` is computed from, and how many: every
 * indicator computation reads its source through here (the one place that decides which bars those
 * are). Undefined when the series has no data yet.
 */
export function indicatorSourceBars(
  _chartId: string,
  seriesId: string,
  withVolume = true,
): { columns: BarColumns; length: number } | undefined {
  const series = seriesMap.get(seriesId);
  const store = series && storeOf(series);
  if (!store) return undefined;
  const close = store.value;
  return {
    columns: {
      time: store.time,
      open: store.open ?? close,
      high: store.high ?? close,
      low: store.low ?? close,
      close,
      volume: withVolume ? alignedVolume(store, seriesId) : NO_VOLUME,
    },
    length: store.length,
  };
}

/** The last bar of a source as a one-bar view (index 0), for a tick: O(1) but for a volume look-up. */
const lastBar = {
  time: new Float64Array(1),
  open: new Float64Array(1),
  high: new Float64Array(1),
  low: new Float64Array(1),
  close: new Float64Array(1),
  volume: new Float64Array(1),
};

function readLastBar(store: SeriesStore, seriesId: string): BarColumns {
  const i = store.length - 1;
  const t = store.time[i];
  lastBar.time[0] = t;
  lastBar.close[0] = store.value[i];
  lastBar.open[0] = store.open ? store.open[i] : store.value[i];
  lastBar.high[0] = store.high ? store.high[i] : store.value[i];
  lastBar.low[0] = store.low ? store.low[i] : store.value[i];
  let volume = NaN;
  if (store.volume) volume = store.volume[i];
  else {
    const vseries = seriesMap.get(volumeSeriesId(seriesId));
    const vstore = vseries && storeOf(vseries);
    if (vstore && vstore.length > 0) {
      const j = vstore.time[vstore.length - 1] === t ? vstore.length - 1 : vstore.indexAtOrBefore(t);
      if (j >= 0 && vstore.time[j] === t) volume = vstore.value[j];
    }
  }
  lastBar.volume[0] = volume;
  return lastBar;
}

// ---- days in the chart's zone (VWAP) ----------------------------------------------------------------------

const zoneParts = new Map<string, Intl.DateTimeFormat>();

/** Seconds the zone is ahead of UTC at `time`. */
function zoneOffset(zone: string, time: number): number {
  let format = zoneParts.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
    zoneParts.set(zone, format);
  }
  const parts: Record<string, number> = {};
  for (const part of format.formatToParts(new Date(time * 1000))) parts[part.type] = Number(part.value);
  const local = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute, parts.second) / 1000;
  return local - Math.floor(time);
}

/** The day of a time in `zone`, remembering the current day's bounds so most bars need no zone look-up. */
export function zoneDayOf(zone: string): DayOf {
  let start = Infinity;
  let end = -Infinity;
  let key = NaN;
  return (time) => {
    if (time >= start && time < end) return key;
    let offset: number;
    try {
      offset = zoneOffset(zone, time);
    } catch {
      offset = 0;
    }
    key = Math.floor((time + offset) / 86400);
    start = key * 86400 - offset;
    end = start + 86400;
    // A change of offset during the day (daylight saving) moves the next midnight.
    try {
      end = (key + 1) * 86400 - zoneOffset(zone, end);
    } catch {
      // keep the plain day
    }
    if (end <= time) end = time + 1;
    return key;
  };
}

// ---- computing ------------------------------------------------------------------------------------------

function lineSeries(b: BuiltinIndicator): Array<PageSeries | undefined> {
  return b.lineIds.map((id) => seriesMap.get(id));
}

/** Computes every line from the source's bars and hands them to the library (through a window where there is one). */
function recompute(b: BuiltinIndicator): void {
  const chart = charts.get(b.chartId);
  const source = indicatorSourceBars(b.chartId, b.sourceId, needsVolume(b.type));
  b.calc = makeIndicator(b.type, b.params, zoneDayOf(pageState.chartTimeZone));
  const length = source?.length ?? 0;
  const { lines } = source ? computeIndicator(b.calc, source.columns, length) : { lines: [] as Float64Array[] };
  b.seen = length;
  lineSeries(b).forEach((series, l) => {
    if (!series) return;
    const store = lineStore(source ? source.columns.time : [], lines[l], length);
    setStore(series, store);
    if (!chart || !seriesLoaded(chart, b.chartId, series, b.lineIds[l], false)) series.setData(store.points() as never);
  });
}

/** A line's store: the bars where it has a value (straight into the columns, no point objects). */
function lineStore(time: ArrayLike<number>, values: Float64Array | undefined, length: number): SeriesStore {
  if (!values) return new SeriesStore(false);
  let kept = 0;
  for (let i = 0; i < length; i++) if (Number.isFinite(values[i])) kept++;
  const store = new SeriesStore(false, kept);
  let k = 0;
  for (let i = 0; i < length; i++) {
    const v = values[i];
    if (!Number.isFinite(v)) continue;
    store.time[k] = time[i];
    store.value[k] = v;
    k++;
  }
  store.length = kept;
  return store;
}

/** Puts an indicator's value for the source's last bar into a line and queues it for the library. */
function putLinePoint(b: BuiltinIndicator, l: number, time: number, value: number): void {
  const lineId = b.lineIds[l];
  const series = seriesMap.get(lineId);
  const store = series && storeOf(series);
  if (!series || !store || !Number.isFinite(value)) return;
  const point = { time, value };
  const put = store.put(time, value, point);
  if (put === 'older') return;
  const starts = tickWindowed(lineId, store, put === 'appended');
  if (starts !== undefined) deferStoreIndex(series, lineId, 'update_series_data', store.length - 1, starts);
  else deferPoint(series, lineId, 'update_series_data', point);
}

/** Steps the last bar of `b`'s source again (it was replaced or appended, or its volume changed). */
function stepLast(b: BuiltinIndicator, store: SeriesStore): void {
  const n = store.length;
  if (n === b.seen + 1 && b.seen > 0) {
    b.calc.commit();
  } else if (n !== b.seen || n === 0) {
    // Not the bar the computation expects (the source changed under it): the whole history again.
    recompute(b);
    return;
  }
  b.seen = n;
  const bar = readLastBar(store, b.sourceId);
  b.calc.step(bar, 0, b.out);
  for (let l = 0; l < b.lineIds.length; l++) putLinePoint(b, l, bar.time[0], b.out[l]);
}

/**
 * A tick went into the store of series `seriesId` (a source, or the volume bars of one): the
 * indicators of that series follow it, O(1) each.
 */
export function indicatorsTick(seriesId: string): void {
  if (builtins.size === 0) return;
  const owner = volumeOwnerId(seriesId);
  const sourceId = owner ?? seriesId;
  for (const b of builtins.values()) {
    if (b.sourceId !== sourceId || (owner !== undefined && !needsVolume(b.type))) continue;
    const series = seriesMap.get(sourceId);
    const store = series && storeOf(series);
    if (!store) continue;
    // A volume bar counts for the source's last bar only; an earlier or later one waits for its candle.
    if (owner !== undefined) {
      const vseries = seriesMap.get(seriesId);
      const vstore = vseries && storeOf(vseries);
      if (!vstore || store.length === 0 || vstore.lastTime() !== store.lastTime()) continue;
    }
    stepLast(b, store);
  }
}

seriesDataReplaced.add((_chartId, seriesId) => {
  const owner = volumeOwnerId(seriesId);
  for (const b of builtins.values()) {
    if (b.sourceId === seriesId || (owner !== undefined && b.sourceId === owner && needsVolume(b.type))) recompute(b);
  }
});

timeZoneChanged.add(() => {
  for (const b of builtins.values()) if (b.type === 'vwap') recompute(b);
});

// ---- create / reconfigure / forget ------------------------------------------------------------------------

/** The record the legend and the settings dialog read: parameters and their schema, as for a bot's indicators. */
function writeRecord(b: BuiltinIndicator): void {
  const def = INDICATOR_SPECS[b.type];
  const schema: Record<string, unknown> = {};
  for (const [name, p] of Object.entries(def.params)) schema[name] = { ...p };
  indicatorsMetadata.set(b.id, {
    sid: b.lineIds[0],
    chartId: b.chartId,
    params: { ...b.params },
    metadata: schema,
    indType: b.type,
    builtin: true,
    source: b.sourceId,
  });
}

function legendName(b: BuiltinIndicator): void {
  const def = INDICATOR_SPECS[b.type];
  // A refresh with the type name renews the group's title with the new parameters.
  addLegendItemSlot.get()?.(b.chartId, b.lineIds[0], null, null, null, b.id, null, def.short);
}

/** Line options from `options`: an entry named after a line applies to that line, the others to every line. */
function lineOptions(options: Record<string, unknown>, lines: readonly string[], line: string): Record<string, unknown> {
  // Entries are defined, not assigned: a key "__proto__" stays an (unknown) option.
  const entries = Object.entries(options).filter(([key]) => !lines.includes(key));
  const own = line !== '' && Object.hasOwn(options, line) ? options[line] : undefined;
  if (isObject(own)) entries.push(...Object.entries(own));
  return Object.fromEntries(entries);
}

function createLines(chart: IChartApi, b: BuiltinIndicator, options: Record<string, unknown>): void {
  const def = INDICATOR_SPECS[b.type];
  const source = seriesMap.get(b.sourceId);
  const scale =
    def.placement === 'band'
      ? `pane_${b.id}`
      : def.placement === 'volume'
        ? VOLUME_SCALE
        : ((source?.options().priceScaleId as string | undefined) ?? 'right');
  const lib = lwc();
  def.lines.forEach((line, l) => {
    const histogram = def.histogram?.includes(line) === true;
    const base: Record<string, unknown> = {
      color: def.colours[l],
      priceScaleId: scale,
      priceLineVisible: false,
      lastValueVisible: def.placement !== 'price' || def.lines.length === 1,
      ...(histogram ? {} : { lineWidth: 2 }),
      ...(def.placement === 'volume' ? { priceFormat: { type: 'volume' } } : {}),
      ...lineOptions(options, def.lines, line),
    };
    const paneIndex = paneIndexForNewSeries(chart, base.priceScaleId, base.visible);
    const definition = histogram ? lib.HistogramSeries : lib.LineSeries;
    const series = chart.addSeries(definition, base as unknown as SeriesOptionsMap[SeriesType], paneIndex) as PageSeries;
    const lineId = b.lineIds[l];
    setStore(series, new SeriesStore(false));
    registerSeries(b.chartId, lineId, series);
    // The band's reference levels go with its first line (and with it when it is removed).
    if (l === 0) {
      for (const price of def.levels ?? []) {
        series.createPriceLine({ price, color: '#787b86', lineWidth: 1, lineStyle: 2, axisLabelVisible: false, title: '' });
      }
    }
    const colour = typeof base.color === 'string' ? base.color : def.colours[l];
    addLegendItemSlot.get()?.(
      b.chartId,
      lineId,
      line === '' ? def.short : line,
      colour,
      histogram ? 'histogram' : 'line',
      b.id,
      line === '' ? def.short : line,
      def.short,
    );
  });
  if (def.placement === 'band') ensurePaneLayout(chart);
  if (def.placement === 'volume' && !seriesMap.has(volumeSeriesId(b.sourceId))) placeVolume(chart);
}

/**
 * Adds built-in indicator `indicator` of `type` over series `seriesId` of chart `chartId` and computes it.
 * Answers the parameters it took, or the problem that kept it from being added (nothing changed then).
 */
export function addBuiltinIndicator(
  chartId: string,
  seriesId: string | undefined,
  indicator: unknown,
  type: unknown,
  params: unknown,
  options?: unknown,
): { params: Record<string, number> } | { problem: string } {
  if (typeof indicator !== 'string' || indicator === '') return { problem: '"indicator" must be a non-empty string' };
  if (!isIndicatorType(type)) return { problem: `unknown indicator type ${JSON.stringify(type) ?? String(type)}` };
  const chart = charts.get(chartId);
  if (seriesId === undefined || !seriesMap.has(seriesId) || !chart) {
    return { problem: `no series ${JSON.stringify(seriesId ?? null)} to compute "${indicator}" from` };
  }
  const holder = chartIdOfSeries(seriesId);
  if (holder !== chartId) return { problem: `series "${seriesId}" is on ${holder ?? 'no chart'}, not ${chartId}` };
  const checked = indicatorParams(type, params);
  if ('problem' in checked) return checked;
  if (options !== undefined && options !== null && !isObject(options)) return { problem: '"options" must be an object' };
  const def = INDICATOR_SPECS[type];
  const lineIds = def.lines.map((line) => lineIdOf(indicator, line));
  if (builtins.has(indicator)) {
    return { problem: `indicator "${indicator}" exists already (update_indicator changes it, remove_indicator removes it)` };
  }
  const taken = lineIds.find((id) => seriesMap.has(id));
  if (taken !== undefined) return { problem: `series id "${taken}" is in use` };
  const b: BuiltinIndicator = {
    id: indicator,
    chartId,
    sourceId: seriesId,
    type,
    params: checked.params,
    lineIds,
    calc: makeIndicator(type, checked.params),
    seen: 0,
    out: new Float64Array(def.lines.length),
  };
  builtins.set(indicator, b);
  writeRecord(b);
  createLines(chart, b, isObject(options) ? options : {});
  recompute(b);
  return checked;
}

/** An indicator id of the form `<type>`, `<type>-2`, ... that no indicator or series uses yet. */
export function freeIndicatorId(type: string): string {
  for (let n = 1; ; n++) {
    const id = n === 1 ? type : `${type}-${n}`;
    // A program's record keeps its id; that of a removed built-in does not.
    if (builtins.has(id) || (indicatorsMetadata.has(id) && indicatorsMetadata.get(id)?.builtin !== true)) continue;
    if (INDICATOR_SPECS[type as IndicatorType]?.lines.some((line) => seriesMap.has(lineIdOf(id, line))) ?? seriesMap.has(id))
      continue;
    return id;
  }
}

function createIndicator(command: Command, chartId: string): void {
  const { seriesId } = resolveSeries(command);
  const result = addBuiltinIndicator(chartId, seriesId, command.indicator, command.type, command.params, command.options);
  if ('problem' in result) refuseRunningCommand(result.problem);
}

/**
 * New parameters for a built-in indicator: checked, then every line computed again. Answers the
 * parameters taken (defaults filled in), or the problem that left the indicator as it was.
 */
export function reconfigureBuiltin(
  indicatorId: string,
  params: unknown,
): { params: Record<string, number> } | { problem: string } {
  const b = builtins.get(indicatorId);
  if (!b) return { problem: `no built-in indicator "${indicatorId}"` };
  // Parameters not given keep their current values.
  const merged = isObject(params) ? { ...b.params, ...params } : params;
  const checked = indicatorParams(b.type, merged);
  if ('problem' in checked) return checked;
  b.params = checked.params;
  writeRecord(b);
  recompute(b);
  legendName(b);
  return checked;
}

/** Forgets a built-in indicator whose lines were taken off (remove_indicator). */
export function forgetBuiltin(indicatorId: string): void {
  builtins.delete(indicatorId);
}

export const builtinIndicatorActions = {
  create_indicator: (_chart, command, chartId) => createIndicator(command, chartId),
} satisfies TypedActionTable;
