// What the three series primitives share: the chart library's attach/detach contract, one pane view
// recomputed before every repaint, and wholesale replacement of the data points.
import type {
  IChartApiBase,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesApi,
  ISeriesPrimitive,
  SeriesAttachedParameter,
  SeriesType,
  Time,
} from 'lightweight-charts';
import { isObject } from '../../core/checks';
import { timeSeconds } from '../../core/series-store';
import { timeToX } from '../../core/series-window';
import { timeProblem } from '../../core/validate';

/** The chart library's drawing target, as handed to a renderer's draw calls. */
export type DrawTarget = Parameters<IPrimitivePaneRenderer['draw']>[0];

/** A pane view the primitive refreshes itself (the library only asks it for a renderer). */
export interface UpdatablePaneView extends IPrimitivePaneView {
  update(): void;
}

/** A screen point: its x plus whatever y values its pane view needs. */
export interface ScreenPoint {
  x: number;
}

/**
 * The one pane view of a primitive. The library may ask for `updateAllViews` several times per
 * repaint, so `update` only marks the screen points stale; they are recomputed once, when the
 * renderer is asked for. Until the primitive is attached the previous screen points stay.
 */
export abstract class PrimitivePaneView<
  V extends ScreenPoint,
  TSource extends SeriesPrimitive<unknown, object>,
> implements UpdatablePaneView {
  _views: V[] = [];
  private _stale = true;

  constructor(readonly source: TSource) {}

  update(): void {
    this._stale = true;
  }

  abstract renderer(): IPrimitivePaneRenderer;

  /** The screen point of one data point at pane x, or null to leave the point out. */
  protected abstract convert(point: Record<string, unknown>, x: number): V | null;

  /** Whether the drawing joins to this screen point (see toScreenPoints). */
  protected anchors(_view: V): boolean {
    return true;
  }

  protected views(): V[] {
    if (this._stale) {
      const views = toScreenPoints(
        this.source,
        (point, x) => this.convert(point, x),
        (view) => this.anchors(view),
      );
      if (views) {
        this._views = views;
        this._stale = false;
      }
    }
    return this._views;
  }
}

export abstract class SeriesPrimitive<TPoint, TOptions extends object> implements ISeriesPrimitive<Time> {
  readonly options: TOptions;
  data: TPoint[] = [];
  chart: IChartApiBase<Time> | null = null;
  series: ISeriesApi<SeriesType, Time> | null = null;
  requestUpdate: (() => void) | null = null;
  abstract readonly _paneViews: readonly [UpdatablePaneView];

  constructor(options?: TOptions | null) {
    this.options = options && typeof options === 'object' ? options : ({} as TOptions);
  }

  attached(param: SeriesAttachedParameter<Time, SeriesType>): void {
    this.chart = param.chart;
    this.series = param.series;
    this.requestUpdate = param.requestUpdate;
  }

  detached(): void {
    this.chart = null;
    this.series = null;
  }

  updateAllViews(): void {
    for (const view of this._paneViews) view.update();
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return this._paneViews;
  }

  /** True when every point has a numeric time and the times never decrease. */
  _timeSorted = false;

  /** Replaces the points wholesale; anything but an array leaves the primitive empty. */
  setData(data: unknown): void {
    this.data = Array.isArray(data) ? (data as TPoint[]) : [];
    this._timeSorted = isTimeSorted(this.data);
    for (const view of this._paneViews) view.update();
    this.onDataSet();
    if (this.chart && this.series) this.requestUpdate?.();
  }

  protected onDataSet(): void {}

  /**
   * A tick of the host series: replaces the last point when it has the tick's time and appends a later
   * one, as the host's own data takes it; an older tick is left out of the drawing.
   */
  putPoint(point: TPoint): void {
    if (!isObject(point) || timeProblem(point.time, '') !== undefined) return;
    const time = timeSeconds(point.time);
    const n = this.data.length;
    const last = n > 0 ? (this.data[n - 1] as unknown) : undefined;
    const lastTime = isObject(last) && timeProblem(last.time, '') === undefined ? timeSeconds(last.time) : undefined;
    if (n > 0 && lastTime === time) this.data[n - 1] = point;
    else if (n === 0 || (lastTime !== undefined && time > lastTime)) {
      this.data.push(point);
      if (typeof point.time !== 'number') this._timeSorted = false;
      else if (n === 0) this._timeSorted = true;
    } else return;
    for (const view of this._paneViews) view.update();
    if (this.chart && this.series) this.requestUpdate?.();
  }
}

/** The pane y of a price, or null when the price is missing or has no place on the scale. */
export function priceY(series: ISeriesApi<SeriesType, Time>, price: unknown): number | null {
  if (typeof price !== 'number' && typeof price !== 'string') return null;
  const y = series.priceToCoordinate(price as number);
  return y === null || !Number.isFinite(y) ? null : y;
}

/** Largest horizontal distance, in CSS pixels, across which the segmented drawings still join points. */
export const SEGMENT_GAP_PX = 200;

export const DEFAULT_SEGMENT_COLOR = '#2196F3';

function isTimeSorted(data: readonly unknown[]): boolean {
  let last = -Infinity;
  for (const point of data) {
    if (!isObject(point) || typeof point.time !== 'number' || !(point.time >= last)) return false;
    last = point.time;
  }
  return true;
}

/** Below this many points every point is converted; above, only the visible stretch of sorted data. */
const WINDOW_MIN_POINTS = 256;
/** How far (CSS pixels) beyond the pane's edges a point must lie to end the converted stretch. */
const WINDOW_MARGIN_PX = 50;

/** Index of the first point whose time is not below `time` (data sorted by time). */
function lowerBound(data: readonly unknown[], time: number): number {
  let lo = 0;
  let hi = data.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((data[mid] as { time: number }).time < time) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Screen points of the primitive's data, in data order. `convert` gives a point's screen point or
 * null to leave it out; `anchors` tells whether a screen point is one the drawing joins to.
 *
 * The drawings only join consecutive screen points, so for data sorted by time it is enough to
 * convert the visible stretch plus, on each side, the points up to the first anchor lying more than
 * WINDOW_MARGIN_PX beyond the pane's edge: every pair drawn from there on lies wholly off screen. The
 * result draws exactly what converting every point would.
 */
export function toScreenPoints<V extends ScreenPoint>(
  source: SeriesPrimitive<unknown, object>,
  convert: (point: Record<string, unknown>, x: number) => V | null,
  anchors: (view: V) => boolean,
): V[] | null {
  const { chart, series, data } = source;
  if (!chart || !series) return null;
  const timeScale = chart.timeScale();
  // A point the library cannot place (a time that is no time, a price of another kind) is left out: the
  // arrival checks keep such points away, and one that slipped past must not break every repaint.
  const at = (i: number): V | null => {
    const point = data[i];
    if (!isObject(point)) return null;
    const time = point.time;
    try {
      const x =
        typeof time === 'number'
          ? Number.isFinite(time)
            ? timeToX(chart, time)
            : null
          : timeProblem(time, '') === undefined
            ? timeScale.timeToCoordinate(time as Time)
            : null;
      return x === null || !Number.isFinite(x) ? null : convert(point, x);
    } catch {
      return null;
    }
  };
  const collect = (from: number, to: number, out: V[]): V[] => {
    for (let i = from; i < to; i++) {
      const view = at(i);
      if (view) out.push(view);
    }
    return out;
  };

  const range = source._timeSorted && data.length >= WINDOW_MIN_POINTS ? timeScale.getVisibleRange() : null;
  if (!range) return collect(0, data.length, []);
  const first = lowerBound(data, range.from as number);
  const end = lowerBound(data, (range.to as number) + 1e-9);
  const right = timeScale.width() + WINDOW_MARGIN_PX;

  const before: V[] = [];
  for (let i = first - 1; i >= 0; i--) {
    const view = at(i);
    if (!view) continue;
    before.push(view);
    if (anchors(view) && view.x < -WINDOW_MARGIN_PX) break;
  }
  const views = collect(first, end, before.reverse());
  for (let i = end; i < data.length; i++) {
    const view = at(i);
    if (!view) continue;
    views.push(view);
    if (anchors(view) && view.x > right) break;
  }
  return views;
}
