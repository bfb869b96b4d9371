// Ticks reach the page's store at once and the chart library once per run of the queue, that is once a
// frame. The library's `update()` costs far more than the store's: it re-indexes the series, and while
// the pointer rests over the chart it hit-tests every bar on screen again. A frame that applies many
// ticks therefore hands the library only the points they left changed: for a chart whose library holds
// every point, the ticks' own points, a later one of a bar replacing the earlier (as the library itself
// would); for a windowed chart, the bars or bins from the first one a tick changed.
//
// The queue calls `flushTicks` before it runs any command other than a tick and at the end of every run,
// so whatever reads the library (a screenshot, a removal, new data, the read-out in the next frame) finds
// every tick before it applied, in order.
import { reportCommandProblem } from './report';
import { showTicks } from './series-window';
import { storeOf } from './series-store';
import type { PageSeries } from './state';

interface PendingTicks {
  seriesId: string;
  /** The action that fed the series, for diagnostics. */
  action: string;
  /** Points for a library that holds every point, in order, at most one per time. */
  points: Array<Record<string, unknown>>;
  /** The first store index a tick changed on a windowed chart (Infinity: none). */
  from: number;
}

const pending = new Map<PageSeries, PendingTicks>();
/** The library updates the waiting ticks will take (one a bar or bin). */
let pendingUpdates = 0;
/** What one library update takes (ms): a first guess, then a running mean of what the hand-overs took. */
let updateMs = 0.05;

function pendingOf(series: PageSeries, seriesId: string, action: string): PendingTicks {
  let entry = pending.get(series);
  if (!entry) {
    entry = { seriesId, action, points: [], from: Infinity };
    pending.set(series, entry);
  }
  return entry;
}

/**
 * What handing the waiting ticks to the library is likely to take (ms): the queue counts it in its
 * frame's budget, so a frame that takes many new bars of a large chart still paints in time.
 */
export function pendingTicksMs(): number {
  return pendingUpdates * updateMs;
}

const PRICE_FIELDS = ['value', 'open', 'high', 'low', 'close'] as const;

/**
 * A point the library takes without complaint whenever it is not older than the series' last: a numeric
 * time and finite numbers where it gives prices. Only such a point waits for the end of the run; any
 * other goes to the library at once, as before, so that a refusal is said for its own command.
 */
export function deferrablePoint(point: Record<string, unknown>): boolean {
  if (typeof point.time !== 'number' || !Number.isFinite(point.time)) return false;
  for (const field of PRICE_FIELDS) {
    const value = point[field];
    if (value !== undefined && !(typeof value === 'number' && Number.isFinite(value))) return false;
  }
  return true;
}

/**
 * Queues `point` for a series whose library holds every point; a queued point of the same time is
 * replaced. The store has taken it already (never older than its last).
 */
export function deferPoint(series: PageSeries, seriesId: string, action: string, point: Record<string, unknown>): void {
  const points = pendingOf(series, seriesId, action).points;
  const last = points.length - 1;
  if (last >= 0 && points[last].time === point.time) {
    points[last] = point;
  } else {
    points.push(point);
    pendingUpdates++;
  }
}

/**
 * Notes that a tick changed store index `index` of a series on a windowed chart; `starts` says that it
 * starts a new bar or bin in the library.
 */
export function deferStoreIndex(series: PageSeries, seriesId: string, action: string, index: number, starts: boolean): void {
  const entry = pendingOf(series, seriesId, action);
  if (entry.from === Infinity || starts) pendingUpdates++;
  if (index < entry.from) entry.from = index;
}

/** Hands the library every waiting tick, series by series in the order they first ticked. */
export function flushTicks(): void {
  if (pending.size === 0) return;
  const entries = [...pending];
  const updates = pendingUpdates;
  pending.clear();
  pendingUpdates = 0;
  const start = performance.now();
  for (const [series, entry] of entries) {
    try {
      for (const point of entry.points) series.update(point as never);
      if (entry.from !== Infinity) {
        const store = storeOf(series);
        if (store && !showTicks(entry.seriesId, series, store, entry.from)) {
          // The chart holds every point again: the store's points from the first changed one.
          for (let i = entry.from; i < store.length; i++) series.update(store.point(i) as never);
        }
      }
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      // As when each tick went to the library at once: a bar older than the library's last is left out.
      if (entry.action === 'update_series_data' && message.includes('oldest data')) continue;
      console.error(`Update failed for ${entry.seriesId}:`, message);
      reportCommandProblem('ERROR', 'failed: ' + message, { action: entry.action, id: entry.seriesId });
    }
  }
  if (updates > 0) {
    // A pause of the page's own (a garbage collection) in one hand-over must not starve the next frames:
    // one measure moves the estimate at most fourfold.
    const took = (performance.now() - start) / updates;
    updateMs = 0.5 * updateMs + 0.5 * Math.min(took, 4 * updateMs);
  }
}
