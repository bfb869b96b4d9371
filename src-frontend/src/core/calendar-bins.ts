// Timeframe bars from base bars, on the calendar of a time zone: minutes and hours on the zone's clock,
// days from local midnight, weeks from Monday, months from the 1st. A bar's bin is found from its local
// time (UTC seconds plus the zone's offset at that instant); the bin's time is the instant its local
// start names (the first instant after a clock jump when that local time does not exist). Intraday bins
// never span more real time than their length, so the hour repeated when clocks go back is two bars.
// Plain TypeScript: no DOM, no chart library.
import { SeriesStore, type ColourField } from './series-store';

/** The timeframes a chart can show, finest first. */
export const TIMEFRAMES = ['1m', '3m', '5m', '15m', '30m', '1h', '2h', '4h', '1D', '1W', '1M'] as const;
export type Timeframe = (typeof TIMEFRAMES)[number];
/** The bars as they were sent. */
export const BASE = 'base';
export type ChartTimeframe = Timeframe | typeof BASE;

const DAY = 86400;

/** Nominal length in seconds (a month as 30 days), for comparing a timeframe with the base bars' spacing. */
export const TIMEFRAME_SECONDS: Record<Timeframe, number> = {
  '1m': 60,
  '3m': 180,
  '5m': 300,
  '15m': 900,
  '30m': 1800,
  '1h': 3600,
  '2h': 7200,
  '4h': 14400,
  '1D': DAY,
  '1W': 7 * DAY,
  '1M': 30 * DAY,
};

export function isTimeframe(text: unknown): text is Timeframe {
  return typeof text === 'string' && (TIMEFRAMES as readonly string[]).includes(text);
}

function intraday(tf: Timeframe): boolean {
  return TIMEFRAME_SECONDS[tf] < DAY;
}

/** A spacing in seconds as a timeframe would name it: "1m", "90s", "4h", "1D", "3.5D". */
export function spacingLabel(seconds: number): string {
  if (!(seconds > 0) || !Number.isFinite(seconds)) return 'none';
  const whole = (n: number) => Number.isInteger(n);
  if (seconds % DAY === 0 && whole(seconds / DAY)) return `${seconds / DAY}D`;
  if (seconds % 3600 === 0) return `${seconds / 3600}h`;
  if (seconds % 60 === 0) return `${seconds / 60}m`;
  if (seconds < 60) return `${seconds}s`;
  return seconds >= DAY ? `${+(seconds / DAY).toFixed(2)}D` : `${+(seconds / 60).toFixed(2)}m`;
}

/** The smallest gap between neighbouring times among the first `length`; Infinity for fewer than two. */
export function baseSpacing(time: ArrayLike<number>, length: number): number {
  let least = Infinity;
  for (let i = 1; i < length; i++) {
    const gap = time[i] - time[i - 1];
    if (gap > 0 && gap < least) least = gap;
  }
  return least;
}

// ---- time zones ---------------------------------------------------------------------------------------------

/** Seconds east of UTC at an instant (UTC seconds): local time = utc + offset. */
export type OffsetAt = (utc: number) => number;

export const UTC_OFFSET: OffsetAt = () => 0;

/**
 * The offset of an IANA zone at any instant, read from Intl once per UTC day (and a search for the
 * instant of a change on a day that has one); a zone Intl does not know is UTC.
 */
export function zoneOffset(zone: string): OffsetAt {
  if (zone === 'UTC' || zone === 'Etc/UTC') return UTC_OFFSET;
  let format: Intl.DateTimeFormat;
  try {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      era: 'short',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
  } catch {
    return UTC_OFFSET;
  }
  const raw = (utc: number): number => {
    const at = Math.floor(utc);
    const fields: Record<string, number> = {};
    let bc = false;
    for (const part of format.formatToParts(at * 1000)) {
      if (part.type === 'era') bc = part.value.startsWith('B');
      else if (part.type !== 'literal') fields[part.type] = Number(part.value);
    }
    const year = bc ? 1 - fields.year : fields.year;
    const local = Date.UTC(year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second) / 1000;
    return local - at;
  };
  interface DayOffsets {
    before: number;
    after: number;
    /** The first instant with `after` (Infinity: none that day). */
    change: number;
  }
  const days = new Map<number, DayOffsets>();
  const dayOf = (day: number): DayOffsets => {
    let entry = days.get(day);
    if (entry) return entry;
    const start = day * DAY;
    const before = raw(start);
    const after = raw(start + DAY);
    let change = Infinity;
    if (before !== after) {
      let lo = start;
      let hi = start + DAY;
      while (hi - lo > 1) {
        const mid = Math.floor((lo + hi) / 2);
        if (raw(mid) === before) lo = mid;
        else hi = mid;
      }
      change = hi;
    }
    entry = { before, after, change };
    if (days.size > 100000) days.clear();
    days.set(day, entry);
    return entry;
  };
  return (utc) => {
    const entry = dayOf(Math.floor(utc / DAY));
    return utc < entry.change ? entry.before : entry.after;
  };
}

/**
 * The earliest instant whose local time is `local` (local-as-UTC seconds); where the clock jumped over
 * it, the instant of the jump.
 */
export function instantOfLocal(local: number, offset: OffsetAt): number {
  const early = offset(local - DAY);
  const late = offset(local + DAY);
  const a = local - early;
  const b = local - late;
  const aValid = offset(a) === early;
  const bValid = offset(b) === late;
  if (aValid && bValid) return Math.min(a, b);
  if (aValid) return a;
  if (bValid) return b;
  // A gap: the first instant after it.
  let lo = Math.min(a, b);
  let hi = Math.max(a, b);
  const before = offset(lo);
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (offset(mid) === before) lo = mid;
    else hi = mid;
  }
  return hi;
}

/** The local start (local-as-UTC seconds) of the bin that holds local time `local`. */
export function localBinStart(local: number, tf: Timeframe): number {
  switch (tf) {
    case '1D':
      return Math.floor(local / DAY) * DAY;
    case '1W': {
      const day = Math.floor(local / DAY);
      // 1970-01-01 was a Thursday: Monday is three days later in the cycle.
      const weekday = (((day + 3) % 7) + 7) % 7;
      return (day - weekday) * DAY;
    }
    case '1M': {
      const date = new Date(local * 1000);
      return Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), 1) / 1000;
    }
    default: {
      const step = TIMEFRAME_SECONDS[tf];
      return Math.floor(local / step) * step;
    }
  }
}

/** The local start of the bin after the one that starts at `start`. */
export function nextLocalBinStart(start: number, tf: Timeframe): number {
  if (tf === '1M') {
    const date = new Date(start * 1000);
    return Date.UTC(date.getUTCFullYear(), date.getUTCMonth() + 1, 1) / 1000;
  }
  return start + TIMEFRAME_SECONDS[tf];
}

/** One timeframe bin: its time (the instant it starts) and the instant the next one starts. */
export interface CalendarBin {
  time: number;
  end: number;
}

/**
 * The bin of the bar at `time`. `after` is the end of the bin before it (its bars are all earlier), so
 * bins never overlap, also where a local hour repeats.
 */
export function binOf(time: number, tf: Timeframe, offset: OffsetAt, after = -Infinity): CalendarBin {
  const local = time + offset(time);
  const startLocal = localBinStart(local, tf);
  let start = Math.max(instantOfLocal(startLocal, offset), after);
  if (start > time) start = time;
  let end = instantOfLocal(nextLocalBinStart(startLocal, tf), offset);
  if (intraday(tf)) end = Math.min(end, start + TIMEFRAME_SECONDS[tf]);
  if (end <= time) end = intraday(tf) ? time - ((time - start) % TIMEFRAME_SECONDS[tf]) + TIMEFRAME_SECONDS[tf] : time + 1;
  return { time: start, end };
}

/** Where a run of sorted times splits into bins: each bin's time and the index of its first bar. */
export interface BinSplit {
  count: number;
  times: Float64Array;
  /** First bar index of each bin, and `length` after the last. */
  starts: Int32Array;
  /** The end of the last bin (where the next bar starts a new one). */
  lastEnd: number;
}

/** Splits times `from` to `to` (sorted, exclusive end) into the timeframe's bins. */
export function splitBins(
  time: ArrayLike<number>,
  from: number,
  to: number,
  tf: Timeframe,
  offset: OffsetAt,
  after = -Infinity,
): BinSplit {
  let times = new Float64Array(64);
  let starts = new Int32Array(65);
  let count = 0;
  let end = after;
  let i = from;
  const step = intraday(tf) ? TIMEFRAME_SECONDS[tf] : 0;
  while (i < to) {
    const t = time[i];
    let binTime: number;
    let binEnd: number;
    // A bin of fixed length where the zone's offset holds over all of it: plain arithmetic.
    const o = step > 0 ? offset(t) : 0;
    const start = step > 0 ? t - ((((t + o) % step) + step) % step) : NaN;
    if (step > 0 && start >= end && offset(start) === o && offset(start + step - 1) === o) {
      binTime = start;
      binEnd = start + step;
    } else {
      const bin = binOf(t, tf, offset, end);
      binTime = bin.time;
      binEnd = bin.end;
    }
    if (count === times.length) {
      const t = new Float64Array(count * 2);
      t.set(times);
      times = t;
      const s = new Int32Array(count * 2 + 1);
      s.set(starts);
      starts = s;
    }
    times[count] = binTime;
    starts[count] = i;
    count++;
    end = binEnd;
    i++;
    while (i < to && time[i] < end) i++;
  }
  starts[count] = to;
  return { count, times, starts, lastEnd: end };
}

/** The colour maps of a store, if any: bin colours are the last bar's, as in the level-of-detail bins. */
function colourEntries(store: SeriesStore): Array<[ColourField, Map<number, string>]> {
  return [...store.colours];
}

/**
 * The timeframe bars of `base` times `from` to `to` as a new store: open of the first bar, highest high,
 * lowest low, close of the last, volume summed; a value series takes the last value, or with `sum`
 * (volume bars) the sum. A bar's per-point colour of the last bar is the bin's colour.
 */
export function aggregateCalendar(
  base: SeriesStore,
  tf: Timeframe,
  offset: OffsetAt,
  sum = false,
  from = 0,
  to = base.length,
): { store: SeriesStore; lastEnd: number } {
  const split = splitBins(base.time, from, to, tf, offset);
  const n = split.count;
  const out = new SeriesStore(base.ohlc, n);
  const { starts, times } = split;
  const volume = base.volume ? (out.volume = new Float64Array(out.time.length)) : null;
  const colours = colourEntries(base);
  for (let j = 0; j < n; j++) {
    const a = starts[j];
    const b = starts[j + 1];
    out.time[j] = times[j];
    if (base.ohlc) {
      let high = -Infinity;
      let low = Infinity;
      const h = base.high!;
      const l = base.low!;
      for (let k = a; k < b; k++) {
        if (h[k] > high) high = h[k];
        if (l[k] < low) low = l[k];
      }
      out.open![j] = base.open![a];
      out.high![j] = high;
      out.low![j] = low;
    }
    if (sum) {
      let total = 0;
      for (let k = a; k < b; k++) total += base.value[k];
      out.value[j] = total;
    } else out.value[j] = base.value[b - 1];
    if (volume) {
      let total = 0;
      for (let k = a; k < b; k++) total += base.volume![k];
      volume[j] = total;
    }
    for (const [field, map] of colours) {
      const colour = map.get(b - 1);
      if (colour !== undefined) outColours(out, field).set(j, colour);
    }
  }
  out.length = n;
  return { store: out, lastEnd: split.lastEnd };
}

function outColours(store: SeriesStore, field: ColourField): Map<number, string> {
  let map = store.colours.get(field);
  if (!map) {
    map = new Map();
    store.colours.set(field, map);
  }
  return map;
}
