// Where drawings are on screen: store times and prices to pixels of the chart's cell and back, the
// bars the magnet snaps to, and each drawing type's own hit test and segments. Pure arithmetic over a
// `Plot`, read once per layout or pointer event.
import type { IChartApi, Logical } from 'lightweight-charts';
import { storeOf, type SeriesStore } from '../../core/series-store';
import { windowTimes, type LogicalTimes } from '../../core/series-window';
import { seriesPriceFormat } from '../../core/series-precision';
import type { PageSeries } from '../../core/state';
import { anchorCount, type Drawing, type DrawingPoint } from './types';

export interface Pt {
  x: number;
  y: number;
}

/** One chart's plot at one moment: its conversions and extent, in the cell's pixels. */
export interface Plot {
  chart: IChartApi;
  series: PageSeries;
  /** Where the pane starts (a visible left price scale pushes it right). */
  originX: number;
  /** The pane's extent in the cell: x from originX to right, y from 0 to bottom. */
  right: number;
  bottom: number;
  times: LogicalTimes | null;
  /** Decimals prices are rounded to. */
  decimals: number;
}

/** The logical times of a chart that holds every point: the store's indices are the library's. */
function storeTimes(store: SeriesStore): LogicalTimes | null {
  const n = store.length;
  if (n === 0) return null;
  const t = store.time;
  const firstStep = n > 1 ? t[1] - t[0] : 60;
  const lastStep = n > 1 ? t[n - 1] - t[n - 2] : 60;
  return {
    first: 0,
    last: n - 1,
    spacing: () => lastStep,
    timeAt(p) {
      if (p <= 0) return t[0] + p * firstStep;
      if (p >= n - 1) return t[n - 1] + (p - (n - 1)) * lastStep;
      const i = Math.floor(p);
      return t[i] + (p - i) * (t[i + 1] - t[i]);
    },
    indexAt(seconds) {
      if (seconds <= t[0]) return (seconds - t[0]) / firstStep;
      if (seconds >= t[n - 1]) return n - 1 + (seconds - t[n - 1]) / lastStep;
      const i = store.indexAtOrBefore(seconds);
      return i + (seconds - t[i]) / (t[i + 1] - t[i]);
    },
  };
}

export function makePlot(chart: IChartApi, series: PageSeries, cellWidth: number): Plot {
  let originX = 0;
  let rightWidth = 0;
  try {
    originX = chart.priceScale('left').width();
    rightWidth = chart.priceScale('right').width();
  } catch {
    /* no scale */
  }
  const store = storeOf(series);
  const times = windowTimes(chart) ?? (store ? storeTimes(store) : null);
  const format = seriesPriceFormat(series);
  const decimals = typeof format.precision === 'number' ? format.precision : 2;
  const pane = chart.paneSize(0);
  return { chart, series, originX, right: Math.max(originX, cellWidth - rightWidth), bottom: pane.height, times, decimals };
}

export function roundPrice(plot: Plot, price: number): number {
  const f = 10 ** Math.min(Math.max(plot.decimals, 0), 12);
  return Math.round(price * f) / f;
}

/** The x of a store time (between bars and beyond the ends as well), or null. */
export function timeToX(plot: Plot, time: number): number | null {
  if (!plot.times) return null;
  const x = plot.chart.timeScale().logicalToCoordinate(plot.times.indexAt(time, 60) as Logical);
  return x === null ? null : x + plot.originX;
}

export function priceToY(plot: Plot, price: number): number | null {
  return plot.series.priceToCoordinate(price);
}

/** The logical index under an x, rounded to a bar. */
function barIndexAt(plot: Plot, x: number): number | null {
  const logical = plot.chart.timeScale().coordinateToLogical(x - plot.originX);
  return logical === null ? null : Math.round(logical);
}

/** The store time and price at a pixel: the time of the bar under it (continued past the ends). */
export function pointAt(plot: Plot, x: number, y: number): DrawingPoint | null {
  const index = barIndexAt(plot, x);
  const price = plot.series.coordinateToPrice(y);
  if (index === null || price === null || !plot.times) return null;
  const time = Math.round(plot.times.timeAt(index, 60));
  return { time, price: roundPrice(plot, price as number) };
}

/**
 * The magnet: the point at a pixel with its price snapped to the nearest open, high, low or close of
 * the bar under it when one is within `reach` pixels.
 */
export function snappedPointAt(plot: Plot, x: number, y: number, reach = 10): DrawingPoint | null {
  const point = pointAt(plot, x, y);
  if (!point) return null;
  const store = storeOf(plot.series);
  if (!store || store.length === 0) return point;
  const i = store.indexAtOrBefore(point.time);
  if (i < 0 || store.time[i] !== point.time) return point;
  const prices = store.ohlc ? [store.open![i], store.high![i], store.low![i], store.value[i]] : [store.value[i]];
  let best: number | null = null;
  let bestDistance = reach + 0.001;
  for (const price of prices) {
    const py = priceToY(plot, price);
    if (py === null) continue;
    const distance = Math.abs(py - y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = price;
    }
  }
  return best === null ? point : { time: point.time, price: best };
}

/** Shift: the second anchor kept level with the first, or on the 45-degree line nearest the pointer. */
export function constrain(from: Pt, to: Pt): Pt {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  if (Math.abs(dy) < Math.abs(dx) / 2) return { x: to.x, y: from.y };
  if (Math.abs(dx) < Math.abs(dy) / 2) return { x: from.x, y: to.y };
  const d = (Math.abs(dx) + Math.abs(dy)) / 2;
  return { x: from.x + Math.sign(dx) * d, y: from.y + Math.sign(dy) * d };
}

/** A drawing's anchors in pixels; null while one cannot be placed. */
export function anchorsOf(plot: Plot, d: Pick<Drawing, 'points'>): Pt[] | null {
  const out: Pt[] = [];
  for (const p of d.points) {
    const x = timeToX(plot, p.time);
    const y = priceToY(plot, p.price);
    if (x === null || y === null) return null;
    out.push({ x, y });
  }
  return out;
}

export interface Segment {
  a: Pt;
  b: Pt;
}

/** The segment through a and b continued to the pane's edges: forwards, and backwards as well if both. */
function extend(plot: Plot, a: Pt, b: Pt, backwards: boolean): Segment {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  if (dx === 0 && dy === 0) return { a, b };
  const reach = (4 * (plot.right + plot.bottom + 1)) / Math.hypot(dx, dy);
  const far = { x: a.x + dx * reach, y: a.y + dy * reach };
  const near = backwards ? { x: a.x - dx * reach, y: a.y - dy * reach } : a;
  return { a: near, b: far };
}

/** The lines a drawing shows (its outline for a rectangle), in the cell's pixels. */
export function segmentsOf(plot: Plot, type: Drawing['type'], pts: Pt[]): Segment[] {
  const [p, q] = pts;
  switch (type) {
    case 'trend_line':
      return [{ a: p, b: q }];
    case 'ray':
      return [extend(plot, p, q, false)];
    case 'extended_line':
      return [extend(plot, p, q, true)];
    case 'horizontal_line':
      return [{ a: { x: plot.originX, y: p.y }, b: { x: plot.right, y: p.y } }];
    case 'horizontal_ray':
      return [{ a: p, b: { x: plot.right, y: p.y } }];
    case 'vertical_line':
      return [{ a: { x: p.x, y: 0 }, b: { x: p.x, y: plot.bottom } }];
    case 'rectangle':
    case 'fibonacci_retracement': {
      const tl = { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y) };
      const br = { x: Math.max(p.x, q.x), y: Math.max(p.y, q.y) };
      return [
        { a: tl, b: { x: br.x, y: tl.y } },
        { a: { x: br.x, y: tl.y }, b: br },
        { a: br, b: { x: tl.x, y: br.y } },
        { a: { x: tl.x, y: br.y }, b: tl },
      ];
    }
    case 'long_position':
    case 'short_position': {
      // Entry, target (its time is the end of the position), stop.
      const [entry, target, stop] = pts;
      const left = Math.min(entry.x, target.x);
      const rightX = Math.max(entry.x, target.x);
      return [entry.y, target.y, stop.y].map((y) => ({ a: { x: left, y }, b: { x: rightX, y } }));
    }
    default:
      return [];
  }
}

function distanceToSegment(pt: Pt, s: Segment): number {
  const dx = s.b.x - s.a.x;
  const dy = s.b.y - s.a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((pt.x - s.a.x) * dx + (pt.y - s.a.y) * dy) / len2));
  return Math.hypot(pt.x - (s.a.x + t * dx), pt.y - (s.a.y + t * dy));
}

/** Pixels within which a pointer touches a line or a handle. */
export const LINE_REACH = 6;
export const HANDLE_REACH = 8;

/** Whether the pointer touches the drawing: near one of its lines, inside a filled area, on its text. */
export function hitsDrawing(plot: Plot, d: Drawing, pts: Pt[], at: Pt): boolean {
  if (d.type === 'text') {
    const p = pts[0];
    const width = Math.max(20, 7.5 * String(d.options.text ?? '').length);
    return at.x >= p.x - 4 && at.x <= p.x + width + 4 && at.y >= p.y - 16 && at.y <= p.y + 6;
  }
  const filled =
    d.type === 'rectangle' || d.type === 'fibonacci_retracement' || d.type === 'long_position' || d.type === 'short_position';
  if (filled) {
    const xs = pts.map((p) => p.x);
    const ys = pts.map((p) => p.y);
    if (at.x >= Math.min(...xs) && at.x <= Math.max(...xs) && at.y >= Math.min(...ys) && at.y <= Math.max(...ys)) return true;
  }
  return segmentsOf(plot, d.type, pts).some((s) => distanceToSegment(at, s) <= LINE_REACH);
}

/** The anchor handle under the pointer, or -1. */
export function handleAt(pts: Pt[], at: Pt): number {
  let best = -1;
  let bestDistance = HANDLE_REACH;
  pts.forEach((p, i) => {
    const distance = Math.hypot(p.x - at.x, p.y - at.y);
    if (distance <= bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

/** Whether a point lies in the pane (not on an axis). */
export function inPane(plot: Plot, at: Pt): boolean {
  return at.x >= plot.originX && at.x < plot.right && at.y >= 0 && at.y < plot.bottom;
}

export { anchorCount };
