// Page-wide registries and globals. Maps are shared by reference; the scalar globals live on
// `pageState` and are mirrored onto the global object by `publishGlobals` (getters and setters, so
// `window.chartTimeZone` and `pageState.chartTimeZone` are always the same value).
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

type ScalarGlobal = keyof typeof pageState;

/** Puts named values on the global object, where markup attributes and other scripts find them. */
export function publish(values: Record<string, unknown>): void {
  Object.assign(globalThis, values);
}

export function publishGlobals(): void {
  publish({ charts, seriesMap, chartSeriesMap, indicatorsMetadata });
  for (const name of Object.keys(pageState) as ScalarGlobal[]) {
    Object.defineProperty(globalThis, name, {
      configurable: true,
      enumerable: true,
      get: () => pageState[name],
      set: (value) => {
        (pageState as Record<ScalarGlobal, unknown>)[name] = value;
      },
    });
  }
}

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
