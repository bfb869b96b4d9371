// The drawing model's records: what the person draws and what the controlling process draws share one
// shape, an id, a type, anchor points in store time and price, and options.

export const DRAWING_TYPES = [
  'trend_line',
  'ray',
  'extended_line',
  'horizontal_line',
  'horizontal_ray',
  'vertical_line',
  'rectangle',
  'fibonacci_retracement',
  'long_position',
  'short_position',
  'text',
] as const;

export type DrawingType = (typeof DRAWING_TYPES)[number];

export function isDrawingType(value: unknown): value is DrawingType {
  return typeof value === 'string' && (DRAWING_TYPES as readonly string[]).includes(value);
}

/** An anchor: a bar time of the series' store (UNIX seconds) and a price. */
export interface DrawingPoint {
  time: number;
  price: number;
}

export interface DrawingOptions {
  color?: string;
  width?: number;
  /** 0 solid, 1 dashed, 2 dotted. */
  style?: number;
  locked?: boolean;
  text?: string;
  [option: string]: unknown;
}

/** Who made a drawing: the person in the window, or the controlling process by a command. */
export type DrawingOrigin = 'person' | 'bot';

export interface Drawing {
  id: string;
  chartId: string;
  type: DrawingType;
  points: DrawingPoint[];
  options: DrawingOptions;
  origin: DrawingOrigin;
}

/** How many anchors a type has. */
export function anchorCount(type: DrawingType): number {
  switch (type) {
    case 'horizontal_line':
    case 'horizontal_ray':
    case 'vertical_line':
    case 'text':
      return 1;
    case 'long_position':
    case 'short_position':
      return 3;
    default:
      return 2;
  }
}

export const DEFAULT_COLOUR = '#2196F3';
export const DEFAULT_WIDTH = 2;

/** A deep copy (points and options are plain data). */
export function copyDrawing(d: Drawing): Drawing {
  return { ...d, points: d.points.map((p) => ({ ...p })), options: { ...d.options } };
}

/** Why a drawing's type and points cannot be drawn, or null. */
export function drawingProblem(type: unknown, points: unknown): string | null {
  if (!isDrawingType(type)) return `unknown drawing type ${JSON.stringify(String(type)).slice(0, 60)}`;
  if (!Array.isArray(points)) return '"points" is not an array';
  const n = anchorCount(type);
  if (points.length !== n) return `a ${type} has ${n} point${n === 1 ? '' : 's'}, not ${points.length}`;
  for (const p of points) {
    if (p === null || typeof p !== 'object') return 'a point is not an object';
    const { time, price } = p as Record<string, unknown>;
    if (typeof time !== 'number' || !Number.isFinite(time)) return 'a point\'s "time" is not a finite number';
    if (typeof price !== 'number' || !Number.isFinite(price)) return 'a point\'s "price" is not a finite number';
  }
  return null;
}
