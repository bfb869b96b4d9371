// Page-wide registries and state, shared by import: the maps by reference, the scalars on `pageState`.
// Nothing here is put on the global object; tools and tests read the page through the inspection
// handle main.ts sets (inspect.ts).
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts';

/** A series object of the chart library plus the fields this page hangs on it. */
export type PageSeries = ISeriesApi<SeriesType> & {
  _name?: string;
  [extra: `_${string}`]: unknown;
};

export const charts = new Map<string, IChartApi>();
export const seriesMap = new Map<string, PageSeries>();
export const chartSeriesMap = new Map<string, Set<string>>();
/** Indicator instance id to its metadata record (parameters, schema, owner, type). */
export const indicatorsMetadata = new Map<string, Record<string, unknown>>();

export const pageState = {
  chartTimeZone: 'Asia/Kolkata',
  tooltipEnabled: false,
  isReady: false,
  currentLayout: 'single',
  activeChartId: undefined as string | undefined,
};

/**
 * The chart's oldest surviving series outside the indicator bands, else its oldest: every overlay's
 * reference for price/time to pixel conversion. A band's series lies in a pane of its own below the
 * main one, where its coordinates are not the chart's.
 */
export function getSeriesForChart(chartId: string): PageSeries | null {
  const ids = chartSeriesMap.get(chartId);
  if (!ids) return null;
  let oldest: PageSeries | null = null;
  for (const id of ids) {
    const series = seriesMap.get(id);
    if (!series) continue;
    const scale = series.options().priceScaleId;
    if (!(typeof scale === 'string' && scale.startsWith('pane_'))) return series;
    oldest ??= series;
  }
  return oldest;
}
