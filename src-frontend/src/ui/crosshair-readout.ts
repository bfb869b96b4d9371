// One crosshair handler per chart turns the crosshair position into numbers: the legend's value fields
// and candlestick read-out lines, and the floating tooltip. With the pointer off the chart the legend
// shows each series' last point, brought up to date once a frame while data arrives. Values are
// written in the format the series' price axis labels use. The fields are looked up by id
// inside the chart's cell at every event, so rows created or removed later are always found.
import type { IChartApi, MouseEventParams, Time } from 'lightweight-charts';
import { cellIdOf } from '../core/chart-ids';
import { oncePerFrame } from '../core/frame';
import { chartCreated, seriesAdded } from '../core/page-hooks';
import { formatPrice, type PriceFormatLike } from '../core/precision';
import { ohlcOf, present, type PricePoint } from '../core/price-point';
import { binLastTime } from '../core/series-window';
import { seriesPriceFormat } from '../core/series-precision';
import { charts, chartSeriesMap, pageState, seriesMap, type PageSeries } from '../core/state';
import { showsDays, showsSeconds } from '../core/time-labels';
import { allById, firstById, legendIds } from './legend-ids';
import { hideTooltip, showTooltip } from './tooltip';

const STATUS_FIELDS = ['o', 'h', 'l', 'c', 'chg', 'pct'] as const;

function fixed(v: unknown): string {
  return Number(v).toFixed(2);
}

function priced(v: unknown, format: PriceFormatLike): string {
  return formatPrice(Number(v), format);
}

/**
 * Writes a text and a class only where they differ from what the node shows: with the pointer resting
 * on a live chart this runs every frame, and a write of an unchanged class or text may still make the
 * engine recompute the legend's style and layout.
 */
function show(node: HTMLElement, text: string, className?: string): void {
  if (node.textContent !== text) node.textContent = text;
  if (className !== undefined && node.className !== className) node.className = className;
}

function writeStatusLine(status: HTMLElement, point: PricePoint, format: PriceFormatLike): void {
  const { open, high, low, close } = ohlcOf(point);
  const change = close - open;
  const sign = change >= 0 ? '+' : '';
  const direction = change >= 0 ? 'up' : 'down';
  const texts: Record<(typeof STATUS_FIELDS)[number], string> = {
    o: priced(open, format),
    h: priced(high, format),
    l: priced(low, format),
    c: priced(close, format),
    chg: `${sign}${priced(change, format)}`,
    pct: `(${sign}${fixed((change / open) * 100)}%)`,
  };
  for (const field of STATUS_FIELDS) {
    const node = status.querySelector<HTMLElement>(`.status-val.${field}`);
    if (!node) continue;
    show(node, texts[field], `status-val ${field} ${direction}`);
  }
}

function resetStatusLine(status: HTMLElement): void {
  for (const node of Array.from(status.querySelectorAll<HTMLElement>('.status-val'))) {
    show(node, node.classList.contains('pct') ? '(--)' : '--');
    if (node.classList.contains('up') || node.classList.contains('down')) node.classList.remove('up', 'down');
  }
}

function valueText(point: PricePoint | null, format: PriceFormatLike): string {
  if (!point) return '--';
  if (present(point.value)) return priced(point.value, format);
  if (present(point.close)) return priced(point.close, format);
  return '--';
}

/** The series' last point (the nearest at or before the end); null for a series without data. */
function lastPoint(series: PageSeries): PricePoint | null {
  try {
    return (series.dataByIndex(Number.MAX_SAFE_INTEGER, -1) as PricePoint | null) ?? null;
  } catch {
    return null;
  }
}

/** Writes one series' legend fields from a point: its status line, or its value fields. */
function writeSeries(cell: HTMLElement, chartId: string, id: string, series: PageSeries, point: PricePoint | null): void {
  const format = seriesPriceFormat(series);
  const status = firstById(cell, legendIds.status(chartId, id));
  if (status) {
    if (point && (present(point.open) || present(point.value))) writeStatusLine(status, point, format);
    else resetStatusLine(status);
    return;
  }
  const text = valueText(point, format);
  for (const field of allById(cell, legendIds.value(chartId, id))) show(field, text);
}

/** Charts whose pointer is off the chart: their legend shows the last points. */
const pointerOff = new Set<string>();

function showLastValues(chartId: string, cell: HTMLElement): void {
  const ids = chartSeriesMap.get(chartId);
  if (!ids) return;
  for (const id of ids) {
    const series = seriesMap.get(id);
    if (series) writeSeries(cell, chartId, id, series, lastPoint(series));
  }
}

const lastValueRefresh = new Map<string, () => void>();

/** New data on a chart whose pointer is elsewhere: its legend's last values follow, once a frame. */
function refreshLastValues(chartId: string): void {
  if (!pointerOff.has(chartId)) return;
  let refresh = lastValueRefresh.get(chartId);
  if (!refresh) {
    refresh = oncePerFrame(() => {
      const cell = document.getElementById(cellIdOf(chartId));
      if (cell && pointerOff.has(chartId)) showLastValues(chartId, cell);
    });
    lastValueRefresh.set(chartId, refresh);
  }
  refresh();
}

function barIndexOf(chart: IChartApi, param: MouseEventParams<Time>): number | null {
  if (present(param.logical)) return Math.round(param.logical);
  if (!param.point) return 0;
  const logical = chart.timeScale().coordinateToLogical(param.point.x);
  return logical === null ? null : Math.round(logical);
}

function pointOf(series: PageSeries, param: MouseEventParams<Time>, index: number | null): PricePoint | null {
  const point = param.seriesData.get(series) as PricePoint | undefined;
  if (point) return point;
  if (index === null || !(index >= 0)) return null;
  try {
    // The nearest point at or before the bar: a series with a gap shows its last earlier value.
    return (series.dataByIndex(index, -1) as PricePoint | null) ?? null;
  } catch {
    return null;
  }
}

function updateLegend(chart: IChartApi, chartId: string, cell: HTMLElement, param: MouseEventParams<Time>): void {
  const ids = chartSeriesMap.get(chartId);
  if (!ids) return;
  if (param.time === undefined) {
    pointerOff.add(chartId);
    showLastValues(chartId, cell);
    return;
  }
  pointerOff.delete(chartId);
  const index = barIndexOf(chart, param);
  for (const id of ids) {
    const series = seriesMap.get(id);
    if (!series) continue;
    writeSeries(cell, chartId, id, series, pointOf(series, param, index));
  }
}

function updateTooltip(chart: IChartApi, chartId: string, cell: HTMLElement, param: MouseEventParams<Time>): void {
  const tooltip = cell.querySelector<HTMLElement>('.floating-tooltip');
  if (!tooltip) return;
  if (!pageState.tooltipEnabled || !param.point || param.time === undefined) {
    hideTooltip(tooltip);
    return;
  }
  const ids = chartSeriesMap.get(chartId);
  const firstId = ids?.values().next().value;
  const series = firstId === undefined ? undefined : seriesMap.get(firstId);
  const point = series ? (param.seriesData.get(series) as PricePoint | undefined) : undefined;
  if (!series || !point) {
    hideTooltip(tooltip);
    return;
  }
  showTooltip(
    tooltip,
    series._name,
    param.time,
    point,
    seriesPriceFormat(series),
    showsSeconds(charts.get(chartId)) || (showsDays(charts.get(chartId)) ? 'days' : false),
    typeof param.time === 'number' ? binLastTime(chart, param.time) : undefined,
  );
}

const subscribed = new WeakSet<IChartApi>();

/** Subscribes the chart's crosshair read-out; a chart is subscribed once however often this runs. */
export function subscribeCrosshairReadout(chart: IChartApi, chartId: string): void {
  if (subscribed.has(chart)) return;
  subscribed.add(chart);
  // The library repeats the crosshair event after every data change while the pointer rests on the
  // chart; the read-out shows the last one of each frame.
  chart.subscribeCrosshairMove(
    oncePerFrame((param: MouseEventParams<Time>) => {
      const cell = document.getElementById(cellIdOf(chartId));
      if (!cell) return;
      updateLegend(chart, chartId, cell, param);
      updateTooltip(chart, chartId, cell, param);
    }),
  );
}

chartCreated.add((chartId, chart) => {
  // The pointer starts off the chart.
  pointerOff.add(chartId);
  subscribeCrosshairReadout(chart, chartId);
});
seriesAdded.add((chartId, _seriesId, series) => series.subscribeDataChanged(() => refreshLastValues(chartId)));
