// Pointer and keyboard on the charts as one state machine per chart: idle (or hovering a drawing),
// drawing (press-drag-release, or click-move-click once a press ended where it began), dragging an
// anchor, dragging a body, measuring. A gesture keeps what it has in hand in its own state (painted by
// the layer as a preview) and hands the finished change to the model; it never writes a drawing.
// A press the drawings take is stopped before the chart library sees it, so the chart does not pan.
import { chartCreated } from '../../core/page-hooks';
import {
  anchorsOf,
  constrain,
  handleAt,
  hitsDrawing,
  inPane,
  pointAt,
  priceToY,
  roundPrice,
  snappedPointAt,
  timeToX,
  type Plot,
  type Pt,
} from './geometry';
import { cellOf, gestureViewOf, plotOf, repaint } from './layer';
import { drawingModel } from './model';
import { setTool, toolState, type Tool } from './tool-state';
import {
  anchorCount,
  copyDrawing,
  DEFAULT_COLOUR,
  DEFAULT_WIDTH,
  type Drawing,
  type DrawingPoint,
  type DrawingType,
} from './types';

/** Pixels a press must travel before it counts as a drag rather than a click. */
const DRAG_SLOP = 4;

type State =
  | { kind: 'idle' }
  | { kind: 'drawing'; type: DrawingType; first: DrawingPoint; firstPx: Pt; pressed: boolean; moved: boolean }
  | { kind: 'anchor'; original: Drawing; index: number; startPx: Pt; moved: boolean }
  | { kind: 'body'; original: Drawing; start: DrawingPoint; startPx: Pt; moved: boolean }
  | { kind: 'measure'; from: DrawingPoint };

interface ChartGesture {
  state: State;
  chartId: string;
}

const gestures = new Map<string, ChartGesture>();
/** The one selected drawing of the page. */
let selection: { chartId: string; id: string } | null = null;
let idCounter = 0;
const idPrefix = `d-${Date.now().toString(36)}`;

function newId(): string {
  idCounter += 1;
  return `${idPrefix}-${idCounter}`;
}

export function selectedDrawing(): Drawing | undefined {
  return selection ? drawingModel.get(selection.id) : undefined;
}

export function select(chartId: string | null, id: string | null): void {
  if (selection) {
    gestureViewOf(selection.chartId).selectedId = null;
    repaint(selection.chartId);
  }
  selection = chartId !== null && id !== null ? { chartId, id } : null;
  if (selection) {
    gestureViewOf(selection.chartId).selectedId = id;
    repaint(selection.chartId);
  }
}

drawingModel.onChange((_chartId, _before, after) => {
  if (selection && !drawingModel.get(selection.id)) select(null, null);
  void after;
});

function localPoint(cell: HTMLElement, event: MouseEvent): Pt {
  const r = cell.getBoundingClientRect();
  return { x: event.clientX - r.left, y: event.clientY - r.top };
}

function pointFor(plot: Plot, at: Pt): DrawingPoint | null {
  return toolState.magnet ? snappedPointAt(plot, at.x, at.y) : pointAt(plot, at.x, at.y);
}

const LINES: ReadonlySet<DrawingType> = new Set(['trend_line', 'ray', 'extended_line']);

/** The drawing's topmost hit under the pointer: a handle of the selected one first, then any body. */
export function hitAt(chartId: string, plot: Plot, at: Pt): { drawing: Drawing; handle: number } | null {
  const selected = selectedDrawing();
  if (selected && selected.chartId === chartId) {
    const pts = anchorsOf(plot, selected);
    if (pts) {
      const handle = handleAt(pts, at);
      if (handle >= 0) return { drawing: selected, handle };
    }
  }
  const candidates = [...drawingModel.all()].filter((d) => d.chartId === chartId).reverse();
  for (const d of candidates) {
    const pts = anchorsOf(plot, d);
    if (pts && hitsDrawing(plot, d, pts, at)) return { drawing: d, handle: -1 };
  }
  return null;
}

/** The points of a drawing of `type` from its first point to the pointer. */
function pointsFromTo(type: DrawingType, first: DrawingPoint, second: DrawingPoint, plot: Plot): DrawingPoint[] {
  const n = anchorCount(type);
  if (n === 1) return [second];
  if (n === 3) {
    // A position: entry, target at the pointer, stop as far on the other side.
    let target = second.price;
    const distance = Math.abs(target - first.price) || Math.abs(first.price) * 0.01 || 1;
    if (type === 'long_position') target = first.price + distance;
    else target = first.price - distance;
    const stop = type === 'long_position' ? first.price - distance : first.price + distance;
    const end = second.time !== first.time ? second.time : first.time + 10 * (plot.times?.spacing() || 60);
    return [first, { time: end, price: roundPrice(plot, target) }, { time: end, price: roundPrice(plot, stop) }];
  }
  return [first, second];
}

/** The pointer's point while drawing or dragging an anchor: magnet, then Shift's constraint on lines. */
function secondPoint(plot: Plot, type: DrawingType, fromPx: Pt | null, at: Pt, shift: boolean): DrawingPoint | null {
  if (shift && fromPx && LINES.has(type)) {
    const c = constrain(fromPx, at);
    return pointAt(plot, c.x, c.y);
  }
  return pointFor(plot, at);
}

function newDrawing(chartId: string, type: DrawingType, points: DrawingPoint[]): Drawing {
  const options: Drawing['options'] = { color: DEFAULT_COLOUR, width: type === 'rectangle' ? 1 : DEFAULT_WIDTH };
  if (type === 'text') options.text = 'Text';
  return { id: newId(), chartId, type, points, options, origin: 'person' };
}

function setPreview(chartId: string, preview: Drawing | null): void {
  gestureViewOf(chartId).preview = preview;
  repaint(chartId);
}

function finishDrawing(g: ChartGesture, points: DrawingPoint[]): void {
  if (g.state.kind !== 'drawing') return;
  const drawing = newDrawing(g.chartId, g.state.type, points);
  g.state = { kind: 'idle' };
  setPreview(g.chartId, null);
  setTool(null);
  if (drawingModel.apply({ kind: 'create', drawing }, 'person')) select(g.chartId, drawing.id);
}

/** Abandons what the chart's gesture has in hand; true when there was something. */
function abandon(g: ChartGesture): boolean {
  const had = g.state.kind !== 'idle';
  g.state = { kind: 'idle' };
  const view = gestureViewOf(g.chartId);
  view.preview = null;
  view.measure = null;
  repaint(g.chartId);
  return had;
}

/** The drawing moved by whole bars and a price difference from where the drag began. */
function moved(plot: Plot, original: Drawing, start: DrawingPoint, now: DrawingPoint): DrawingPoint[] {
  const times = plot.times;
  const bars = times ? Math.round(times.indexAt(now.time, 60) - times.indexAt(start.time, 60)) : 0;
  const dPrice = now.price - start.price;
  return original.points.map((p) => ({
    time: times ? Math.round(times.timeAt(Math.round(times.indexAt(p.time, 60)) + bars, 60)) : p.time,
    price: roundPrice(plot, p.price + dPrice),
  }));
}

/** The points with anchor `index` at `point`; a position's target and stop share their end time. */
function withAnchor(d: Drawing, index: number, point: DrawingPoint): DrawingPoint[] {
  const points = d.points.map((p) => ({ ...p }));
  points[index] = { ...point };
  if ((d.type === 'long_position' || d.type === 'short_position') && index > 0) {
    for (const i of [1, 2]) points[i].time = point.time;
  }
  if (d.type === 'vertical_line') points[index].price = d.points[index].price;
  return points;
}

function onPress(g: ChartGesture, event: MouseEvent): void {
  if (event.button !== 0) return;
  const cell = cellOf(g.chartId);
  const plot = plotOf(g.chartId);
  if (!cell || !plot) return;
  const at = localPoint(cell, event);
  const consume = () => {
    event.preventDefault();
    event.stopPropagation();
  };
  const state = g.state;
  if (state.kind === 'drawing' && !state.pressed) {
    // The second click of click-move-click.
    consume();
    const second = secondPoint(plot, state.type, state.firstPx, at, event.shiftKey);
    if (second) finishDrawing(g, pointsFromTo(state.type, state.first, second, plot));
    return;
  }
  if (!inPane(plot, at)) return;
  const tool: Tool = toolState.active;
  if (tool === 'measure' || (tool === null && event.shiftKey && !hitAt(g.chartId, plot, at))) {
    const from = pointAt(plot, at.x, at.y);
    if (!from) return;
    consume();
    g.state = { kind: 'measure', from };
    gestureViewOf(g.chartId).measure = { from, to: from };
    repaint(g.chartId);
    return;
  }
  if (tool !== null) {
    const first = pointFor(plot, at);
    if (!first) return;
    consume();
    select(null, null);
    const firstPx = { x: timeToX(plot, first.time) ?? at.x, y: priceToY(plot, first.price) ?? at.y };
    g.state = { kind: 'drawing', type: tool, first, firstPx, pressed: true, moved: false };
    setPreview(g.chartId, { ...newDrawing(g.chartId, tool, pointsFromTo(tool, first, first, plot)), id: '' });
    return;
  }
  const hit = hitAt(g.chartId, plot, at);
  if (!hit) {
    select(null, null);
    return;
  }
  select(g.chartId, hit.drawing.id);
  // A locked drawing is selected, and a drag from it moves the chart as a drag from empty plot does.
  if (hit.drawing.options.locked === true) return;
  consume();
  const start = pointAt(plot, at.x, at.y);
  if (!start) return;
  g.state =
    hit.handle >= 0
      ? { kind: 'anchor', original: copyDrawing(hit.drawing), index: hit.handle, startPx: at, moved: false }
      : { kind: 'body', original: copyDrawing(hit.drawing), start, startPx: at, moved: false };
}

function onMove(g: ChartGesture, event: MouseEvent): void {
  const cell = cellOf(g.chartId);
  const plot = plotOf(g.chartId);
  if (!cell || !plot) return;
  const at = localPoint(cell, event);
  const state = g.state;
  switch (state.kind) {
    case 'idle': {
      const hit = inPane(plot, at) ? hitAt(g.chartId, plot, at) : null;
      const view = gestureViewOf(g.chartId);
      const id = hit ? hit.drawing.id : null;
      cell.classList.toggle('drawing-hover', hit !== null && hit.handle < 0);
      cell.classList.toggle('drawing-handle-hover', hit !== null && hit.handle >= 0);
      view.hoverId = id;
      return;
    }
    case 'drawing': {
      if (Math.hypot(at.x - state.firstPx.x, at.y - state.firstPx.y) > DRAG_SLOP) state.moved = true;
      const second = secondPoint(plot, state.type, state.firstPx, at, event.shiftKey);
      if (!second) return;
      setPreview(g.chartId, {
        ...newDrawing(g.chartId, state.type, pointsFromTo(state.type, state.first, second, plot)),
        id: '',
      });
      return;
    }
    case 'measure': {
      const to = pointAt(plot, at.x, at.y);
      if (to) gestureViewOf(g.chartId).measure = { from: state.from, to };
      repaint(g.chartId);
      return;
    }
    case 'anchor': {
      if (Math.hypot(at.x - state.startPx.x, at.y - state.startPx.y) > DRAG_SLOP) state.moved = true;
      if (!state.moved) return;
      const other =
        state.original.points.length === 2 ? anchorsOf(plot, { points: [state.original.points[1 - state.index]] }) : null;
      const point = secondPoint(plot, state.original.type, other ? other[0] : null, at, event.shiftKey);
      if (point) setPreview(g.chartId, { ...state.original, points: withAnchor(state.original, state.index, point) });
      return;
    }
    case 'body': {
      if (Math.hypot(at.x - state.startPx.x, at.y - state.startPx.y) > DRAG_SLOP) state.moved = true;
      if (!state.moved) return;
      const now = pointAt(plot, at.x, at.y);
      if (now) setPreview(g.chartId, { ...state.original, points: moved(plot, state.original, state.start, now) });
      return;
    }
  }
}

function onRelease(g: ChartGesture, event: MouseEvent): void {
  if (event.button !== 0) return;
  const state = g.state;
  switch (state.kind) {
    case 'drawing': {
      const preview = gestureViewOf(g.chartId).preview;
      if (anchorCount(state.type) === 1 || state.moved) {
        if (preview) finishDrawing(g, preview.points);
      } else state.pressed = false; // a click: the next click ends the drawing
      return;
    }
    case 'measure':
      abandon(g);
      return;
    case 'anchor':
    case 'body': {
      const preview = gestureViewOf(g.chartId).preview;
      g.state = { kind: 'idle' };
      setPreview(g.chartId, null);
      if (state.moved && preview && JSON.stringify(preview.points) !== JSON.stringify(state.original.points)) {
        drawingModel.apply({ kind: 'change', id: state.original.id, points: preview.points }, 'person');
      }
      return;
    }
    default:
  }
}

/** Whether a key press is typing into a field (shortcuts leave it alone). */
function typing(event: KeyboardEvent): boolean {
  const target = event.target as HTMLElement | null;
  if (!target) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

const ALT_TOOLS: Record<string, Tool> = {
  KeyT: 'trend_line',
  KeyH: 'horizontal_line',
  KeyV: 'vertical_line',
  KeyF: 'fibonacci_retracement',
  KeyR: 'rectangle',
  KeyM: 'measure',
};

/** Removes the selected drawing unless it is locked; true when one was removed. */
export function removeSelected(): boolean {
  const d = selectedDrawing();
  if (!d || d.options.locked === true) return false;
  return drawingModel.apply({ kind: 'remove', id: d.id }, 'person');
}

function onKey(event: KeyboardEvent): void {
  if (typing(event)) return;
  const ctrl = event.ctrlKey || event.metaKey;
  if (event.altKey && !ctrl && ALT_TOOLS[event.code] !== undefined) {
    event.preventDefault();
    const tool = ALT_TOOLS[event.code];
    for (const g of gestures.values()) abandon(g);
    setTool(toolState.active === tool ? null : tool);
    return;
  }
  if (ctrl && !event.altKey && event.code === 'KeyZ') {
    event.preventDefault();
    if (event.shiftKey) drawingModel.redo();
    else drawingModel.undo();
    return;
  }
  if (ctrl && !event.altKey && event.code === 'KeyY') {
    event.preventDefault();
    drawingModel.redo();
    return;
  }
  if (event.key === 'Escape') {
    // Abandons a drawing in progress and puts the tool down; with neither, clears the selection.
    let abandoned = false;
    for (const g of gestures.values()) abandoned = abandon(g) || abandoned;
    if (toolState.active !== null) setTool(null);
    else if (!abandoned) select(null, null);
    return;
  }
  if ((event.key === 'Delete' || event.key === 'Backspace') && !ctrl && !event.altKey) {
    if (removeSelected()) event.preventDefault();
  }
}

/** Cancels every gesture in hand (the toolbar was hidden, a tool was chosen). */
export function abandonAll(): void {
  for (const g of gestures.values()) abandon(g);
}

function hookChart(chartId: string, cell: HTMLElement): void {
  const g: ChartGesture = { chartId, state: { kind: 'idle' } };
  gestures.set(chartId, g);
  // Capture: the drawings see a press before the chart library does, and keep it from panning.
  cell.addEventListener('mousedown', (event) => onPress(g, event), true);
  cell.addEventListener('mousemove', (event) => {
    if (g.state.kind === 'idle' || (g.state.kind === 'drawing' && !g.state.pressed)) onMove(g, event);
  });
}

// While a button is down the gesture follows the pointer anywhere in the window.
window.addEventListener('mousemove', (event) => {
  for (const g of gestures.values()) {
    const s = g.state;
    if (s.kind === 'anchor' || s.kind === 'body' || s.kind === 'measure' || (s.kind === 'drawing' && s.pressed)) onMove(g, event);
  }
});
window.addEventListener('mouseup', (event) => {
  for (const g of gestures.values()) onRelease(g, event);
});
document.addEventListener('keydown', onKey);
chartCreated.add((chartId, _chart, cell) => hookChart(chartId, cell));
