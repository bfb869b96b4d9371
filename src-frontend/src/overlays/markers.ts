// Series markers. One list per (chart id, series id) pair, kept in the order the markers arrived;
// every change marks its key, and one animation frame hands each marked list, sorted by time, to the
// chart library's series-markers plug-in. Any number of marker commands between two frames cost one
// sort and one hand-over per series.
import type { IChartApi, ISeriesMarkersPluginApi, SeriesMarker, Time } from 'lightweight-charts';
import { type TypedActionTable } from '../core/actions';
import { isFiniteNumber, isObject } from '../core/checks';
import { chartIdOfSeries, commandSeriesId } from '../core/series-registry';
import { lwc } from '../core/lwc';
import { charts, seriesMap, type PageSeries } from '../core/state';
import { chartFramed, shownTime, windowOfChart } from '../core/series-window';
import { windowChanged } from '../core/page-hooks';
import { warnAboutCommand, warnAboutMissing } from '../core/report';

/**
 * A marker as the controlling process sends it, without its null fields; the library gets it as it is,
 * or without a text that is none.
 */
export interface Marker {
  time: number;
  position?: string;
  shape?: string;
  color?: string;
  text?: string;
  size?: number;
  id?: unknown;
  [field: string]: unknown;
}

type MarkersPlugin = ISeriesMarkersPluginApi<Time>;
type MarkerHost = PageSeries & { _markersPlugin?: MarkersPlugin };

const DEFAULT_CHART_ID = 'chart-0';

function hasNumericTime(value: Record<string, unknown>): boolean {
  return isFiniteNumber(value.time);
}

/**
 * A marker as given, without its null fields: the arrival checks read null as "not given", and the
 * library, which reads a given field as its kind (a text's length), must too. In an update, null
 * takes the field away.
 */
function withoutNulls(given: Record<string, unknown>): Record<string, unknown> {
  if (!Object.values(given).includes(null)) return given;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(given)) if (value !== null) out[key] = value;
  return out;
}

/**
 * The marker as the library draws it: a text that is not one is left out (the library measures it
 * on every repaint, and anything but text throws or draws nonsense). Markers that need nothing left
 * out are handed over as they are.
 */
function drawable(marker: Marker): Marker {
  if (marker.text === undefined || typeof marker.text === 'string') return marker;
  const { text: _text, ...rest } = marker;
  return rest as Marker;
}

/** The library's search direction "nearest point to the right" (MismatchDirection.NearestRight). */
const NEAREST_RIGHT = 1;

/**
 * The series as the library's markers plug-in sees it. On every paint after a data change the plug-in
 * calls `data()` only to read the first point and whether there is one, and the series' own `data()`
 * builds a copy of every point (tens of milliseconds a frame with 100,000 bars, and as much garbage).
 * This view answers `data()` with the first point alone; everything else is the series itself.
 *
 * The plug-in also looks each marker's bar up by index in one direction and takes the answer as
 * certain: a lookup that finds nothing there (the series' points and the time scale out of step for a
 * moment) would throw on every paint. The view answers it with the nearest point the other way.
 */
function markersView(series: PageSeries): PageSeries {
  type Direction = Parameters<PageSeries['dataByIndex']>[1];
  const view = Object.create(series) as PageSeries;
  Object.defineProperty(view, 'data', {
    value: () => {
      const first = series.dataByIndex(0, NEAREST_RIGHT as Direction);
      return first ? [first] : [];
    },
  });
  Object.defineProperty(view, 'dataByIndex', {
    value: (index: number, direction?: Direction) =>
      series.dataByIndex(index, direction) ?? (direction ? series.dataByIndex(index, -direction as Direction) : null),
  });
  return view;
}

/**
 * The markers a windowed chart's library can show: those on bars of its window, each at its bar's time,
 * or its bin's time when the window holds bins (the markers of one bin stack there).
 */
function throughWindow(chart: IChartApi, markers: Marker[]): Marker[] {
  const out: Marker[] = [];
  for (const marker of markers) {
    const time = shownTime(chart, marker.time);
    if (time !== null) out.push(time === marker.time ? marker : { ...marker, time });
  }
  return out;
}

export const MarkerManager = {
  _markers: new Map<string, Marker[]>(),
  _renderCache: null as Set<string> | null,
  _rafId: null as number | null,

  _getKey(chartId: string | undefined, seriesId: string): string {
    return `${chartId || DEFAULT_CHART_ID}_${seriesId}`;
  },

  addMarker(seriesId: string, marker: Marker, chartId?: string): void {
    const key = this._getKey(chartId, seriesId);
    let list = this._markers.get(key);
    if (!list) {
      list = [];
      this._markers.set(key, list);
    }
    list.push(marker);
    this.applyMarkers(seriesId, chartId);
  },

  addMarkersBulk(seriesId: string, markers: Marker[] | null | undefined, chartId?: string): void {
    this._markers.set(this._getKey(chartId, seriesId), markers ? markers.slice() : []);
    this.applyMarkers(seriesId, chartId);
  },

  removeMarker(seriesId: string, markerId: unknown, chartId?: string): void {
    const key = this._getKey(chartId, seriesId);
    const list = this._markers.get(key);
    if (!list) return;
    this._markers.set(
      key,
      list.filter((marker) => marker.id !== markerId),
    );
    this.applyMarkers(seriesId, chartId);
  },

  updateMarker(seriesId: string, markerId: unknown, patch: Record<string, unknown>, chartId?: string): void {
    const list = this._markers.get(this._getKey(chartId, seriesId));
    const marker = list?.find((m) => m.id === markerId);
    if (!marker) return;
    Object.assign(marker, withoutNulls(patch));
    for (const [key, value] of Object.entries(patch)) if (value === null) delete marker[key];
    this.applyMarkers(seriesId, chartId);
  },

  clearAll(): void {
    for (const key of this._markers.keys()) {
      this._markers.set(key, []);
      this._requestRender(key);
    }
    this._markers.clear();
  },

  /** Hands every marker list of a chart's series to the library again (its window changed). */
  applyChart(chartId: string): void {
    for (const key of this._markers.keys()) {
      if (key.startsWith(chartId + '_') || chartIdOfSeries(key.slice(key.indexOf('_') + 1)) === chartId) this._requestRender(key);
    }
  },

  applyMarkers(seriesId: string, chartId?: string): void {
    this._requestRender(this._getKey(chartId, seriesId));
  },

  _requestRender(key: string): void {
    if (!this._renderCache) this._renderCache = new Set();
    this._renderCache.add(key);
    if (this._rafId === null) {
      this._rafId = requestAnimationFrame(() => this._render());
    }
  },

  _render(): void {
    // Take the pending keys first, so that a failure on one series neither loses the others nor
    // leaves the frame request stuck.
    const keys = this._renderCache ? [...this._renderCache] : [];
    this._renderCache?.clear();
    this._rafId = null;
    for (const key of keys) {
      try {
        this._renderKey(key);
      } catch (err) {
        console.error(`[Markers] Failed to show markers for ${key}:`, err);
      }
    }
  },

  _renderKey(key: string): void {
    const cut = key.indexOf('_');
    const series = seriesMap.get(key.slice(cut + 1)) as MarkerHost | undefined;
    if (!series) return;
    const sorted = (this._markers.get(key) ?? []).slice().sort((a, b) => Number(a.time) - Number(b.time));
    // The markers are drawn with their series, through the window of the chart that shows it (which a
    // command naming another chart does not change).
    const chart = charts.get(chartIdOfSeries(key.slice(cut + 1)) ?? key.slice(0, cut));
    const shown = (chart && (windowOfChart(chart) || chartFramed(chart)) ? throughWindow(chart, sorted) : sorted).map(
      drawable,
    ) as unknown as SeriesMarker<Time>[];
    if (series._markersPlugin) {
      series._markersPlugin.setMarkers(shown);
    } else {
      series._markersPlugin = lwc().createSeriesMarkers(markersView(series), shown);
    }
  },
};

// Command handlers -------------------------------------------------------------------------------

export const markerActions = {
  add_marker(_chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const marker = command.data;
    if (!isObject(marker) || !hasNumericTime(marker)) {
      warnAboutCommand('add_marker refused: data must be a marker object with a numeric time');
      return;
    }
    // Kept for a series still to come (it shows them once created), and said.
    if (!seriesMap.has(seriesId)) warnAboutMissing(`no series "${seriesId}" yet; the marker is kept and shown once it exists`);
    MarkerManager.addMarker(seriesId, withoutNulls(marker) as Marker, chartId);
  },

  add_markers_bulk(_chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const data = command.data;
    if (data !== undefined && data !== null && !Array.isArray(data)) {
      warnAboutCommand('add_markers_bulk refused: data must be an array of markers');
      return;
    }
    const markers = (data ?? ([] as unknown[]))
      .filter((m): m is Record<string, unknown> => isObject(m) && hasNumericTime(m))
      .map((m) => withoutNulls(m) as Marker);
    const dropped = (data?.length ?? 0) - markers.length;
    if (dropped > 0) {
      warnAboutCommand(`add_markers_bulk: ${dropped} marker(s) without a numeric time left out`);
    }
    MarkerManager.addMarkersBulk(seriesId, markers, chartId);
  },

  remove_marker(_chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const markerId = command.marker_id;
    const known = MarkerManager._markers.get(MarkerManager._getKey(chartId, seriesId))?.some((m) => m.id === markerId);
    if (!known) {
      const message = `remove_marker: series "${seriesId}" has no marker ${JSON.stringify(markerId) ?? 'without a marker_id'}; nothing removed`;
      warnAboutMissing(message);
      return;
    }
    MarkerManager.removeMarker(seriesId, markerId, chartId);
  },

  update_marker(_chart, command, chartId) {
    const seriesId = commandSeriesId(command);
    if (seriesId === undefined) return;
    const patch = command.data;
    if (!isObject(patch) || ('time' in patch && !hasNumericTime(patch))) {
      warnAboutCommand('update_marker refused: data must be an object whose time, if given, is numeric');
      return;
    }
    const markerId = command.marker_id;
    const known = MarkerManager._markers.get(MarkerManager._getKey(chartId, seriesId))?.some((m) => m.id === markerId);
    if (!known) {
      const message = `update_marker: series "${seriesId}" has no marker ${JSON.stringify(markerId) ?? 'without a marker_id'}; ignored`;
      warnAboutMissing(message);
      return;
    }
    MarkerManager.updateMarker(seriesId, markerId, patch, chartId);
  },

  remove_all_markers() {
    MarkerManager.clearAll();
  },
} satisfies TypedActionTable;

windowChanged.add((chartId) => MarkerManager.applyChart(chartId));
