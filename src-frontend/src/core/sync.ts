// Cross-chart synchronisation. While coupling is on, scrolling or zooming one chart gives every other
// shown chart the same logical range (bar indices, not times), and the crosshair on one chart is
// repeated as a vertical line at the same time on the others. Every chart is registered once when it
// is built; coupling is off until `set_sync` switches it on.
//
// Each chart keeps its own vertical scale: coupling the price ranges would need a pixel-to-price
// conversion on a price scale, which the chart library does not offer.
import type { IChartApi, LogicalRange, MouseEventParams, Time } from 'lightweight-charts';
import { type ActionTable, type Command } from './actions';
import { cellIdOf } from './chart-grid';
import { syncFrame } from './page-hooks';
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

  register(chart: IChartApi, cell?: HTMLElement | null): void {
    if (this.charts.includes(chart)) return;
    this.charts.push(chart);
    chart.timeScale().subscribeVisibleLogicalRangeChange((range) => this.mirrorRange(chart, range));
    cell?.addEventListener('pointerenter', () => {
      this.activeChart = chart;
    });
    chart.subscribeCrosshairMove((param) => this.mirrorCrosshair(chart, param));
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
    this.isSyncing = true;
    try {
      for (const [, target] of this.targetsOf(source)) target.timeScale().setVisibleLogicalRange(range);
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
          // A price of NaN places only the vertical line and its time label.
          target.setCrosshairPosition(NaN, param.time as Time, reference);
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

interface SetSyncCommand extends Command {
  data: { enabled?: unknown };
}

export const syncActions = {
  set_sync(_chart, command) {
    const { data } = command as SetSyncCommand;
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
} satisfies ActionTable;
