// The series registry: ids chosen by the controlling process mapped to the chart library's series
// objects (one id space for all charts), and which chart holds which series, in creation order.
import type { IChartApi } from 'lightweight-charts';
import type { Command } from './actions';
import { getSeriesId } from './actions';
import { charts, chartSeriesMap, indicatorsMetadata, seriesMap, type PageSeries } from './state';
import { warnAboutCommand } from './report';
import { seriesAdded } from './page-hooks';

const VOLUME_PREFIX = 'volume-';
// The colours of volume bars by their candle's direction, from the catalogue.
export { VOLUME_DOWN, VOLUME_UP } from './protocol.generated';

/** The library series that carries the volume bars under series `seriesId`. */
export function volumeSeriesId(seriesId: string): string {
  return VOLUME_PREFIX + seriesId;
}

/** The series whose volume bars a series id carries, or undefined for any other id. */
export function volumeOwnerId(seriesId: string): string | undefined {
  return seriesId.startsWith(VOLUME_PREFIX) ? seriesId.slice(VOLUME_PREFIX.length) : undefined;
}

interface ResolvedSeries {
  command: object;
  seriesId: string | undefined;
  series: PageSeries | undefined;
}

let resolved: ResolvedSeries | undefined;

/**
 * A command's series id and its series, worked out once per command: the arrival check and the handler
 * of one command share the answer. Registering or removing any series forgets it.
 */
export function resolveSeries(command: Command): ResolvedSeries {
  if (resolved === undefined || resolved.command !== command) {
    const seriesId = getSeriesId(command);
    resolved = { command, seriesId, series: seriesId === undefined ? undefined : seriesMap.get(seriesId) };
  }
  return resolved;
}

/** Ids of series removed and not made again, so that data still sent to one is named as that (bounded). */
const removedIds = new Set<string>();
const REMOVED_KEPT = 1000;

/** Whether the series `seriesId` was removed (and not made again since). */
export function wasRemoved(seriesId: string): boolean {
  return removedIds.has(seriesId);
}

export function registerSeries(chartId: string, seriesId: string, series: PageSeries): void {
  resolved = undefined;
  removedIds.delete(seriesId);
  seriesMap.set(seriesId, series);
  let ids = chartSeriesMap.get(chartId);
  if (!ids) {
    ids = new Set();
    chartSeriesMap.set(chartId, ids);
  }
  ids.add(seriesId);
  seriesAdded.call(chartId, seriesId, series);
}

/**
 * Takes a series off the chart that shows it and out of the registry; returns the chart id whose set
 * held it (undefined for an unknown id). `chart` is the chart a command named: the library refuses to
 * take a series off a chart that does not show it, and that error leaves the registry as it was.
 * Without `chart` the series comes off the chart that holds it. The legend is the caller's to update.
 */
export function removeSeries(seriesId: string, chart?: IChartApi): string | undefined {
  resolved = undefined;
  const holder = chartIdOfSeries(seriesId);
  const series = seriesMap.get(seriesId);
  if (series) (chart ?? (holder === undefined ? undefined : charts.get(holder)))?.removeSeries(series);
  if (series) {
    removedIds.delete(seriesId);
    removedIds.add(seriesId);
    if (removedIds.size > REMOVED_KEPT) removedIds.delete(removedIds.values().next().value as string);
  }
  seriesMap.delete(seriesId);
  for (const ids of chartSeriesMap.values()) ids.delete(seriesId);
  return holder;
}

/** The first chart, in registry order, whose set holds the series id. */
export function chartIdOfSeries(seriesId: string): string | undefined {
  for (const [chartId, ids] of chartSeriesMap) {
    if (ids.has(seriesId)) return chartId;
  }
  return undefined;
}

/**
 * The series id of a series-addressed command. A command with none of the id fields is refused with a
 * warning, so no series is ever registered under an absent id.
 */
export function commandSeriesId(command: Command): string | undefined {
  const id = getSeriesId(command);
  if (id === undefined) {
    console.warn(`${command.action}: command has no series id (id, seriesId or series_id); ignored`);
    warnAboutCommand('no series id (id, seriesId or series_id); ignored');
  }
  return id;
}

/** The first of the values that counts as given: present and not empty, zero, false or null. */
export function firstGiven(...values: unknown[]): unknown {
  for (const value of values) if (value) return value;
  return undefined;
}

/** The command's `extra` object when it is given. */
export function extraOf(command: Command): Record<string, unknown> | undefined {
  const extra = command.extra;
  return extra && typeof extra === 'object' ? (extra as Record<string, unknown>) : undefined;
}

/** Text for the legend: a given value as a string, else null. */
export function textOrNull(value: unknown): string | null {
  return value ? String(value) : null;
}

export type IndicatorSeriesType = 'line' | 'candle' | 'histogram';

/** Stores (or replaces) the metadata record of the indicator a new series belongs to. */
export function storeIndicatorMetadata(
  indicatorId: string,
  seriesId: string,
  chartId: string,
  command: Command,
  type: IndicatorSeriesType,
): void {
  const extra = extraOf(command);
  indicatorsMetadata.set(indicatorId, {
    sid: seriesId,
    chartId,
    params: firstGiven(extra?.indicatorParams, command.indicatorParams) ?? {},
    metadata: firstGiven(extra?.indicatorMetadata, command.indicatorMetadata) ?? {},
    ownerId: firstGiven(extra?.owner_id, command.owner_id),
    indType: firstGiven(extra?.ind_type, command.ind_type),
    type,
  });
}
