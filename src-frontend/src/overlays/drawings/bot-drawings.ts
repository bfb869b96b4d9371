// The controlling process's line tools, boxes and position tools in the drawing model: each is a
// drawing with the id it was given, painted by its own tool's layer, selected, moved, reshaped and
// removed by the person like any other unless it was made with "locked": true. A person's change goes
// back into the tool's data, so the next update from the controlling process starts from it.
import { BoxManager, type BoxRecord } from '../boxes';
import { LineToolManager, type LineToolRecord } from '../line-tools';
import { PositionToolManager, type PositionRecord } from '../position-tools';
import type { ToolEvent } from '../overlay-manager';
import { paintElsewhere } from './layer';
import { drawingModel } from './model';
import type { Drawing, DrawingOptions, DrawingPoint, DrawingType } from './types';

type Kind = 'line' | 'box' | 'position';

/** Which tool a bot drawing belongs to, by drawing id. */
const kinds = new Map<string, Kind>();
let writingBack = false;

const num = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

function optionsOf(data: Record<string, unknown>): DrawingOptions {
  const options: DrawingOptions = {};
  if (typeof data.color === 'string') options.color = data.color;
  if (typeof data.width === 'number') options.width = data.width;
  if (typeof data.border_width === 'number') options.width = data.border_width;
  if (typeof data.style === 'number') options.style = data.style;
  if (typeof data.text === 'string') options.text = data.text;
  if (data.locked === true) options.locked = true;
  return options;
}

function lineDrawing(record: LineToolRecord): Drawing | null {
  const d = record.data;
  const type: DrawingType | null =
    d.type === 'fib' ? 'fibonacci_retracement' : d.type === 'ray' ? 'ray' : d.type === 'trendline' ? 'trend_line' : null;
  if (!type) return null;
  const points = [
    { time: d.start_time, price: d.start_price },
    { time: d.end_time, price: d.end_price },
  ];
  return { id: record.id, chartId: record.chartId, type, points, options: optionsOf(d), origin: 'bot' };
}

function boxDrawing(record: BoxRecord): Drawing {
  const d = record.data as Record<string, unknown>;
  const top = num(d.top_price, num(d.start_price, 0));
  const bottom = num(d.bottom_price, num(d.end_price, 0));
  const start = num(d.start_time, 0);
  const points = [
    { time: start, price: top },
    { time: num(d.end_time, start), price: bottom },
  ];
  return { id: record.id, chartId: record.chartId, type: 'rectangle', points, options: optionsOf(d), origin: 'bot' };
}

function positionDrawing(record: PositionRecord): Drawing {
  const d = record.data as Record<string, unknown>;
  const start = num(d.start_time, 0);
  const end = num(d.end_time, start);
  const points = [
    { time: start, price: num(d.entry_price, 0) },
    { time: end, price: num(d.tp_price, 0) },
    { time: end, price: num(d.sl_price, 0) },
  ];
  // As the position layer reads it: "long" is long, anything else short.
  const type = d.type === 'long' ? 'long_position' : 'short_position';
  return { id: record.id, chartId: record.chartId, type, points, options: optionsOf(d), origin: 'bot' };
}

function follow(kind: Kind, event: ToolEvent, id: string, drawing: () => Drawing | null): void {
  if (writingBack) return;
  if (event === 'removed') {
    if (kinds.get(id) !== kind) return;
    kinds.delete(id);
    paintElsewhere(id, false);
    drawingModel.apply({ kind: 'remove', id }, 'bot');
    return;
  }
  const d = drawing();
  if (!d) {
    // A line tool of a type it cannot draw is no drawing the person can take hold of.
    if (kinds.get(id) === kind) follow(kind, 'removed', id, () => null);
    return;
  }
  kinds.set(id, kind);
  paintElsewhere(id, true);
  drawingModel.apply({ kind: 'create', drawing: d }, 'bot');
}

LineToolManager.onRecords((event, record) => follow('line', event, record.id, () => lineDrawing(record)));
BoxManager.onRecords((event, record) => follow('box', event, record.id, () => boxDrawing(record)));
PositionToolManager.onRecords((event, record) => follow('position', event, record.id, () => positionDrawing(record)));

/** The tool's data fields that hold a drawing's points and options. */
function toolPatch(kind: Kind, d: Drawing, had: Record<string, unknown>): Record<string, unknown> {
  const [p, q, r] = d.points as [DrawingPoint, DrawingPoint, DrawingPoint?];
  const patch: Record<string, unknown> = {};
  if (kind === 'line') Object.assign(patch, { start_time: p.time, start_price: p.price, end_time: q.time, end_price: q.price });
  if (kind === 'box') {
    Object.assign(patch, { start_time: p.time, top_price: Math.max(p.price, q.price), bottom_price: Math.min(p.price, q.price) });
    // A box open to the right stays open unless its end was dragged.
    if (had.end_time !== undefined || q.time !== p.time) patch.end_time = q.time;
  }
  if (kind === 'position' && r) {
    Object.assign(patch, { start_time: p.time, entry_price: p.price, tp_price: q.price, sl_price: r.price });
    if (had.end_time !== undefined || q.time !== p.time) patch.end_time = q.time;
  }
  const o = d.options;
  if (typeof o.color === 'string') patch.color = o.color;
  if (typeof o.width === 'number') patch[kind === 'box' ? 'border_width' : 'width'] = o.width;
  patch.locked = o.locked === true;
  return patch;
}

// The person's changes to a bot drawing go back into its tool.
drawingModel.onChange((_chartId, before, after, source) => {
  if (source === 'bot') return;
  const id = (after ?? before)!.id;
  const kind = kinds.get(id) ?? (after?.origin === 'bot' ? kindOfType(after.type) : undefined);
  if (!kind) return;
  const manager = kind === 'line' ? LineToolManager : kind === 'box' ? BoxManager : PositionToolManager;
  writingBack = true;
  try {
    if (!after) {
      manager.remove(id);
      kinds.delete(id);
      paintElsewhere(id, false);
      return;
    }
    const record = manager.record(id);
    if (record) manager.update(id, toolPatch(kind, after, record.data as Record<string, unknown>));
    else {
      // Brought back by an undo: the tool is made again from the drawing.
      manager.create(after.chartId, id, createData(kind, after));
      kinds.set(id, kind);
      paintElsewhere(id, true);
    }
  } finally {
    writingBack = false;
  }
});

function kindOfType(type: DrawingType): Kind | undefined {
  if (type === 'rectangle') return 'box';
  if (type === 'long_position' || type === 'short_position') return 'position';
  if (type === 'trend_line' || type === 'ray' || type === 'extended_line' || type === 'fibonacci_retracement') return 'line';
  return undefined;
}

/** A removed bot drawing's tool data, made again for an undo. */
function createData(kind: Kind, d: Drawing): Record<string, unknown> {
  const data = toolPatch(kind, d, { end_time: 0 });
  if (kind === 'line') {
    data.type = d.type === 'fibonacci_retracement' ? 'fib' : d.type === 'ray' ? 'ray' : 'trendline';
  }
  if (kind === 'position') data.type = d.type === 'short_position' ? 'short' : 'long';
  if (typeof d.options.text === 'string') data.text = d.options.text;
  return data;
}
