// The page's own copy of every series' points, in columns: growable typed arrays of times and values
// (open/high/low/close for candles, volume where it exists) and sparse per-point colours. The page fills
// it from both wire forms of `set_series_data` and from every tick; the library gets points built from
// it. Appending a bar and replacing the last bar are O(1). Plain TypeScript: no DOM, no chart library.

/** What a point gives as its value: `value`, else `close`, as sent. */
export function rawValueOf(point: Record<string, unknown>): unknown {
  return point.value !== undefined ? point.value : point.close;
}

/** A point's value as the page reads it (value, else close; a number or numeric text counts), else NaN. */
export function pointValueOf(point: Record<string, unknown>): number {
  const raw = rawValueOf(point);
  if (typeof raw === 'number') return raw;
  if (typeof raw === 'string' && raw.trim() !== '') return Number(raw);
  return NaN;
}

/** The per-point colour fields the library reads, in the row form and as columns. */
export const COLOUR_FIELDS = ['color', 'borderColor', 'wickColor', 'lineColor', 'topColor', 'bottomColor'] as const;
export type ColourField = (typeof COLOUR_FIELDS)[number];

/** The comparable seconds of a time the arrival checks passed: a number, a "YYYY-MM-DD" day or {year, month, day}. */
export function timeSeconds(time: unknown): number {
  if (typeof time === 'number') return time;
  if (typeof time === 'string') return Date.parse(time + 'T00:00:00Z') / 1000;
  const day = time as { year: number; month: number; day: number };
  return Date.UTC(day.year, day.month - 1, day.day) / 1000;
}

/** One point as the library takes it. */
export interface StorePoint {
  time: number;
  value?: number;
  open?: number;
  high?: number;
  low?: number;
  close?: number;
  [colour: string]: unknown;
}

/** The columns of the columnar wire form, after the arrival checks. */
export interface Columns {
  time: ArrayLike<number>;
  value?: ArrayLike<unknown>;
  open?: ArrayLike<number>;
  high?: ArrayLike<number>;
  low?: ArrayLike<number>;
  close?: ArrayLike<unknown>;
  volume?: ArrayLike<number>;
  [colour: string]: unknown;
}

const FIRST_CAPACITY = 16;

function grown(array: Float64Array, capacity: number, length: number): Float64Array {
  const next = new Float64Array(capacity);
  next.set(array.subarray(0, length));
  return next;
}

export type PutResult = 'appended' | 'replaced' | 'older';

export class SeriesStore {
  readonly ohlc: boolean;
  length = 0;
  time: Float64Array;
  /** The value of a line, area or histogram point; the close of a candle. */
  value: Float64Array;
  open: Float64Array | null;
  high: Float64Array | null;
  low: Float64Array | null;
  volume: Float64Array | null = null;
  /** Per-point colours, by field and index: only the points that carry one. */
  readonly colours = new Map<ColourField, Map<number, string>>();

  constructor(ohlc: boolean, capacity = FIRST_CAPACITY) {
    this.ohlc = ohlc;
    const size = Math.max(capacity, FIRST_CAPACITY);
    this.time = new Float64Array(size);
    this.value = new Float64Array(size);
    this.open = ohlc ? new Float64Array(size) : null;
    this.high = ohlc ? new Float64Array(size) : null;
    this.low = ohlc ? new Float64Array(size) : null;
  }

  /** The points of the row form that have a value (value, else close); the others are left out. */
  static fromRows(data: readonly unknown[], ohlc: boolean): SeriesStore {
    const store = new SeriesStore(ohlc, data.length);
    for (const item of data) {
      if (item === null || typeof item !== 'object') continue;
      const point = item as Record<string, unknown>;
      const value = pointValueOf(point);
      if (!Number.isFinite(value)) continue;
      store.pushRow(timeSeconds(point.time), value, point);
    }
    return store;
  }

  /** The columnar form, read straight into the columns (no point object per bar). */
  static fromColumns(columns: Columns, ohlc: boolean): SeriesStore {
    const adopted = SeriesStore.adopt(columns, ohlc);
    if (adopted) return adopted;
    const n = columns.time.length;
    const store = new SeriesStore(ohlc, n);
    const times = columns.time;
    const volumes = columns.volume;
    const volume = volumes ? (store.volume = new Float64Array(store.time.length)) : null;
    const colours: Array<[ColourField, ArrayLike<unknown>]> = [];
    for (const field of COLOUR_FIELDS) {
      const column = columns[field];
      if (Array.isArray(column)) colours.push([field, column]);
    }
    const keep = (from: number, to: number) => {
      for (const [field, column] of colours) {
        const colour = column[from];
        if (typeof colour === 'string') store.colourMap(field).set(to, colour);
      }
    };
    if (ohlc) {
      // A candle is drawn from its four prices, which the arrival checks found finite.
      const { open, high, low, close } = columns as Required<Pick<Columns, 'open' | 'high' | 'low'>> & {
        close: ArrayLike<number>;
      };
      for (let i = 0; i < n; i++) {
        store.time[i] = times[i];
        store.open![i] = open[i];
        store.high![i] = high[i];
        store.low![i] = low[i];
        store.value[i] = close[i];
      }
      if (volume) for (let i = 0; i < n; i++) volume[i] = volumes![i];
      if (colours.length > 0) for (let i = 0; i < n; i++) keep(i, i);
      store.length = n;
      return store;
    }
    // A line point without a value is left out, as in rows.
    const values = (columns.value ?? columns.close) as ArrayLike<unknown> | undefined;
    let kept = 0;
    for (let i = 0; i < n; i++) {
      const raw = values?.[i];
      const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
      if (!Number.isFinite(value)) continue;
      store.time[kept] = times[i];
      store.value[kept] = value;
      if (volume) volume[kept] = volumes![i];
      if (colours.length > 0) keep(i, kept);
      kept++;
    }
    store.length = kept;
    return store;
  }

  /**
   * Typed columns (bulk data from the host, checked on arrival) taken as the store's own, without a
   * copy, when they need nothing left out: no colours, and for a line every value there. Undefined
   * otherwise. The first point appended grows them into arrays of the store's own.
   */
  private static adopt(columns: Columns, ohlc: boolean): SeriesStore | undefined {
    const typed = (column: unknown): column is Float64Array => column instanceof Float64Array;
    const { time, open, high, low, close, volume } = columns;
    const value = ohlc ? close : (columns.value ?? close);
    if (!typed(time) || time.length === 0 || !typed(value) || (volume !== undefined && !typed(volume))) return undefined;
    if (ohlc && !(typed(open) && typed(high) && typed(low))) return undefined;
    if (COLOUR_FIELDS.some((field) => columns[field] !== undefined && columns[field] !== null)) return undefined;
    if (!ohlc && !value.every(Number.isFinite)) return undefined;
    const store = new SeriesStore(ohlc, 0);
    store.time = time;
    store.value = value;
    if (ohlc) {
      store.open = open as Float64Array;
      store.high = high as Float64Array;
      store.low = low as Float64Array;
    }
    store.volume = volume ?? null;
    store.length = time.length;
    return store;
  }

  private colourMap(field: ColourField): Map<number, string> {
    let map = this.colours.get(field);
    if (!map) {
      map = new Map();
      this.colours.set(field, map);
    }
    return map;
  }

  /**
   * Puts the points of `older` (all earlier than this store's first, the caller checked) in front.
   * O(points added) while the room kept in front of the columns lasts: a column that must grow copies
   * its points once and keeps room for twice as many as were added (the next answers to a history
   * question, which come in like sizes). Per-point colours move with their points.
   */
  prepend(older: SeriesStore): void {
    const n = older.length;
    if (n === 0) return;
    const length = this.length;
    const front = (column: Float64Array | null, from: Float64Array | null): Float64Array => {
      let out: Float64Array;
      if (column && column.byteOffset / Float64Array.BYTES_PER_ELEMENT >= n) {
        out = new Float64Array(column.buffer, column.byteOffset - n * Float64Array.BYTES_PER_ELEMENT, column.length + n);
      } else {
        const room = 2 * n;
        const size = column ? column.length : this.time.length;
        const buffer = new Float64Array(room + n + size);
        if (column) buffer.set(column.subarray(0, length), room + n);
        out = buffer.subarray(room);
      }
      if (from) out.set(from.subarray(0, n));
      else out.fill(0, 0, n);
      return out;
    };
    const volume = this.volume || older.volume ? front(this.volume, older.volume) : null;
    this.time = front(this.time, older.time);
    this.value = front(this.value, older.value);
    if (this.ohlc) {
      this.open = front(this.open, older.open);
      this.high = front(this.high, older.high);
      this.low = front(this.low, older.low);
    }
    this.volume = volume;
    if (this.colours.size > 0 || older.colours.size > 0) {
      const fields = new Set([...this.colours.keys(), ...older.colours.keys()]);
      for (const field of fields) {
        const moved = new Map<number, string>(older.colours.get(field) ?? []);
        for (const [i, colour] of this.colours.get(field) ?? []) moved.set(i + n, colour);
        this.colours.set(field, moved);
      }
    }
    this.length = length + n;
  }

  /** Takes the first `count` points off (their room stays in front, for a later `prepend`). */
  dropFirst(count: number): void {
    const n = Math.min(count, this.length);
    if (n <= 0) return;
    const cut = (column: Float64Array): Float64Array => column.subarray(n);
    this.time = cut(this.time);
    this.value = cut(this.value);
    if (this.open) this.open = cut(this.open);
    if (this.high) this.high = cut(this.high);
    if (this.low) this.low = cut(this.low);
    if (this.volume) this.volume = cut(this.volume);
    for (const [field, map] of this.colours) {
      const moved = new Map<number, string>();
      for (const [i, colour] of map) if (i >= n) moved.set(i - n, colour);
      this.colours.set(field, moved);
    }
    this.length -= n;
  }

  private ensureRoom(): void {
    if (this.length < this.time.length) return;
    const capacity = this.time.length * 2;
    this.time = grown(this.time, capacity, this.length);
    this.value = grown(this.value, capacity, this.length);
    if (this.open) this.open = grown(this.open, capacity, this.length);
    if (this.high) this.high = grown(this.high, capacity, this.length);
    if (this.low) this.low = grown(this.low, capacity, this.length);
    if (this.volume) this.volume = grown(this.volume, capacity, this.length);
  }

  private write(i: number, time: number, value: number, point: Record<string, unknown>): void {
    this.time[i] = time;
    this.value[i] = value;
    if (this.ohlc) {
      this.open![i] = Number(point.open);
      this.high![i] = Number(point.high);
      this.low![i] = Number(point.low);
    }
    if (typeof point.volume === 'number') (this.volume ??= new Float64Array(this.time.length))[i] = point.volume;
    for (const field of COLOUR_FIELDS) {
      const colour = point[field];
      if (typeof colour === 'string') this.colourMap(field).set(i, colour);
      else if (this.colours.size > 0) this.colours.get(field)?.delete(i);
    }
  }

  private pushRow(time: number, value: number, point: Record<string, unknown>): void {
    this.ensureRoom();
    this.write(this.length, time, value, point);
    this.length++;
  }

  /**
   * A tick: replaces the last point when `time` is its time, appends one when it is later; a point older
   * than the last is not taken ("older"). `value` is the point's value (value, else close).
   */
  put(time: number, value: number, point: Record<string, unknown>): PutResult {
    const last = this.length - 1;
    if (last >= 0 && time < this.time[last]) return 'older';
    if (last >= 0 && time === this.time[last]) {
      this.write(last, time, value, point);
      return 'replaced';
    }
    this.pushRow(time, value, point);
    return 'appended';
  }

  lastTime(): number | undefined {
    return this.length > 0 ? this.time[this.length - 1] : undefined;
  }

  /** The index of the last point at or before `time` (-1 when every point is later). */
  indexAtOrBefore(time: number): number {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.time[mid] <= time) lo = mid + 1;
      else hi = mid;
    }
    return lo - 1;
  }

  /** Point `i` as the library takes it. */
  point(i: number): StorePoint {
    const point: StorePoint = this.ohlc
      ? { time: this.time[i], open: this.open![i], high: this.high![i], low: this.low![i], close: this.value[i] }
      : { time: this.time[i], value: this.value[i] };
    for (const [field, map] of this.colours) {
      const colour = map.get(i);
      if (colour !== undefined) point[field] = colour;
    }
    return point;
  }

  /** Points `from` (inclusive) to `to` (exclusive) as the library takes them. */
  points(from = 0, to = this.length): StorePoint[] {
    const out = new Array<StorePoint>(Math.max(0, to - from));
    for (let i = from; i < to; i++) out[i - from] = this.point(i);
    return out;
  }
}

// ---- bins -----------------------------------------------------------------------------------------------

/**
 * The start times of the bins of `k` bars over the store's points `from` to `to` (exclusive). Bins are
 * aligned on multiples of `k` from the store's first point, so a bin keeps its bars while the range moves
 * and history grows; the last bin may be partly filled.
 */
export function binEdges(store: SeriesStore, from: number, to: number, k: number): Float64Array {
  const first = Math.floor(Math.max(0, from) / k) * k;
  const end = Math.min(to, store.length);
  const count = Math.max(0, Math.ceil((end - first) / k));
  const edges = new Float64Array(count);
  for (let j = 0; j < count; j++) edges[j] = store.time[first + j * k];
  return edges;
}

/** One bin: a point as the library takes it, plus the span of bars it holds. */
export interface Bin extends StorePoint {
  /** Time of the bin's last bar. */
  lastTime: number;
  /** How many bars of the store it holds. */
  bars: number;
  volume?: number;
}

/**
 * The store's points aggregated into the bins that start at `edges` (the chart's one bin grid; a bin
 * runs to the next edge, the last one to the end): open of the first, highest high, lowest low, close
 * of the last, volume summed; a value series takes the last value, or with `sum` (volume bars) the sum of
 * its values. The last bin ends before `until`. An explicit per-point colour of the
 * bin's last bar is the bin's colour; otherwise the library colours the bin by its own direction. Bins
 * with no bar of this store are left out.
 */
export function aggregate(store: SeriesStore, edges: ArrayLike<number>, until = Infinity, sum = false): Bin[] {
  const bins: Bin[] = [];
  if (edges.length === 0) return bins;
  let i = store.indexAtOrBefore(edges[0] - 1) + 1;
  for (let j = 0; j < edges.length; j++) {
    const end = j + 1 < edges.length ? edges[j + 1] : until;
    if (i < store.length && store.time[i] < edges[j]) i = store.indexAtOrBefore(edges[j] - 1) + 1;
    const start = i;
    while (i < store.length && store.time[i] < end) i++;
    if (i === start) continue;
    const last = i - 1;
    const bin: Bin = store.ohlc
      ? {
          time: edges[j],
          open: store.open![start],
          high: -Infinity,
          low: Infinity,
          close: store.value[last],
          lastTime: store.time[last],
          bars: i - start,
        }
      : { time: edges[j], value: store.value[last], lastTime: store.time[last], bars: i - start };
    if (store.ohlc) {
      for (let b = start; b < i; b++) {
        if (store.high![b] > bin.high!) bin.high = store.high![b];
        if (store.low![b] < bin.low!) bin.low = store.low![b];
      }
    }
    if (sum) {
      let total = 0;
      for (let b = start; b < i; b++) total += store.value[b];
      bin.value = total;
    }
    if (store.volume) {
      let sum = 0;
      for (let b = start; b < i; b++) sum += store.volume[b];
      bin.volume = sum;
    }
    for (const [field, map] of store.colours) {
      const colour = map.get(last);
      if (colour !== undefined) bin[field] = colour;
    }
    bins.push(bin);
  }
  return bins;
}

// ---- the view: window and level ----------------------------------------------------------------------------

/** Most bars (or bins) the library is asked to draw per pixel column. */
export const BARS_PER_PIXEL = 2;
/** A finer level is taken again only when it needs no more than this share of the drawable bars. */
export const FINER_SHARE = 0.7;
/** Bars (bins) kept on each side of the visible ones: at least this many, or as many as are visible. */
export const MIN_MARGIN = 500;

/**
 * The level (bars per bin: 1, 2, 4, ...) for `span` visible bars on a chart `width` pixels wide. A
 * coarser level is taken as soon as the span holds more than two bars (bins) per pixel column; a finer
 * one only when it would need at most `FINER_SHARE` of that, so a span near a boundary does not flip
 * the level back and forth.
 */
export function chooseLevel(span: number, width: number, current = 1): number {
  const most = Math.max(1, width) * BARS_PER_PIXEL;
  let k = Math.max(1, current);
  while (span / k > most) k *= 2;
  while (k > 1 && span / (k / 2) <= most * FINER_SHARE) k /= 2;
  return k;
}

export interface Window {
  /** First store index handed to the library (inclusive). */
  from: number;
  /** Last store index handed to the library (exclusive). */
  to: number;
  level: number;
  /** The window reaches the store's last point, and follows it as bars are appended. */
  toEnd: boolean;
}

/**
 * The store indices to hand the library for visible indices `first` to `last` (inclusive) of `total`:
 * the visible bars with a margin each side of as many bars as are visible (at least `MIN_MARGIN` bins),
 * bounds aligned on the level's bins. `current` is kept while the visible range stays clear of its
 * edges by a quarter of the margin and the level does not change, so scrolling re-windows rarely.
 */
export function chooseWindow(total: number, first: number, last: number, width: number, current?: Window): Window {
  const span = Math.max(1, last - first + 1);
  const level = chooseLevel(span, width, current?.level);
  const margin = Math.max(span, MIN_MARGIN * level);
  if (current && current.level === level) {
    const to = current.toEnd ? total : Math.min(current.to, total);
    const guard = margin / 4;
    const clearLeft = current.from === 0 || first - current.from >= guard;
    const clearRight = to >= total || to - 1 - last >= guard;
    if (clearLeft && clearRight && to - current.from <= span + 4 * margin) {
      return { from: current.from, to, level, toEnd: to >= total };
    }
  }
  const from = Math.max(0, Math.floor((first - margin) / level) * level);
  const to = Math.min(total, last + 1 + margin);
  return { from, to, level, toEnd: to >= total };
}

// ---- which store belongs to which series ---------------------------------------------------------------

const stores = new WeakMap<object, SeriesStore>();

/** The store of a library series (kept as long as the series object lives). */
export function storeOf(series: object): SeriesStore | undefined {
  return stores.get(series);
}

export function setStore(series: object, store: SeriesStore): void {
  stores.set(series, store);
}
