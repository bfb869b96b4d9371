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
import { cameAsRows, columnsAsRows } from './bulk-columns';
import { resolveSeries, wasRemoved } from './series-registry';
import { COLOUR_FIELDS, pointValueOf, rawValueOf, timeSeconds } from './series-store';
import { isColour } from './colour';

/** Collects the warnings of a command's checks: fields ignored (left out of the command) and why. */
export type Warn = (message: string) => void;
type Checker = (value: Record<string, unknown>, warn: Warn) => string | undefined;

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

/** A number as the command gave it, as far as JSON can tell: 1e309 arrives as Infinity. */
function numberText(value: number): string {
  return Number.isFinite(value) ? String(value) : Number.isNaN(value) ? 'NaN' : 'too large (beyond 1.8e308)';
}

/** What is wrong with a number for a field with an optional range, or undefined. */
function numberProblem(label: string, value: number, min: number | undefined, max: number | undefined): string | undefined {
  if (!Number.isFinite(value)) return `${label} must be a finite number, not ${numberText(value)}`;
  if ((min !== undefined && value < min) || (max !== undefined && value > max)) {
    const range =
      min !== undefined && max !== undefined ? `from ${min} to ${max}` : min !== undefined ? `at least ${min}` : `at most ${max}`;
    return `${label} must be ${range}, not ${value}`;
  }
  return undefined;
}

function enumText(values: readonly (string | number)[]): string {
  return values.map((v) => JSON.stringify(v)).join(', ');
}

/** Whether a colour field holds a value that is given and is not a colour; says so when it does. */
function badColour(value: unknown, what: string, warn: Warn): boolean {
  if (value === '' || isColour(value)) return false;
  warn(`${what}: ${JSON.stringify(String(value)).slice(0, 80)} is not a colour; ignored`);
  return true;
}

// ---- library option objects ----------------------------------------------------------------------

/** Deeper option objects than this are refused: the library merges options recursively. */
export const MAX_OPTION_DEPTH = 16;

/** Names the library reads from the prototype chain or that reach it: never taken from a command. */
const UNSAFE_KEYS: ReadonlySet<string> = new Set(['__proto__', 'constructor', 'prototype']);

interface OptionRule {
  /** Text only: no range. */
  text?: true;
  /** A function in the library: never from a command. */
  code?: true;
  min?: number;
  max?: number;
  integer?: boolean;
  values?: readonly (string | number)[];
}

/**
 * Options the library fails on (throwing when it applies or draws them) unless they are in range, by
 * their key anywhere in an options object; `priceFormat.type` by its parent too.
 */
const OPTION_RULES: Readonly<Record<string, OptionRule>> = {
  precision: { min: 0, max: 16, integer: true },
  minMove: { min: 1e-12 },
  lineStyle: { values: [0, 1, 2, 3, 4] },
  lineType: { values: [0, 1, 2] },
  lineWidth: { min: 0, max: 100 },
  fontSize: { min: 1, max: 1000 },
  mode: { values: [0, 1, 2, 3] },
  barSpacing: { min: 0.001, max: 10000 },
  priceScaleId: { text: true },
  autoscaleInfoProvider: { code: true },
  priceFormatter: { code: true },
  percentageFormatter: { code: true },
  timeFormatter: { code: true },
  tickMarkFormatter: { code: true },
  formatter: { code: true },
  title: { text: true },
  minBarSpacing: { min: 0.001, max: 10000 },
};
const PRICE_FORMAT_TYPES = ['price', 'volume', 'percent'] as const;

function optionRuleProblem(label: string, value: unknown, rule: OptionRule): string | undefined {
  if (rule.code) return `${label} cannot be given in a command (the library takes a function there)`;
  if (rule.text) return typeof value === 'string' ? undefined : `${label} must be a string, not ${shown(value)}`;
  if (rule.values) {
    return rule.values.includes(value as string | number)
      ? undefined
      : `${label} must be one of ${enumText(rule.values)}, not ${shown(value)}`;
  }
  if (typeof value !== 'number') return `${label} must be a number, not ${shown(value)}`;
  const problem = numberProblem(label, value, rule.min, rule.max);
  if (problem !== undefined) return problem;
  return rule.integer && !Number.isInteger(value) ? `${label} must be a whole number, not ${value}` : undefined;
}

/**
 * Checks an object of library options in place: colours (keys ending in "color") that are not colours
 * and unsafe keys are left out with a warning; non-finite numbers, values out of the library's ranges
 * and too deep nesting refuse the command.
 */
export function optionsProblem(options: Record<string, unknown>, path: string, warn: Warn, depth = 1): string | undefined {
  if (depth > MAX_OPTION_DEPTH) return `"${path}" nests deeper than ${MAX_OPTION_DEPTH} levels`;
  for (const key of Object.keys(options)) {
    const value = options[key];
    const label = `"${path}.${key}"`;
    if (UNSAFE_KEYS.has(key)) {
      warn(`${label} is not an option; ignored`);
      delete options[key];
      continue;
    }
    if (typeof value === 'number' && !Number.isFinite(value)) return `${label} must be a finite number, not ${numberText(value)}`;
    if (value === undefined || value === null) continue;
    if (/colou?r$/i.test(key) && typeof value === 'string') {
      if (badColour(value, label, warn)) delete options[key];
      continue;
    }
    const rule = Object.hasOwn(OPTION_RULES, key) ? OPTION_RULES[key] : undefined;
    if (rule !== undefined && (typeof value !== 'object' || rule.code)) {
      const problem = optionRuleProblem(label, value, rule);
      if (problem !== undefined) return problem;
    }
    if (key === 'type' && path.endsWith('priceFormat') && !(PRICE_FORMAT_TYPES as readonly unknown[]).includes(value)) {
      return `${label} must be one of ${enumText(PRICE_FORMAT_TYPES)}, not ${shown(value)}`;
    }
    if (typeof value === 'object') {
      if (Array.isArray(value)) {
        if (value.length > 0 && depth + 1 > MAX_OPTION_DEPTH) return `"${path}" nests deeper than ${MAX_OPTION_DEPTH} levels`;
        for (const item of value as unknown[]) {
          if (typeof item === 'number' && !Number.isFinite(item))
            return `${label} must hold finite numbers, not ${numberText(item)}`;
          if (isObject(item) || Array.isArray(item)) return `${label} must not hold objects or arrays`;
        }
        continue;
      }
      const problem = optionsProblem(value as Record<string, unknown>, `${path}.${key}`, warn, depth + 1);
      if (problem !== undefined) return problem;
    }
  }
  return undefined;
}

/**
 * The first option whose kind differs from that of the library's current value of it (`current`: the
 * object's `options()`): an object where the library keeps a number, text where it keeps a function...
 * The library takes such a value without a word and fails when it next draws. Options the library
 * does not know (absent from `current`) and nulls are left to it.
 */
export function optionKindProblem(given: Record<string, unknown>, current: unknown, path: string): string | undefined {
  if (!isObject(current)) return undefined;
  for (const key of Object.keys(given)) {
    const value = given[key];
    const known = current[key];
    if (value === undefined || value === null || known === undefined || known === null) continue;
    const label = `"${path}.${key}"`;
    const expected = Array.isArray(known) ? 'array' : typeof known;
    const kind = Array.isArray(value) ? 'array' : typeof value;
    // A function (a formatter) cannot come through JSON; the library's own stays.
    if (expected === 'function') return `${label} cannot be given in a command (the library keeps a function there)`;
    if (kind !== expected) return `${label} must be ${/^[ao]/.test(expected) ? 'an' : 'a'} ${expected}, not ${shown(value)}`;
    if (kind === 'object') {
      const problem = optionKindProblem(value as Record<string, unknown>, known, `${path}.${key}`);
      if (problem !== undefined) return problem;
    }
  }
  return undefined;
}

// ---- the catalogue's field checks --------------------------------------------------------------

/** Where an array item's index goes in the texts of its compiled checks. */
const INDEX_MARK = '\u0000#';

function compileFields(fields: readonly FieldCheck[], parent: string | undefined): Checker {
  const checks: Checker[] = fields.map((field) => {
    const { name, types, required } = field;
    const label = fieldName(name, parent);
    const path = parent === undefined ? name : `${parent}.${name}`;
    const inner = field.fields ? compileFields(field.fields, path) : undefined;
    const items = field.items ? field.items : undefined;
    // One compiled check for every item: its texts carry a mark where the item's index goes, put in
    // only when an item has something to say (compiling a check per index cost seconds for 500,000
    // markers).
    const itemChecks = items ? compileFields(items, `${path}[${INDEX_MARK}]`) : undefined;
    return (value, warn) => {
      const given = value[name];
      if (given === undefined || given === null) {
        return required ? `no ${label} (required)` : undefined;
      }
      const bit = typeBit(given);
      if (types !== 0 && (types & bit) === 0) {
        return `${parent === undefined ? name : label} must be ${typeText(types)}, not ${ARTICLE[bit] ?? typeof given}`;
      }
      if (bit === FIELD_TYPE.number) {
        const problem = numberProblem(label, given as number, field.min, field.max);
        if (problem !== undefined) return problem;
      }
      if (field.time) {
        const problem = timeProblem(given, '', label);
        if (problem !== undefined) return problem;
      }
      if (field.enum && !field.enum.includes(given as string | number)) {
        if (field.otherwise === undefined) return `${label} must be one of ${enumText(field.enum)}, not ${shown(given)}`;
        warn(`${label} is ${shown(given)}, not one of ${enumText(field.enum)}; ${field.otherwise}`);
      }
      if (field.colour !== undefined && badColour(given, field.colour, warn)) {
        delete value[name];
        return undefined;
      }
      if (bit === FIELD_TYPE.object) {
        const record = given as Record<string, unknown>;
        if (field.options) {
          const problem = optionsProblem(record, path, warn);
          if (problem !== undefined) return problem;
        }
        return inner ? inner(record, warn) : undefined;
      }
      if (itemChecks && bit === FIELD_TYPE.array) {
        const list = given as unknown[];
        let index = 0;
        const itemWarn: Warn = (message) => warn(message.replace(INDEX_MARK, String(index)));
        for (; index < list.length; index++) {
          const item = list[index];
          if (!isObject(item)) continue;
          const problem = itemChecks(item, itemWarn);
          if (problem !== undefined) return problem.replace(INDEX_MARK, String(index));
        }
      }
      return undefined;
    };
  });
  return (value, warn) => {
    for (const check of checks) {
      const problem = check(value, warn);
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

const ignoreWarnings: Warn = () => undefined;

/**
 * The first field of `command` that does not fit its action's catalogue entry, as text. Fields that are
 * only ignored (a colour that is not one) are removed from the command and said through `warn`.
 */
export function checkFields(action: string, command: Record<string, unknown>, warn: Warn = ignoreWarnings): string | undefined {
  return CHECKERS.get(action)?.(command, warn);
}

// ---- series data ------------------------------------------------------------------------------------

/** Above this a numeric time is not in seconds (10^11 s is in the year 5138). */
const MAX_SECONDS = 1e11;
const DAY = /^\d{4}-\d{2}-\d{2}$/;

function shown(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 60 ? text.slice(0, 60) + '...' : text;
}

/**
 * What is wrong with one time value, or undefined; `at` names the point ("at index 3"), `what` the
 * time in the message ("time at index 3" unless given: a field's label).
 */
export function timeProblem(time: unknown, at: string, what = `time ${at}`): string | undefined {
  if (typeof time === 'number') {
    if (!Number.isFinite(time)) return `${what} is not a finite number`;
    if (time < 0) return `${what} (${time}) is before 1970; send UNIX seconds, 0 or more`;
    if (Math.abs(time) >= MAX_SECONDS) {
      const unit = Math.abs(time) >= 1e17 ? 'nanoseconds' : Math.abs(time) >= 1e14 ? 'microseconds' : 'milliseconds';
      const divisor = unit === 'nanoseconds' ? 1e9 : unit === 'microseconds' ? 1e6 : 1e3;
      return `${what} (${time}) looks like ${unit}; send UNIX seconds (${Math.floor(time / divisor)})`;
    }
    return undefined;
  }
  if (typeof time === 'string') {
    if (DAY.test(time)) {
      const [year, month, day] = time.split('-').map(Number);
      return calendarDay(year, month, day) ? undefined : `${what} (${shown(time)}) is no day of the calendar`;
    }
    const ms = Date.parse(time);
    const hint = Number.isFinite(ms) ? ` (${Math.floor(ms / 1000)})` : '';
    return `${what} is the text ${shown(time)}; send UNIX seconds as a number${hint} or a "YYYY-MM-DD" day`;
  }
  if (isObject(time)) {
    const day: { year?: unknown; month?: unknown; day?: unknown } = time;
    if (typeof day.year === 'number' && typeof day.month === 'number' && typeof day.day === 'number') {
      // The library places a day through Date.UTC, which would take month 13 as January of the next
      // year: only a day of the calendar is taken.
      if (!calendarDay(day.year, day.month, day.day)) {
        return `${what} (${shown(time)}) is no day of the calendar (month 1 to 12, day 1 to the month's last)`;
      }
      const seconds = timeSeconds(time);
      if (Number.isFinite(seconds) && Math.abs(seconds) < MAX_SECONDS) return undefined;
      return `${what} (${shown(time)}) is no day of the calendar; send UNIX seconds as a number`;
    }
  }
  if (time === undefined) return `point ${at} has no time; every point needs "time" in UNIX seconds`;
  return `${what} is ${shown(time)}; send UNIX seconds as a number`;
}

/** Whether year, month (1 to 12) and day (1 to the month's last) are whole numbers naming a day from 1970 on. */
function calendarDay(year: number, month: number, day: number): boolean {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return false;
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** A comparable key of a time that passed `timeProblem`. */
export const timeKey = timeSeconds;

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
  if (typeof time !== 'number' || !(time >= 0 && time < MAX_SECONDS)) return false;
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
export function seriesPointsProblem(data: unknown, candles: boolean, warn: Warn = ignoreWarnings): string | undefined {
  if (isObject(data)) {
    const problem = columnsProblem(data, candles ? CANDLE_COLUMNS : VALUE_COLUMNS, warn);
    // Bulk data that came as rows: its fault as the rows name it.
    if (problem !== undefined && cameAsRows(data)) return seriesPointsProblem(columnsAsRows(data), candles, warn) ?? problem;
    return problem;
  }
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

/** The fault of one volume point: its time, and a finite `volume` (open and close, when given, finite). */
function volumePointProblem(point: unknown, at: string): string | undefined {
  if (!isObject(point)) return `point ${at} is ${shown(point)}, not an object`;
  const problem = timeProblem(point.time, at);
  if (problem !== undefined) return problem;
  if (typeof point.volume !== 'number' || !Number.isFinite(point.volume)) {
    return `"volume" ${at} is ${point.volume === undefined ? 'missing' : typeof point.volume === 'number' ? point.volume : shown(point.volume)}; a volume bar needs a finite number`;
  }
  for (const field of ['open', 'close'] as const) {
    const value = point[field];
    if (value !== undefined && value !== null && !(typeof value === 'number' && Number.isFinite(value))) {
      return `"${field}" ${at} is ${shown(value)}; send a finite number or leave it out`;
    }
  }
  return undefined;
}

/** The fault of the points of `set_volume_data`, in either form. */
export function volumePointsProblem(data: unknown, warn: Warn = ignoreWarnings): string | undefined {
  if (isObject(data)) return columnsProblem(data, VOLUME_COLUMNS, warn);
  if (!Array.isArray(data)) return undefined;
  const order = timeOrder();
  for (let i = 0; i < data.length; i++) {
    const point = data[i] as Record<string, unknown>;
    const problem = volumePointProblem(point, `at index ${i}`) ?? order(timeKey(point.time), i, point.time);
    if (problem !== undefined) return problem;
  }
  return undefined;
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

/** A column: an array, or the typed column of bulk data the host took apart. */
function isColumn(value: unknown): value is ArrayLike<unknown> {
  return Array.isArray(value) || value instanceof Float64Array;
}

function columnsProblem(data: Record<string, unknown>, columns: ColumnRule, warn: Warn): string | undefined {
  const time = data.time;
  // An object without a "time" array is no columnar data (a single point sent where a list belongs).
  if (!isColumn(time)) return columns === VOLUME_COLUMNS ? NOT_A_LIST : NOT_A_LIST_OR_NULL;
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
    if (!isColumn(column)) return `"${name}" in "data" must be an array`;
    if (column.length !== n) {
      return `"${name}" has ${column.length} entries but "time" has ${n}; every column needs one entry per time`;
    }
  }
  const order = timeOrder();
  for (let i = 0; i < n; i++) {
    const t = time[i] as unknown;
    if (typeof t !== 'number' || !(t >= 0 && t < MAX_SECONDS)) {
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
  // A text that is no colour is left out (the point takes the series' colour), and said; after every
  // refusal above, so a refused command is not changed.
  for (const name of columns.colours) {
    const column = data[name] as unknown[] | undefined | null;
    if (!column) continue;
    let bad = 0;
    // A column repeats a few colours: each text is checked once.
    const verdicts = new Map<unknown, boolean>();
    for (let i = 0; i < n; i++) {
      const entry = column[i];
      if (entry === null || entry === '') continue;
      let good = verdicts.get(entry);
      if (good === undefined) verdicts.set(entry, (good = isColour(entry)));
      if (good) continue;
      if (bad++ === 0) warn(`"${name}" at index ${i}: ${shown(entry)} is not a colour; ignored`);
      column[i] = null;
    }
    if (bad > 1) warn(`"${name}": ${bad - 1} more entries that are not colours ignored`);
  }
  return undefined;
}

// ---- the whole command ------------------------------------------------------------------------------

/** A time as a diagnostic names it: as sent, with its UTC date and time when it is UNIX seconds. */
export function describeTime(time: unknown): string {
  if (typeof time === 'number' && Number.isFinite(time)) {
    const date = new Date(time * 1000);
    if (Number.isNaN(date.getTime())) return String(time);
    const iso = date
      .toISOString()
      .replace('T', ' ')
      .replace(/\.000Z$/, '')
      .replace(/Z$/, '');
    return `${time} (${iso} UTC)`;
  }
  if (typeof time === 'string') return time;
  if (isObject(time)) {
    const { year, month, day } = time as { year?: unknown; month?: unknown; day?: unknown };
    return `${String(year)}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
  }
  return JSON.stringify(time) ?? String(time);
}

/**
 * Why a command for a known action and an existing chart (or a chart-less action) must not run, or
 * undefined when it may. Runs before the handler, so nothing of a refused command is applied.
 */
export function checkCommand(
  rules: ActionChecks,
  action: string,
  command: Command,
  warn: Warn = ignoreWarnings,
): string | undefined {
  // Columnar data is checked by the series data checks alone, which name the column and the index.
  const columnar =
    isObject(command.data) && (rules.data === 'points' || (rules.data === 'volume' && action === 'set_volume_data'));
  const fieldProblem = checkFields(action, columnar ? { ...command, data: [] } : command, warn);
  if (fieldProblem !== undefined) return fieldProblem;
  if (!rules.seriesId) return undefined;
  const { seriesId, series } = resolveSeries(command);
  if (seriesId === undefined) return 'command has no series id (id, seriesId or series_id)';
  if (rules.series === undefined && rules.data === undefined) return undefined;
  if (rules.series === 'existing' && !series) {
    const time = isObject(command.data) && 'time' in command.data ? ` (the point at ${describeTime(command.data.time)})` : '';
    if (wasRemoved(seriesId)) return `series "${seriesId}" was removed${time}; create it again first`;
    return `no series "${seriesId}" exists${time}; create it first (create_line_series, create_candlestick_series, ...)`;
  }
  const candles = series !== undefined && series.seriesType() === 'Candlestick';
  switch (rules.data) {
    case 'points':
      return seriesPointsProblem(command.data, candles, warn);
    case 'point':
      return seriesPointProblem(command.data, candles);
    case 'volume':
      if (columnar || Array.isArray(command.data)) return volumePointsProblem(command.data, warn);
      return isObject(command.data) ? volumePointProblem(command.data, 'of the point') : undefined;
    default:
      return undefined;
  }
}
