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

/** The chart library's drawing target, as handed to a renderer's draw calls. */
export type DrawTarget = Parameters<IPrimitivePaneRenderer['draw']>[0];

/** A pane view the primitive refreshes itself (the library only asks it for a renderer). */
export interface UpdatablePaneView extends IPrimitivePaneView {
  update(): void;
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

  /** Replaces the points wholesale; anything but an array leaves the primitive empty. */
  setData(data: unknown): void {
    this.data = Array.isArray(data) ? (data as TPoint[]) : [];
    this.onDataSet();
    if (this.chart && this.series) this.requestUpdate?.();
  }

  protected onDataSet(): void {}
}

export function isPoint(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The pane y of a price, or null when the price is missing or has no place on the scale. */
export function priceY(series: ISeriesApi<SeriesType, Time>, price: unknown): number | null {
  if (price === null || price === undefined) return null;
  const y = series.priceToCoordinate(price as number);
  return y === null || !Number.isFinite(y) ? null : y;
}

/** Largest horizontal distance, in CSS pixels, across which the segmented drawings still join points. */
export const SEGMENT_GAP_PX = 200;

export const DEFAULT_SEGMENT_COLOR = '#2196F3';
