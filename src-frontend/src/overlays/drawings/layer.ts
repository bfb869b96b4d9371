// The drawings' SVG layer: one per chart cell, over the chart and clipped to its pane so no drawing
// covers an axis. A chart's drawings are painted again in the animation frame after its view moved, its
// data changed or a drawing changed; what a gesture has in hand (a drawing being drawn or dragged, the
// measure) is painted from the gesture's state and never enters the model until it ends.
import type { IChartApi } from 'lightweight-charts';
import { quietColourOr } from '../../core/colour';
import { chartCreated, overlayRelayout, paintDrawingsSlot } from '../../core/page-hooks';
import { charts, getSeriesForChart } from '../../core/state';
import { anchorsOf, makePlot, segmentsOf, type Plot, type Pt } from './geometry';
import { drawingModel } from './model';
import { DEFAULT_COLOUR, DEFAULT_WIDTH, type Drawing, type DrawingPoint } from './types';

const SVG_NS = 'http://www.w3.org/2000/svg';

/** What a chart's gesture shows beside the model's drawings. */
export interface GestureView {
  /** A drawing being drawn, or the one being dragged as it would be dropped now. */
  preview: Drawing | null;
  selectedId: string | null;
  hoverId: string | null;
  /** The measure, from its first point to the pointer. */
  measure: { from: DrawingPoint; to: DrawingPoint } | null;
}

export const FIB_LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];

interface ChartLayer {
  svg: SVGSVGElement;
  cell: HTMLElement;
  gesture: GestureView;
}

const layers = new Map<string, ChartLayer>();
const dirty = new Set<string>();
let frame: number | null = null;
/** Drawings painted outside the model (by their own tool's layer) are left out here. */
const paintedElsewhere = new Set<string>();

export function paintElsewhere(id: string, elsewhere: boolean): void {
  if (elsewhere) paintedElsewhere.add(id);
  else paintedElsewhere.delete(id);
}

function dashOf(style: unknown): string | null {
  if (style === 1) return '6,4';
  if (style === 2) return '2,3';
  return null;
}

/** Children of a group in drawing order, reusing the elements already there. */
class Painter {
  private index = 0;
  constructor(private readonly group: Element) {}

  el(tag: string, attrs: Record<string, string | number | null>, text?: string): SVGElement {
    let el = this.group.children[this.index] as SVGElement | undefined;
    this.index += 1;
    if (!el || el.tagName !== tag) {
      const created = document.createElementNS(SVG_NS, tag);
      if (el) this.group.replaceChild(created, el);
      else this.group.appendChild(created);
      el = created;
    }
    for (const [name, value] of Object.entries(attrs)) {
      if (value === null) {
        if (el.hasAttribute(name)) el.removeAttribute(name);
      } else if (el.getAttribute(name) !== String(value)) el.setAttribute(name, String(value));
    }
    if (text !== undefined && el.textContent !== text) el.textContent = text;
    return el;
  }

  finish(): void {
    while (this.group.children.length > this.index) this.group.lastElementChild!.remove();
  }
}

export function gestureViewOf(chartId: string): GestureView {
  const layer = layers.get(chartId);
  if (layer) return layer.gesture;
  return { preview: null, selectedId: null, hoverId: null, measure: null };
}

/** The chart's plot now, or null without a chart, a reference series or a layer. */
export function plotOf(chartId: string): Plot | null {
  const chart = charts.get(chartId);
  const series = getSeriesForChart(chartId);
  const layer = layers.get(chartId);
  if (!chart || !series || !layer) return null;
  return makePlot(chart, series, layer.cell.clientWidth);
}

export function cellOf(chartId: string): HTMLElement | null {
  return layers.get(chartId)?.cell ?? null;
}

/** Paints the chart again in the next animation frame (or every chart, without an id). */
export function repaint(chartId?: string): void {
  if (chartId === undefined) for (const id of layers.keys()) dirty.add(id);
  else dirty.add(chartId);
  if (frame !== null) return;
  frame = requestAnimationFrame(() => {
    frame = null;
    const ids = [...dirty];
    dirty.clear();
    for (const id of ids) {
      try {
        paintChart(id);
      } catch (err) {
        console.error(`Drawing layout failed on ${id}:`, err);
      }
    }
  });
}

function paintChart(chartId: string): void {
  const layer = layers.get(chartId);
  if (!layer) return;
  const plot = plotOf(chartId);
  const painter = new Painter(layer.svg);
  if (!plot) {
    painter.finish();
    return;
  }
  layer.svg.style.clipPath = `inset(0px ${Math.max(0, layer.cell.clientWidth - plot.right)}px ${Math.max(0, layer.cell.clientHeight - plot.bottom)}px ${plot.originX}px)`;
  const { gesture } = layer;
  const shown: Drawing[] = [];
  for (const d of drawingModel.all()) {
    if (d.chartId !== chartId || paintedElsewhere.has(d.id)) continue;
    if (gesture.preview && gesture.preview.id === d.id) continue;
    shown.push(d);
  }
  if (gesture.preview) shown.push(gesture.preview);
  for (const d of shown) {
    const group = painter.el('g', { class: 'drawing', 'data-drawing-id': d.id, 'data-type': d.type });
    const pts = anchorsOf(plot, d);
    const inner = new Painter(group);
    if (pts) paintDrawing(inner, plot, d, pts, gesture.selectedId === d.id || gesture.preview === d);
    inner.finish();
  }
  // Handles of a selected drawing painted elsewhere (a controlling process's tool) go on top here.
  const selected = gesture.selectedId ? drawingModel.get(gesture.selectedId) : undefined;
  if (selected && selected.chartId === chartId && paintedElsewhere.has(selected.id) && !(gesture.preview?.id === selected.id)) {
    const pts = anchorsOf(plot, selected);
    const group = painter.el('g', { class: 'drawing-handles', 'data-drawing-id': selected.id });
    const inner = new Painter(group);
    if (pts) paintHandles(inner, pts, selected);
    inner.finish();
  }
  if (gesture.measure) {
    const group = painter.el('g', { class: 'drawing-measure' });
    const inner = new Painter(group);
    paintMeasure(inner, plot, gesture.measure.from, gesture.measure.to);
    inner.finish();
  }
  painter.finish();
}

function paintHandles(p: Painter, pts: Pt[], d: Drawing): void {
  const colour = quietColourOr(d.options.color, DEFAULT_COLOUR);
  for (const [i, pt] of pts.entries()) {
    p.el('circle', {
      class: 'drawing-handle',
      'data-handle': i,
      cx: pt.x,
      cy: pt.y,
      r: 5,
      fill: '#131722',
      stroke: colour,
      'stroke-width': 2,
    });
  }
}

function paintDrawing(p: Painter, plot: Plot, d: Drawing, pts: Pt[], selected: boolean): void {
  const colour = quietColourOr(d.options.color, DEFAULT_COLOUR);
  const width = typeof d.options.width === 'number' && d.options.width > 0 ? d.options.width : DEFAULT_WIDTH;
  const dash = dashOf(d.options.style);
  const line = (a: Pt, b: Pt, stroke = colour, w = width, dashArray: string | null = dash) =>
    p.el('line', { x1: a.x, y1: a.y, x2: b.x, y2: b.y, stroke, 'stroke-width': w, 'stroke-dasharray': dashArray });
  switch (d.type) {
    case 'rectangle': {
      const [a, b] = pts;
      p.el('rect', {
        x: Math.min(a.x, b.x),
        y: Math.min(a.y, b.y),
        width: Math.abs(b.x - a.x),
        height: Math.abs(b.y - a.y),
        fill: colour,
        'fill-opacity': 0.15,
        stroke: colour,
        'stroke-width': width,
        'stroke-dasharray': dash,
      });
      break;
    }
    case 'fibonacci_retracement': {
      const [a, b] = pts;
      const left = Math.min(a.x, b.x);
      const right = Math.max(a.x, b.x);
      for (const level of FIB_LEVELS) {
        const y = b.y + (a.y - b.y) * level;
        const price = d.points[1].price + (d.points[0].price - d.points[1].price) * level;
        line({ x: left, y }, { x: right, y }, colour, level === 0 || level === 1 ? width : 1, dash);
        p.el(
          'text',
          { x: left + 4, y: y - 3, fill: colour, 'font-size': 10, 'font-family': 'sans-serif' },
          `${level} (${price.toFixed(plot.decimals)})`,
        );
      }
      break;
    }
    case 'long_position':
    case 'short_position': {
      const [entry, target, stop] = pts;
      const left = Math.min(entry.x, target.x);
      const w = Math.abs(target.x - entry.x);
      const box = (y1: number, y2: number, fill: string) =>
        p.el('rect', {
          x: left,
          y: Math.min(y1, y2),
          width: w,
          height: Math.abs(y2 - y1),
          fill,
          'fill-opacity': 0.25,
          stroke: 'none',
          'stroke-width': null,
          'stroke-dasharray': null,
        });
      box(entry.y, target.y, '#26a69a');
      box(entry.y, stop.y, '#ef5350');
      line({ x: left, y: entry.y }, { x: left + w, y: entry.y }, '#b2b5be', 1, null);
      break;
    }
    case 'text': {
      const text = typeof d.options.text === 'string' && d.options.text !== '' ? d.options.text : 'Text';
      p.el('text', { x: pts[0].x, y: pts[0].y, fill: colour, 'font-size': 14, 'font-family': 'sans-serif' }, text);
      break;
    }
    default:
      for (const s of segmentsOf(plot, d.type, pts)) line(s.a, s.b);
  }
  if (selected) paintHandles(p, pts, d);
}

const DAY = 86400;

/** "3d 4h", "2h 5m", "45m", "30s": a time span in the two largest units it has. */
export function spanText(seconds: number): string {
  const s = Math.abs(Math.round(seconds));
  const parts: string[] = [];
  const units: Array<[number, string]> = [
    [DAY, 'd'],
    [3600, 'h'],
    [60, 'm'],
    [1, 's'],
  ];
  let rest = s;
  for (const [size, name] of units) {
    const n = Math.floor(rest / size);
    rest -= n * size;
    if (n > 0 || (parts.length === 0 && size === 1)) parts.push(`${n}${name}`);
    if (parts.length === 2) break;
  }
  return parts.join(' ');
}

/** Bars, time span, price change and percent between two points. */
export function measureText(plot: Plot, from: DrawingPoint, to: DrawingPoint): string {
  const bars = plot.times ? Math.round(plot.times.indexAt(to.time, 60) - plot.times.indexAt(from.time, 60)) : 0;
  const change = to.price - from.price;
  const percent = from.price !== 0 ? (change / Math.abs(from.price)) * 100 : 0;
  const sign = change > 0 ? '+' : '';
  return `${sign}${change.toFixed(plot.decimals)} (${sign}${percent.toFixed(2)}%) · ${bars} bars, ${spanText(to.time - from.time)}`;
}

function paintMeasure(p: Painter, plot: Plot, from: DrawingPoint, to: DrawingPoint): void {
  const pts = anchorsOf(plot, { points: [from, to] });
  if (!pts) return;
  const [a, b] = pts;
  const up = to.price >= from.price;
  const colour = up ? '#2962ff' : '#ef5350';
  p.el('rect', {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    width: Math.abs(b.x - a.x),
    height: Math.abs(b.y - a.y),
    fill: colour,
    'fill-opacity': 0.2,
    stroke: colour,
  });
  const label = p.el(
    'text',
    {
      class: 'drawing-measure-label',
      x: (a.x + b.x) / 2,
      y: up ? Math.min(a.y, b.y) - 8 : Math.max(a.y, b.y) + 18,
      fill: '#fff',
      'text-anchor': 'middle',
      'font-size': 12,
      'font-family': 'sans-serif',
    },
    measureText(plot, from, to),
  );
  label.setAttribute('paint-order', 'stroke');
  label.setAttribute('stroke', colour);
  label.setAttribute('stroke-width', '4');
}

function hasDrawings(chartId: string): boolean {
  const layer = layers.get(chartId);
  return layer !== undefined && layer.svg.childElementCount > 0;
}

function initLayer(chartId: string, chart: IChartApi, cell: HTMLElement): void {
  if (layers.has(chartId)) return;
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'overlay-layer drawing-layer');
  svg.setAttribute('data-chart-id', chartId);
  // Under the box layer in the cell's order, as the other drawing layers are (z-index sets the stacking).
  cell.insertBefore(svg, cell.querySelector(':scope > .box-layer'));
  layers.set(chartId, { svg, cell, gesture: { preview: null, selectedId: null, hoverId: null, measure: null } });
  const mark = () => repaint(chartId);
  chart.timeScale().subscribeVisibleLogicalRangeChange(mark);
  chart.timeScale().subscribeSizeChange(mark);
  // A price scale that scaled anew (a drag on its axis, new data) shows first as a crosshair move.
  chart.subscribeCrosshairMove(() => {
    if (hasDrawings(chartId)) mark();
  });
  cell.addEventListener('wheel', mark, { passive: true });
}

chartCreated.add(initLayer);
overlayRelayout.lineTools.add(() => repaint());
drawingModel.onChange((chartId) => repaint(chartId));

const num = (el: Element, name: string): number => Number(el.getAttribute(name) ?? 0);

/**
 * The chart's drawings as its layer shows them, painted onto a capture: each line, rectangle, circle
 * and text of the layer drawn again with the canvas, inside the pane's clip.
 */
function paintCapture(chartId: string, context: CanvasRenderingContext2D, scale: number): void {
  const layer = layers.get(chartId);
  const plot = plotOf(chartId);
  if (!layer || !plot) return;
  paintChart(chartId);
  context.save();
  context.scale(scale, scale);
  context.beginPath();
  context.rect(plot.originX, 0, plot.right - plot.originX, plot.bottom);
  context.clip();
  for (const el of layer.svg.querySelectorAll('line, rect, circle, text')) {
    const stroke = el.getAttribute('stroke');
    const fill = el.getAttribute('fill');
    const dash = el.getAttribute('stroke-dasharray');
    context.setLineDash(dash ? dash.split(',').map(Number) : []);
    context.lineWidth = num(el, 'stroke-width') || 1;
    context.strokeStyle = stroke && stroke !== 'none' ? stroke : 'transparent';
    context.beginPath();
    if (el.tagName === 'line') {
      context.moveTo(num(el, 'x1'), num(el, 'y1'));
      context.lineTo(num(el, 'x2'), num(el, 'y2'));
      if (stroke) context.stroke();
    } else if (el.tagName === 'rect' || el.tagName === 'circle') {
      if (el.tagName === 'rect') context.rect(num(el, 'x'), num(el, 'y'), num(el, 'width'), num(el, 'height'));
      else context.arc(num(el, 'cx'), num(el, 'cy'), num(el, 'r'), 0, 2 * Math.PI);
      if (fill && fill !== 'none') {
        context.globalAlpha = el.hasAttribute('fill-opacity') ? num(el, 'fill-opacity') : 1;
        context.fillStyle = fill;
        context.fill();
        context.globalAlpha = 1;
      }
      if (stroke && stroke !== 'none') context.stroke();
    } else {
      context.fillStyle = fill ?? '#ffffff';
      context.font = `${num(el, 'font-size') || 12}px sans-serif`;
      context.textAlign = el.getAttribute('text-anchor') === 'middle' ? 'center' : 'left';
      context.fillText(el.textContent ?? '', num(el, 'x'), num(el, 'y'));
    }
  }
  context.restore();
}

paintDrawingsSlot.set(paintCapture);
