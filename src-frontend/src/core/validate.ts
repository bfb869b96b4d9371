// Arrival checks of a command against the catalogue's field descriptions, and the series data checks. Each
// action's field checks are compiled once into a closure; a check answers the problem as text, or
// undefined when the command fits.
import {
  ACTION_NAMES,
  ACTION_CHECKS,
  FIELD_TYPE,
  type ActionName,
  type ActionChecks,
  type FieldCheck,
} from './protocol.generated';
import type { Command } from './actions';
import { isObject } from './checks';
import { resolveSeries } from './series-registry';
import { COLOUR_FIELDS, pointValueOf, rawValueOf, timeSeconds } from './series-store';

type Checker = (value: Record<string, unknown>) => string | undefined;

function typeBit(value: unknown): number {
  switch (typeof value) {
    case 'string':
      return FIELD_TYPE.string;
    case 'number':
      return FIELD_TYPE.number;
    case 'boolean':
      return FIELD_TYPE.boolean;
    case 'object':
      return value === null ? FIELD_TYPE.null : Array.isArray(value) ? FIELD_TYPE.array : FIELD_TYPE.object;
    default:
      return 0;
  }
}

const ARTICLE: Record<number, string> = {
  [FIELD_TYPE.string]: 'a string',
  [FIELD_TYPE.number]: 'a number',
  [FIELD_TYPE.boolean]: 'a boolean',
  [FIELD_TYPE.object]: 'an object',
  [FIELD_TYPE.array]: 'an array',
  [FIELD_TYPE.null]: 'null',
};

function typeText(mask: number): string {
  const names: string[] = [];
  for (const [bit, name] of Object.entries(ARTICLE)) if (mask & Number(bit)) names.push(name);
  return names.join(' or ');
}

/** A field's name for messages: "top_price" in "data" for a field of an object field. */
function fieldName(name: string, parent: string | undefined): string {
  return parent === undefined ? `"${name}"` : `"${name}" in "${parent}"`;
}

function compileFields(fields: readonly FieldCheck[], parent: string | undefined): Checker {
  const checks: Checker[] = fields.map((field) => {
    const { name, types, required } = field;
    const label = fieldName(name, parent);
    const inner = field.fields ? compileFields(field.fields, parent === undefined ? name : `${parent}.${name}`) : undefined;
    return (value) => {
      const given = value[name];
      if (given === undefined || given === null) {
        return required ? `no ${label} (required)` : undefined;
      }
      const bit = typeBit(given);
      if (types !== 0 && (types & bit) === 0) {
        return `${parent === undefined ? name : label} must be ${typeText(types)}, not ${ARTICLE[bit] ?? typeof given}`;
      }
      return inner && bit === FIELD_TYPE.object ? inner(given as Record<string, unknown>) : undefined;
    };
  });
  return (value) => {
    for (const check of checks) {
      const problem = check(value);
      if (problem !== undefined) return problem;
    }
    return undefined;
  };
}

const CHECKERS = new Map<string, Checker>(
  ACTION_NAMES.map((name) => [name, compileFields(ACTION_CHECKS[name].fields, undefined)]),
);

export function actionChecks(action: string): ActionChecks | undefined {
  return Object.hasOwn(ACTION_CHECKS, action) ? ACTION_CHECKS[action as ActionName] : undefined;
}

/** The first field of `command` that does not fit its action's catalogue entry, as text. */
export function checkFields(action: string, command: Record<string, unknown>): string | undefined {
  return CHECKERS.get(action)?.(command);
}

// ---- series data ------------------------------------------------------------------------------------

/** Above this a numeric time is not in seconds (10^11 s is in the year 5138). */
const MAX_SECONDS = 1e11;
const DAY = /^\d{4}-\d{2}-\d{2}$/;

function shown(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 60 ? text.slice(0, 60) + '...' : text;
}

/** What is wrong with one time value, or undefined; `at` names the point ("at index 3"). */
export function timeProblem(time: unknown, at: string): string | undefined {
  if (typeof time === 'number') {
    if (!Number.isFinite(time)) return `time ${at} is not a finite number`;
    if (Math.abs(time) >= MAX_SECONDS) {
      const unit = Math.abs(time) >= 1e17 ? 'nanoseconds' : Math.abs(time) >= 1e14 ? 'microseconds' : 'milliseconds';
      const divisor = unit === 'nanoseconds' ? 1e9 : unit === 'microseconds' ? 1e6 : 1e3;
      return `time ${at} (${time}) looks like ${unit}; send UNIX seconds (${Math.floor(time / divisor)})`;
    }
    return undefined;
  }
  if (typeof time === 'string') {
    if (DAY.test(time)) return undefined;
    const ms = Date.parse(time);
    const hint = Number.isFinite(ms) ? ` (${Math.floor(ms / 1000)})` : '';
    return `time ${at} is the text ${shown(time)}; send UNIX seconds as a number${hint} or a "YYYY-MM-DD" day`;
  }
  if (isObject(time)) {
    const day: { year?: unknown; month?: unknown; day?: unknown } = time;
    if (typeof day.year === 'number' && typeof day.month === 'number' && typeof day.day === 'number') return undefined;
  }
  if (time === undefined) return `point ${at} has no time; every point needs "time" in UNIX seconds`;
  return `time ${at} is ${shown(time)}; send UNIX seconds as a number`;
}

/** A comparable key of a time that passed `timeProblem`. */
const timeKey = timeSeconds;

/** A point's value the way the page reads it: a number or numeric text counts. */
function hasValue(point: Record<string, unknown>): boolean {
  return Number.isFinite(pointValueOf(point));
}

const OHLC = ['open', 'high', 'low', 'close'] as const;

function priceProblem(point: Record<string, unknown>, at: string, candles: boolean): string | undefined {
  if (!candles) {
    // JSON carries 1e309 as Infinity: a value that is a number must be finite.
    const raw = rawValueOf(point);
    if (typeof raw === 'number' && !Number.isFinite(raw)) {
      return `"${point.value !== undefined ? 'value' : 'close'}" ${at} is ${raw}; send finite numbers`;
    }
    return undefined;
  }
  for (const field of OHLC) {
    const price = point[field];
    if (typeof price !== 'number' || !Number.isFinite(price)) {
      return `"${field}" ${at} is ${price === undefined ? 'missing' : shown(price)}; a candle needs finite numbers for open, high, low and close`;
    }
  }
  return undefined;
}

/** Whether a point has a time in seconds and finite prices (a value, or a candle's four): one that passes for sure. */
function plainPoint(point: Record<string, unknown>, candles: boolean): boolean {
  const time = point.time;
  if (typeof time !== 'number' || !(Math.abs(time) < MAX_SECONDS)) return false;
  if (!candles) return true;
  const { open, high, low, close } = point;
  return (
    typeof open === 'number' &&
    Number.isFinite(open) &&
    typeof high === 'number' &&
    Number.isFinite(high) &&
    typeof low === 'number' &&
    Number.isFinite(low) &&
    typeof close === 'number' &&
    Number.isFinite(close)
  );
}

/**
 * Strictly increasing times, one point after another: `next` takes a point's comparable time and its
 * index and answers the fault when it is not later than the one before.
 */
function timeOrder(): (key: number, index: number, time: unknown) => string | undefined {
  let lastKey = -Infinity;
  let lastIndex = -1;
  let lastTime: unknown;
  return (key, index, time) => {
    if (key <= lastKey) {
      return (
        `time at index ${index} (${shown(time)}) is not later than at index ${lastIndex} (${shown(lastTime)}); ` +
        'sort the points by time and drop duplicates'
      );
    }
    lastKey = key;
    lastIndex = index;
    lastTime = time;
    return undefined;
  };
}

/**
 * The first fault in the points of `set_series_data` that the chart library would choke on. Only the
 * points the page hands to the library count (those with a value or close); the others are left out.
 * The columnar form (an object of arrays) is checked column by column.
 */
export function seriesPointsProblem(data: unknown, candles: boolean): string | undefined {
  if (isObject(data)) return columnsProblem(data, candles ? CANDLE_COLUMNS : VALUE_COLUMNS);
  if (!Array.isArray(data)) return undefined;
  const order = timeOrder();
  for (let i = 0; i < data.length; i++) {
    const record = data[i] as unknown;
    if (!isObject(record)) continue;
    const raw = rawValueOf(record);
    if (!candles && typeof raw === 'number' && !Number.isFinite(raw)) return priceProblem(record, `at index ${i}`, false);
    if (!hasValue(record)) continue;
    // The common point (a time in seconds, finite prices) is passed without building any text.
    if (!plainPoint(record, candles)) {
      const at = `at index ${i}`;
      const problem = timeProblem(record.time, at) ?? priceProblem(record, at, candles);
      if (problem !== undefined) return problem;
    }
    const problem = order(timeKey(record.time), i, record.time);
    if (problem !== undefined) return problem;
  }
  return undefined;
}

/** The fault of the one point of `update_series_data`. */
export function seriesPointProblem(point: unknown, candles: boolean): string | undefined {
  if (!isObject(point)) return undefined;
  return timeProblem(point.time, 'of the point') ?? priceProblem(point, 'of the point', candles);
}

function volumeRowsProblem(data: unknown[]): string | undefined {
  const order = timeOrder();
  for (let i = 0; i < data.length; i++) {
    const point = data[i] as Record<string, unknown> | null;
    if (point === null || typeof point !== 'object') return `point at index ${i} is ${shown(point)}, not an object`;
    const problem = timeProblem(point.time, `at index ${i}`) ?? order(timeKey(point.time), i, point.time);
    if (problem !== undefined) return problem;
    const volume = point.volume;
    if (typeof volume === 'number' && !Number.isFinite(volume)) return `"volume" at index ${i} is ${volume}; send finite numbers`;
  }
  return undefined;
}

/** The fault of the points of `set_volume_data`, in either form. */
export function volumePointsProblem(data: unknown): string | undefined {
  if (isObject(data)) return columnsProblem(data, VOLUME_COLUMNS);
  if (!Array.isArray(data)) return undefined;
  return volumeRowsProblem(data);
}

// ---- the columnar form --------------------------------------------------------------------------------

/** Which value columns a columnar `data` needs: all of `all`, or one of `any`. */
interface ColumnRule {
  all: readonly string[];
  any: readonly string[];
  /** Columns whose null entries mean "no value here" (the point is left out). */
  nullable: readonly string[];
  numbers: readonly string[];
  colours: readonly string[];
}

const VALUE_COLUMNS: ColumnRule = {
  all: [],
  any: ['value', 'close'],
  nullable: ['value', 'close'],
  numbers: ['value', 'open', 'high', 'low', 'close', 'volume'],
  colours: COLOUR_FIELDS,
};
const CANDLE_COLUMNS: ColumnRule = { ...VALUE_COLUMNS, all: OHLC, any: [], nullable: [] };
const VOLUME_COLUMNS: ColumnRule = { all: ['value'], any: [], nullable: [], numbers: ['value'], colours: ['color'] };

const NOT_A_LIST = 'data must be an array, not an object';
const NOT_A_LIST_OR_NULL = 'data must be an array or null, not an object';

function columnsProblem(data: Record<string, unknown>, columns: ColumnRule): string | undefined {
  const time = data.time;
  // An object without a "time" array is no columnar data (a single point sent where a list belongs).
  if (!Array.isArray(time)) return columns === VOLUME_COLUMNS ? NOT_A_LIST : NOT_A_LIST_OR_NULL;
  const n = time.length;
  for (const name of columns.all) {
    if (data[name] === undefined || data[name] === null) {
      return `columnar data has no "${name}" column; it needs ${columns.all.map((c) => `"${c}"`).join(', ')}`;
    }
  }
  if (columns.any.length > 0 && !columns.any.some((name) => data[name] !== undefined && data[name] !== null)) {
    return `columnar data has no "${columns.any[0]}" column (or "${columns.any[1]}")`;
  }
  for (const name of [...columns.numbers, ...columns.colours]) {
    const column = data[name];
    if (column === undefined || column === null) continue;
    if (!Array.isArray(column)) return `"${name}" in "data" must be an array`;
    if (column.length !== n) {
      return `"${name}" has ${column.length} entries but "time" has ${n}; every column needs one entry per time`;
    }
  }
  const order = timeOrder();
  for (let i = 0; i < n; i++) {
    const t = time[i] as unknown;
    if (typeof t !== 'number' || !(Math.abs(t) < MAX_SECONDS)) {
      const problem = timeProblem(t, `at index ${i}`) ?? `time at index ${i} is ${shown(t)}; send UNIX seconds as a number`;
      return problem;
    }
    const problem = order(t, i, t);
    if (problem !== undefined) return problem;
  }
  for (const name of columns.numbers) {
    const column = data[name] as unknown[] | undefined | null;
    if (!column) continue;
    const nullable = columns.nullable.includes(name);
    for (let i = 0; i < n; i++) {
      const entry = column[i];
      if (typeof entry === 'number' && Number.isFinite(entry)) continue;
      if (entry === null && nullable) continue;
      return `"${name}" at index ${i} is ${typeof entry === 'number' ? entry : shown(entry)}; send finite numbers${nullable ? ' (null for no value)' : ''}`;
    }
  }
  for (const name of columns.colours) {
    const column = data[name] as unknown[] | undefined | null;
    if (!column) continue;
    for (let i = 0; i < n; i++) {
      const entry = column[i];
      if (entry !== null && typeof entry !== 'string')
        return `"${name}" at index ${i} is ${shown(entry)}; send a colour text or null`;
    }
  }
  return undefined;
}

// ---- the whole command ------------------------------------------------------------------------------

/**
 * Why a command for a known action and an existing chart (or a chart-less action) must not run, or
 * undefined when it may. Runs before the handler, so nothing of a refused command is applied.
 */
export function checkCommand(rules: ActionChecks, action: string, command: Command): string | undefined {
  // Columnar data is checked by the series data checks alone, which name the column and the index.
  const columnar = rules.data !== undefined && rules.data !== 'point' && isObject(command.data);
  const fieldProblem = columnar ? checkFields(action, { ...command, data: [] }) : checkFields(action, command);
  if (fieldProblem !== undefined) return fieldProblem;
  if (!rules.seriesId) return undefined;
  const { seriesId, series } = resolveSeries(command);
  if (seriesId === undefined) return 'command has no series id (id, seriesId or series_id)';
  if (rules.series === undefined && rules.data === undefined) return undefined;
  if (rules.series === 'existing' && !series) {
    return `no series "${seriesId}" exists; create it first (create_line_series, create_candlestick_series, ...)`;
  }
  const candles = series !== undefined && series.seriesType() === 'Candlestick';
  switch (rules.data) {
    case 'points':
      return seriesPointsProblem(command.data, candles);
    case 'point':
      return seriesPointProblem(command.data, candles);
    case 'volume':
      return volumePointsProblem(command.data);
    default:
      return undefined;
  }
}
