// Cross-chart synchronisation. While coupling is on, scrolling or zooming one chart shows every other
// shown chart the same span of time, mapped onto each target's own bars (charts with the same bars get
// the same logical range), and the crosshair on one chart is repeated as a vertical line at the same
// time on the others. Every chart is registered once when it
// is built; coupling is off until `set_sync` switches it on.
//
// Each chart keeps its own vertical scale: coupling the price ranges would need a pixel-to-price
// conversion on a price scale, which the chart library does not offer.
import type {
  IChartApi,
  ISeriesApi,
  LogicalRange,
  MismatchDirection,
  MouseEventParams,
  SeriesType,
  Time,
} from 'lightweight-charts';
import { type TypedActionTable } from './actions';
import { cellIdOf } from './chart-ids';
import { forgetFit } from './fit';
import { oncePerFrame } from './frame';
import { syncFrame, windowChanged } from './page-hooks';
import { showLogicalRange, shownTime, windowApplying, windowOfChart, windowTimes, type LogicalTimes } from './series-window';
import { charts, getSeriesForChart } from './state';

function chartIdOf(chart: IChartApi): string | undefined {
  for (const [id, candidate] of charts) if (candidate === chart) return id;
  return undefined;
}

/**
 * Clears a chart's crosshair. The chart library (5.0.0) takes the crosshair's labels away on a
 * programmatic clear but keeps drawing its lines until its next full update, so a chart that was showing
 * a crosshair is given an empty options update to repaint it.
 */
function clearCrosshair(chart: IChartApi, repaint: boolean): void {
  chart.clearCrosshairPosition();
  if (repaint) chart.applyOptions({});
}

// The library's MismatchDirection values (the standalone build's enum is not imported as a module).
const NEAREST_LEFT = -1 as MismatchDirection;
const NEAREST_RIGHT = 1 as MismatchDirection;
/** Far beyond any bar index: asks for a series' first or last bar. */
const FAR = 1e12;
/** Logical ranges closer than this (in bars) are the same range. */
const SAME_RANGE = 1e-6;

/** A chart time in seconds: timestamps as they are, dates ("2024-01-31" or business days) at 00:00 UTC. */
export function timeSeconds(time: unknown): number | null {
  if (typeof time === 'number') return Number.isFinite(time) ? time : null;
  if (typeof time === 'string') {
    const ms = Date.parse(time);
    return Number.isNaN(ms) ? null : ms / 1000;
  }
  if (typeof time === 'object' && time !== null) {
    const { year, month, day } = time as { year?: unknown; month?: unknown; day?: unknown };
    if (typeof year === 'number' && typeof month === 'number' && typeof day === 'number')
      return Date.UTC(year, month - 1, day) / 1000;
  }
  return null;
}

/**
 * The bars of one chart as its time axis indexes them, read through the chart's oldest series (the
 * reference every overlay uses): index to time and time to index, both fractional, continued beyond
 * the first and last bar with the spacing of the two bars at that end.
 */
class BarTimes implements LogicalTimes {
  readonly first: number;
  readonly last: number;
  private readonly firstTime: number;
  private readonly lastTime: number;
  private readonly firstStep: number;
  private readonly lastStep: number;

  private constructor(
    private readonly chart: IChartApi,
    private readonly series: ISeriesApi<SeriesType>,
    first: [number, number],
    last: [number, number],
  ) {
    [this.first, this.firstTime] = first;
    [this.last, this.lastTime] = last;
    this.firstStep = this.stepAt(this.first, 1);
    this.lastStep = this.stepAt(this.last, -1);
  }

  /** The chart's bars, or null when its reference series has no dated bar. */
  static of(chart: IChartApi, series: ISeriesApi<SeriesType> | undefined | null): BarTimes | null {
    if (!series) return null;
    const edge = (index: number, direction: MismatchDirection): [number, number] | null => {
      const bar = series.dataByIndex(index, direction);
      const seconds = bar ? timeSeconds(bar.time) : null;
      if (!bar || seconds === null) return null;
      const at = chart.timeScale().timeToIndex(bar.time, false);
      return at === null ? null : [at, seconds];
    };
    const first = edge(-FAR, NEAREST_RIGHT);
    const last = edge(FAR, NEAREST_LEFT);
    return first && last ? new BarTimes(chart, series, first, last) : null;
  }

  /** The time of the bar at or before an index inside the bars. */
  private timeOf(index: number): number {
    const bar = this.series.dataByIndex(index, NEAREST_LEFT);
    return (bar && timeSeconds(bar.time)) ?? this.firstTime;
  }

  /** The spacing of the bar at `index` and its neighbour inward; 0 for a single bar. */
  private stepAt(index: number, inward: number): number {
    if (this.first === this.last) return 0;
    return Math.abs(this.timeOf(index + inward) - this.timeOf(index));
  }

  private step(fallback: number): [number, number] {
    return [this.firstStep || this.lastStep || fallback, this.lastStep || this.firstStep || fallback];
  }

  /** The typical spacing of the bars at the far end; 0 for a single bar. */
  spacing(): number {
    return this.lastStep || this.firstStep;
  }

  timeAt(index: number, fallbackStep: number): number {
    const [before, after] = this.step(fallbackStep);
    if (index <= this.first) return this.firstTime - (this.first - index) * before;
    if (index >= this.last) return this.lastTime + (index - this.last) * after;
    const left = Math.floor(index);
    const t0 = this.timeOf(left);
    return t0 + (index - left) * (this.timeOf(left + 1) - t0);
  }

  indexAt(seconds: number, fallbackStep: number): number {
    const [before, after] = this.step(fallbackStep);
    if (seconds <= this.firstTime) return before > 0 ? this.first - (this.firstTime - seconds) / before : this.first;
    if (seconds >= this.lastTime) return after > 0 ? this.last + (seconds - this.lastTime) / after : this.last;
    // The first bar at or after the time, and the one before it.
    const right = this.chart.timeScale().timeToIndex(seconds as Time, true) ?? this.last;
    const t1 = this.timeOf(right);
    if (t1 <= seconds || right <= this.first) return right;
    const t0 = this.timeOf(right - 1);
    return t1 > t0 ? right - 1 + (seconds - t0) / (t1 - t0) : right;
  }
}

/**
 * The logical range of `target` that shows the time span `source` shows in `range`. A span that
 * misses the target's bars altogether keeps its width and is moved to the target's nearest end, so the
 * target never goes blank. Null when either chart has no dated bars (the range is then used as it is).
 */
export function mapRangeByTime(
  source: LogicalTimes | null,
  target: LogicalTimes | null,
  range: LogicalRange,
): LogicalRange | null {
  if (!source || !target) return null;
  const fallback = source.spacing() || target.spacing() || 1;
  let from = target.indexAt(source.timeAt(range.from, target.spacing() || 1), fallback);
  let to = target.indexAt(source.timeAt(range.to, target.spacing() || 1), fallback);
  if (!(to > from)) to = from + Math.max(range.to - range.from, 1);
  const width = to - from;
  if (to < target.first) [from, to] = [target.first, target.first + width];
  else if (from > target.last) [from, to] = [target.last - width, target.last];
  return { from, to } as LogicalRange;
}

/** The bars of a registered chart, read through its reference series (its store, on a windowed chart). */
function barTimesOf(chart: IChartApi): LogicalTimes | null {
  const windowed = windowTimes(chart);
  if (windowed) return windowed;
  const id = chartIdOf(chart);
  return id === undefined ? null : BarTimes.of(chart, getSeriesForChart(id) as ISeriesApi<SeriesType> | undefined);
}

function sameRange(a: LogicalRange, b: LogicalRange): boolean {
  return Math.abs(a.from - b.from) < SAME_RANGE && Math.abs(a.to - b.to) < SAME_RANGE;
}

/** A chart takes part as a target only while its cell exists and is displayed. */
function isShown(chartId: string): boolean {
  const cell = document.getElementById(cellIdOf(chartId));
  return cell !== null && getComputedStyle(cell).display !== 'none';
}

export const SyncManager = {
  enabled: false,
  /** True while the manager itself moves other charts; their notifications are not mirrored back. */
  isSyncing: false,
  charts: [] as IChartApi[],
  /** The chart whose cell the pointer entered last. */
  activeChart: null as IChartApi | null,
  /** The pending animation-frame request of the frame step. */
  _rafId: null as number | null,
  /** Targets showing a mirrored crosshair. */
  mirroredOn: new Set<IChartApi>(),
  /**
   * The range last given to each target. The library may report a target's change after the manager
   * has let go of it; that echo is not mirrored back (a range moved to a target's end would otherwise
   * pull the source along).
   */
  givenRanges: new WeakMap<IChartApi, LogicalRange>(),

  register(chart: IChartApi, cell?: HTMLElement | null): void {
    if (this.charts.includes(chart)) return;
    this.charts.push(chart);
    // A live feed moves the crosshair's data with every tick: the others follow its last change of each
    // frame. Ranges are mirrored as they change: a range change deferred to the next frame can be stale
    // by then (another chart's mirror, a layout change or a fit moved this chart meanwhile) and would be
    // pushed back onto the others. Changes the manager makes itself are recognised when they happen.
    const mirrorCrosshair = oncePerFrame((param: MouseEventParams<Time>) => this.mirrorCrosshair(chart, param));
    chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
      if (this.enabled && !this.isSyncing && !windowApplying(chart)) this.mirrorRange(chart, range);
    });
    cell?.addEventListener('pointerenter', () => {
      this.activeChart = chart;
    });
    chart.subscribeCrosshairMove((param) => {
      if (this.enabled && !this.isSyncing) mirrorCrosshair(param);
    });
  },

  /** Requests the frame step for the next animation frame, unless one is pending already. */
  triggerRedraw(): void {
    if (this._rafId !== null) return;
    this._rafId = requestAnimationFrame(() => {
      this._rafId = null;
      syncFrame.call();
    });
  },

  cancelRedraw(): void {
    if (this._rafId === null) return;
    cancelAnimationFrame(this._rafId);
    this._rafId = null;
  },

  /** The other registered charts that are shown, with their ids. */
  targetsOf(source: IChartApi): Array<[string, IChartApi]> {
    const targets: Array<[string, IChartApi]> = [];
    for (const chart of this.charts) {
      if (chart === source) continue;
      const id = chartIdOf(chart);
      if (id !== undefined && isShown(id)) targets.push([id, chart]);
    }
    return targets;
  },

  mirrorRange(source: IChartApi, range: LogicalRange | null): void {
    if (!this.enabled || this.isSyncing || !range) return;
    const given = this.givenRanges.get(source);
    if (given) {
      this.givenRanges.delete(source);
      if (sameRange(given, range)) return;
    }
    this.isSyncing = true;
    try {
      const from = barTimesOf(source);
      for (const [, target] of this.targetsOf(source)) {
        const mapped = mapRangeByTime(from, barTimesOf(target), range) ?? range;
        // A windowed target moves its window to the range when it lies beyond it (the library would
        // clamp a range past its data).
        if (showLogicalRange(target, mapped)) {
          const shown = target.timeScale().getVisibleLogicalRange();
          if (shown) this.givenRanges.set(target, shown);
          continue;
        }
        this.givenRanges.set(target, mapped);
        forgetFit(target);
        target.timeScale().setVisibleLogicalRange(mapped);
      }
    } finally {
      this.isSyncing = false;
    }
    this.triggerRedraw();
  },

  mirrorCrosshair(source: IChartApi, param: MouseEventParams<Time>): void {
    if (!this.enabled || this.isSyncing) return;
    this.isSyncing = true;
    try {
      const off = param.time === undefined || !param.point || param.point.x < 0;
      for (const [id, target] of this.targetsOf(source)) {
        if (off) {
          clearCrosshair(target, this.mirroredOn.delete(target));
          continue;
        }
        const reference = getSeriesForChart(id);
        if (!reference) continue;
        try {
          // A price of NaN places only the vertical line and its time label. A windowed target shows
          // the time on its own bin.
          const seconds = windowOfChart(target) ? timeSeconds(param.time) : null;
          const shown = seconds === null ? null : shownTime(target, seconds);
          target.setCrosshairPosition(NaN, (shown ?? param.time) as Time, reference);
          this.mirroredOn.add(target);
        } catch {
          // The library cannot place a crosshair on a series without data; that target stays as it is.
        }
      }
    } finally {
      this.isSyncing = false;
    }
    this.triggerRedraw();
  },
};

// A windowed chart that took another window reports its settled range here (its range changes while
// the window was rewritten were not mirrored).
windowChanged.add((chartId) => {
  const chart = charts.get(chartId);
  if (!chart || !SyncManager.enabled || SyncManager.isSyncing || !SyncManager.charts.includes(chart)) return;
  SyncManager.mirrorRange(chart, chart.timeScale().getVisibleLogicalRange());
});

export const syncActions = {
  set_sync(_chart, command) {
    const { data } = command;
    if (typeof data !== 'object' || data === null) throw new Error('set_sync: data must be an object');
    SyncManager.enabled = Boolean(data.enabled);
    if (SyncManager.enabled) {
      for (const [id, chart] of charts) SyncManager.register(chart, document.getElementById(cellIdOf(id)));
      return;
    }
    SyncManager.cancelRedraw();
    SyncManager.mirroredOn.clear();
    for (const chart of charts.values()) clearCrosshair(chart, true);
  },
} satisfies TypedActionTable;
