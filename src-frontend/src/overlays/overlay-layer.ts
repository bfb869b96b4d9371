// The element layer that boxes, position tools and line tools draw into, written once for the three.
// Each manager owns one container per chart (`_containers`), a set of charts waiting for layout
// (`_dirtyCharts`) and at most one pending animation frame (`_rafId`). Chart events only mark their
// chart dirty; the frame lays out the dirty charts' tools once, however many events arrived.
import type { IChartApi, Time } from 'lightweight-charts';
import { charts, getSeriesForChart, type PageSeries } from '../core/state';
import type { Command } from '../core/actions';
import { given, isFiniteNumber, isNonEmptyString } from '../core/checks';
import { warnAboutCommand } from '../core/report';

const SVG_NS = 'http://www.w3.org/2000/svg';

export interface OverlayRecord {
  id: string;
  chartId: string;
}

/**
 * What one layout needs to know about a chart: the chart, its reference series, where its pane starts
 * in the cell (a visible left price scale pushes it right) and the container's width, or null when the
 * manager has no container for the chart.
 */
export interface ChartView {
  chart: IChartApi;
  series: PageSeries;
  originX: number;
  width: number | null;
}

/** A time on the x axis: a pixel offset in the container, or off the visible range on one side. */
export type TimeX = number | 'before' | 'after' | null;

export interface LayerOptions {
  tag: 'div' | 'svg';
  /** Class of the container; its z-index lives in the style sheet with it. */
  className: string;
  /** The cell's first child, or appended after the cell's children. */
  place: 'first' | 'last';
}

// Cell widths, kept current by one observer so layouts never read geometry from the DOM.
const cellWidths = new Map<string, number>();
const watchedCells = new Map<Element, string>();
let cellObserver: ResizeObserver | null = null;

function watchCell(chartId: string, cell: HTMLElement): void {
  if (watchedCells.has(cell)) return;
  watchedCells.set(cell, chartId);
  cellWidths.set(chartId, cell.clientWidth);
  if (typeof ResizeObserver === 'undefined') return;
  cellObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) {
      const id = watchedCells.get(entry.target);
      if (id !== undefined) cellWidths.set(id, (entry.target as HTMLElement).clientWidth);
    }
  });
  cellObserver.observe(cell);
}

export abstract class OverlayLayer<R extends OverlayRecord> {
  readonly _containers = new Map<string, HTMLElement | SVGSVGElement>();
  readonly _dirtyCharts = new Set<string>();
  _rafId: number | null = null;
  /** Set by a call without a chart id: the next frame lays out every chart. */
  private _allCharts = false;

  constructor(private readonly layer: LayerOptions) {}

  /** The manager's tools in registry order. */
  protected abstract tools(): Iterable<R>;

  /** Lays out one tool; `view` is null when the chart or its reference series is missing. */
  protected abstract layoutTool(record: R, view: ChartView | null): void;

  /** Builds the chart's container in its cell and subscribes the chart's view changes. */
  init(chartId: string, cell: HTMLElement): void {
    if (this._containers.has(chartId)) return;
    const container = this.layer.tag === 'svg' ? document.createElementNS(SVG_NS, 'svg') : document.createElement('div');
    container.setAttribute('class', `overlay-layer ${this.layer.className}`);
    container.setAttribute('data-chart-id', chartId);
    if (this.layer.place === 'first') cell.insertBefore(container, cell.firstChild);
    else cell.appendChild(container);
    this._containers.set(chartId, container);
    watchCell(chartId, cell);

    const chart = charts.get(chartId);
    const mark = () => this.updatePositions(chartId);
    if (chart) {
      chart.timeScale().subscribeVisibleLogicalRangeChange(mark);
      chart.timeScale().subscribeSizeChange(mark);
      chart.subscribeCrosshairMove(mark);
    }
    for (const type of ['wheel', 'touchmove', 'touchstart']) {
      cell.addEventListener(type, mark, { passive: true });
    }
  }

  /**
   * Marks a chart dirty (or, without a chart id, every chart) and makes sure one animation frame is
   * pending; that frame lays out each dirty chart's tools once.
   */
  updatePositions(chartId?: string): void {
    if (chartId === undefined) this._allCharts = true;
    else this._dirtyCharts.add(chartId);
    if (this._rafId !== null) return;
    this._rafId = requestAnimationFrame(() => this.layoutFrame());
  }

  private layoutFrame(): void {
    const all = this._allCharts || this._dirtyCharts.size === 0;
    const dirty = new Set(this._dirtyCharts);
    this._dirtyCharts.clear();
    this._allCharts = false;
    this._rafId = null;
    const views = new Map<string, ChartView | null>();
    for (const record of this.tools()) {
      if (!all && !dirty.has(record.chartId)) continue;
      let view = views.get(record.chartId);
      if (view === undefined) {
        view = this.viewOf(record.chartId);
        views.set(record.chartId, view);
      }
      try {
        this.layoutTool(record, view);
      } catch (err) {
        console.error(`Overlay layout failed for "${record.id}":`, err);
      }
    }
  }

  /** The chart, its reference series and the pane's place in the container, or null. */
  viewOf(chartId: string): ChartView | null {
    const chart = charts.get(chartId);
    const series = chart ? getSeriesForChart(chartId) : null;
    if (!chart || !series) return null;
    let originX = 0;
    try {
      originX = chart.priceScale('left').width();
    } catch {
      originX = 0;
    }
    const width = this._containers.has(chartId) ? (cellWidths.get(chartId) ?? 0) : null;
    return { chart, series, originX, width };
  }

  /** Appends a tool's element to its chart's container; false when the chart has none. */
  protected attach(chartId: string, element: Element): boolean {
    const container = this._containers.get(chartId);
    if (!container) return false;
    container.appendChild(element);
    return true;
  }
}

/** The x of a time: its bar's coordinate, else the side of the visible range it lies on, else null. */
export function timeX(view: ChartView, time: number): TimeX {
  const timeScale = view.chart.timeScale();
  const x = timeScale.timeToCoordinate(time as Time);
  if (x !== null) return x + view.originX;
  const range = timeScale.getVisibleRange();
  if (!range) return null;
  if (time < (range.from as number)) return 'before';
  if (time > (range.to as number)) return 'after';
  return null;
}

/** The far-off x of a time outside the visible range, as boxes and line tools place it. */
export function farX(x: TimeX, view: ChartView, widthWithoutContainer: number): number | null {
  if (x === 'before') return -10000;
  if (x === 'after') return (view.width ?? widthWithoutContainer) + 10000;
  return x;
}

export function priceY(view: ChartView, price: unknown): number | null {
  if (!isFiniteNumber(price)) return null;
  return view.series.priceToCoordinate(price);
}

// ---- command input --------------------------------------------------------------------------

/** The tool id of a command: its own `id` field, a non-empty string or a number. */
export function toolIdOf(command: Command): string | null {
  const id = command.id;
  if (isNonEmptyString(id)) return id;
  if (isFiniteNumber(id)) return String(id);
  warnAboutCommand(`${command.action}: the command has no usable "id"; ignored`);
  return null;
}

/**
 * Checks the fields a tool's geometry needs: each `required` field a finite number, each `optional`
 * field a finite number when given. Returns the first offending field's description, or null.
 */
export function badNumberField(
  data: Record<string, unknown>,
  required: readonly string[],
  optional: readonly string[] = [],
): string | null {
  for (const field of required) {
    if (!isFiniteNumber(data[field])) return `"${field}" is missing or not a number`;
  }
  for (const field of optional) {
    if (given(data[field]) && !isFiniteNumber(data[field])) return `"${field}" is not a number`;
  }
  return null;
}

// ---- style writes that skip unchanged values ------------------------------------------------

const writtenStyles = new WeakMap<Element, Map<string, string>>();

/**
 * Writes an inline style value (null removes it) only when it differs from the last one written
 * through here, so a layout that moves nothing (a crosshair move, say) leaves the styles untouched.
 */
export function setStyle(el: HTMLElement | SVGElement, prop: string, value: string | null): void {
  let cache = writtenStyles.get(el);
  if (!cache) writtenStyles.set(el, (cache = new Map()));
  if (cache.get(prop) === (value ?? undefined)) return;
  if (value === null) {
    cache.delete(prop);
    el.style.removeProperty(prop);
  } else {
    cache.set(prop, value);
    el.style.setProperty(prop, value);
  }
}

export function setRect(el: HTMLElement, left: number, top: number, width: number, height: number): void {
  setStyle(el, 'left', `${left}px`);
  setStyle(el, 'top', `${top}px`);
  setStyle(el, 'width', `${width}px`);
  setStyle(el, 'height', `${height}px`);
}

// ---- SVG content --------------------------------------------------------------------------

/**
 * Rebuilds a group's children in drawing order, reusing the elements already there (a redraw that
 * changes nothing writes nothing). `finish` drops the children the drawing no longer has.
 */
export class SvgPainter {
  private index = 0;

  constructor(readonly group: SVGGElement) {}

  /** An element of the given tag at the cursor: the existing child when it matches, else a new one. */
  element(tag: 'line' | 'text' | 'rect'): SVGElement {
    const existing = this.group.children[this.index] as SVGElement | undefined;
    this.index += 1;
    if (existing && existing.tagName === tag) return existing;
    const created = document.createElementNS(SVG_NS, tag);
    if (existing) this.group.replaceChild(created, existing);
    else this.group.appendChild(created);
    return created;
  }

  finish(): void {
    while (this.group.children.length > this.index) this.group.lastElementChild!.remove();
  }
}

/** Sets an attribute, or removes it for null; writes nothing when the value is already there. */
export function attr(el: Element, name: string, value: string | number | null): void {
  if (value === null) {
    if (el.hasAttribute(name)) el.removeAttribute(name);
    return;
  }
  const text = String(value);
  if (el.getAttribute(name) !== text) el.setAttribute(name, text);
}

export function setText(el: Element, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}
