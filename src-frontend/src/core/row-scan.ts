// A long `set_series_data` line in the row form, read straight into columns. `JSON.parse` would make an
// object per bar, which the store then reads back into its columns: at a million bars that is most of
// the page's part of a load. The common line (every point an object of numbers: time and value, or time,
// open, high, low and close) is read here into the columnar form, which the page takes the same way.
// Anything else, and any line the arrival checks refuse, goes through `JSON.parse` as sent, so what
// the page does and says is exactly what the row form gives. Plain TypeScript: no DOM, no chart library.

/** Lines shorter than this are parsed whole: the scan pays off only on long histories. */
export const SCAN_MIN_LENGTH = 1 << 20;

/** The line each scanned command was read from, for the row form when the columns are refused. */
const scannedLines = new WeakMap<object, string>();

/**
 * The points of a command read by `scanSeriesRows` as `JSON.parse` gives them (its other fields are the
 * same either way); undefined for any other command.
 */
export function rowsAsSent(command: object): unknown {
  const line = scannedLines.get(command);
  return line === undefined ? undefined : (JSON.parse(line) as { data: unknown }).data;
}

// Character codes.
const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const COLON = 58;
const MINUS = 45;
const PLUS = 43;
const DOT = 46;
const ZERO = 48;
const NINE = 57;
const LOWER_E = 101;
const UPPER_E = 69;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;

// The fields of a point the scan takes, as bits of a point's field set.
const FIELDS = ['time', 'value', 'open', 'high', 'low', 'close'] as const;
const TIME = 1;
const VALUE_SHAPE = TIME | 2;
const OHLC_SHAPE = TIME | 4 | 8 | 16 | 32;

/** Exact powers of ten: a mantissa below 2^53 times or over one of these is correctly rounded. */
const POW10 = Array.from({ length: 23 }, (_, i) => Number(`1e${i}`));

function isWhitespace(c: number): boolean {
  return c === 32 || c === 10 || c === 13 || c === 9;
}

/** Why the scan gave up: the line is then parsed whole. */
class NotPlain extends Error {}
const NOT_PLAIN = new NotPlain();

class Scanner {
  pos = 0;
  constructor(readonly text: string) {}

  skipWhitespace(): number {
    const { text } = this;
    let c = text.charCodeAt(this.pos);
    while (isWhitespace(c)) c = text.charCodeAt(++this.pos);
    return c;
  }

  expect(code: number): void {
    if (this.skipWhitespace() !== code) throw NOT_PLAIN;
    this.pos++;
  }

  /** A key without escapes (any other is not the common line). */
  key(): string {
    if (this.skipWhitespace() !== QUOTE) throw NOT_PLAIN;
    const start = ++this.pos;
    const end = this.text.indexOf('"', start);
    if (end < 0) throw NOT_PLAIN;
    const key = this.text.slice(start, end);
    if (key.includes('\\')) throw NOT_PLAIN;
    this.pos = end + 1;
    this.expect(COLON);
    return key;
  }

  /** A JSON number, read as `JSON.parse` reads it. */
  number(): number {
    const { text } = this;
    const start = this.pos;
    let i = start;
    let c = text.charCodeAt(i);
    const negative = c === MINUS;
    if (negative) c = text.charCodeAt(++i);
    let mantissa = 0;
    let exponent = 0;
    if (c === ZERO) c = text.charCodeAt(++i);
    else if (c > ZERO && c <= NINE) {
      do {
        mantissa = mantissa * 10 + (c - ZERO);
        c = text.charCodeAt(++i);
      } while (c >= ZERO && c <= NINE);
    } else throw NOT_PLAIN;
    if (c === DOT) {
      c = text.charCodeAt(++i);
      if (!(c >= ZERO && c <= NINE)) throw NOT_PLAIN;
      do {
        mantissa = mantissa * 10 + (c - ZERO);
        exponent--;
        c = text.charCodeAt(++i);
      } while (c >= ZERO && c <= NINE);
    }
    let exact = true;
    if (c === LOWER_E || c === UPPER_E) {
      exact = false;
      c = text.charCodeAt(++i);
      if (c === PLUS || c === MINUS) c = text.charCodeAt(++i);
      if (!(c >= ZERO && c <= NINE)) throw NOT_PLAIN;
      do c = text.charCodeAt(++i);
      while (c >= ZERO && c <= NINE);
    }
    this.pos = i;
    // A mantissa below 2^53 and a power of ten up to 1e22 are both exact, so one division or
    // multiplication rounds correctly; anything else is left to the engine's own conversion.
    if (exact && mantissa <= Number.MAX_SAFE_INTEGER && exponent >= -22) {
      const magnitude = exponent === 0 ? mantissa : mantissa / POW10[-exponent];
      return negative ? -magnitude : magnitude;
    }
    return Number(text.slice(start, i));
  }

  /** The end of the JSON value at the current position (checked later by `JSON.parse` of its text). */
  skipValue(): void {
    const { text } = this;
    let depth = 0;
    for (;;) {
      const c = text.charCodeAt(this.pos);
      if (Number.isNaN(c)) throw NOT_PLAIN;
      if (c === QUOTE) {
        let i = this.pos + 1;
        for (;;) {
          const d = text.charCodeAt(i);
          if (Number.isNaN(d)) throw NOT_PLAIN;
          i++;
          if (d === BACKSLASH) i++;
          else if (d === QUOTE) break;
        }
        this.pos = i;
      } else if (c === OPEN_BRACE || c === OPEN_BRACKET) {
        depth++;
        this.pos++;
      } else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
        if (depth === 0) return;
        depth--;
        this.pos++;
      } else if (c === COMMA && depth === 0) return;
      else this.pos++;
      if (depth === 0 && (c === QUOTE || c === CLOSE_BRACE || c === CLOSE_BRACKET)) return;
    }
  }

  /** The field a point's key names (its index in FIELDS), read without making the key's text. */
  field(): number {
    if (this.skipWhitespace() !== QUOTE) throw NOT_PLAIN;
    const { text } = this;
    const at = this.pos + 1;
    let field = -1;
    switch (text.charCodeAt(at)) {
      case 116: // t
        if (text.startsWith('time"', at)) field = 0;
        break;
      case 118: // v
        if (text.startsWith('value"', at)) field = 1;
        break;
      case 111: // o
        if (text.startsWith('open"', at)) field = 2;
        break;
      case 104: // h
        if (text.startsWith('high"', at)) field = 3;
        break;
      case 108: // l
        if (text.startsWith('low"', at)) field = 4;
        break;
      case 99: // c
        if (text.startsWith('close"', at)) field = 5;
        break;
    }
    if (field < 0) throw NOT_PLAIN;
    this.pos = at + FIELDS[field].length + 1;
    this.expect(COLON);
    return field;
  }

  /** The points array, as columns (typed arrays) of the shape of its first point. */
  rows(): Record<string, Float64Array> {
    let capacity = 1 << 16;
    let columns = FIELDS.map(() => new Float64Array(capacity));
    let n = 0;
    let shape = 0;
    this.expect(OPEN_BRACKET);
    if (this.skipWhitespace() === CLOSE_BRACKET) throw NOT_PLAIN;
    for (;;) {
      this.expect(OPEN_BRACE);
      if (n === capacity) {
        capacity *= 2;
        columns = columns.map((column) => {
          const grown = new Float64Array(capacity);
          grown.set(column);
          return grown;
        });
      }
      let seen = 0;
      for (;;) {
        const field = this.field();
        const bit = 1 << field;
        if ((seen & bit) !== 0) throw NOT_PLAIN;
        seen |= bit;
        this.skipWhitespace();
        columns[field][n] = this.number();
        const c = this.skipWhitespace();
        this.pos++;
        if (c === CLOSE_BRACE) break;
        if (c !== COMMA) throw NOT_PLAIN;
      }
      if (shape === 0) {
        if (seen !== VALUE_SHAPE && seen !== OHLC_SHAPE) throw NOT_PLAIN;
        shape = seen;
      } else if (seen !== shape) throw NOT_PLAIN;
      n++;
      const c = this.skipWhitespace();
      this.pos++;
      if (c === CLOSE_BRACKET) break;
      if (c !== COMMA) throw NOT_PLAIN;
    }
    const data: Record<string, Float64Array> = {};
    FIELDS.forEach((name, field) => {
      if ((shape & (1 << field)) !== 0) data[name] = columns[field].subarray(0, n);
    });
    return data;
  }
}

/**
 * The command of a long `set_series_data` line whose points are all plain (see above), with `data` in
 * the columnar form; undefined for any other line, which is then parsed whole.
 */
export function scanSeriesRows(line: string): Record<string, unknown> | undefined {
  if (line.length < SCAN_MIN_LENGTH) return undefined;
  const scanner = new Scanner(line);
  const command: Record<string, unknown> = {};
  try {
    scanner.expect(OPEN_BRACE);
    for (;;) {
      const key = scanner.key();
      if (key === '__proto__' || Object.prototype.hasOwnProperty.call(command, key)) return undefined;
      if (key === 'data') {
        // Points in any other form (the columnar one) are left to JSON.parse.
        if (scanner.skipWhitespace() !== OPEN_BRACKET) return undefined;
        command.data = scanner.rows();
      } else {
        const start = scanner.pos;
        scanner.skipValue();
        command[key] = JSON.parse(line.slice(start, scanner.pos));
        if (key === 'action' && command.action !== 'set_series_data') return undefined;
      }
      const c = scanner.skipWhitespace();
      scanner.pos++;
      if (c === CLOSE_BRACE) break;
      if (c !== COMMA) return undefined;
    }
    scanner.skipWhitespace();
    if (scanner.pos !== line.length) return undefined;
  } catch (err) {
    if (err === NOT_PLAIN || err instanceof SyntaxError) return undefined;
    throw err;
  }
  if (command.action !== 'set_series_data' || command.data === undefined) return undefined;
  scannedLines.set(command, line);
  return command;
}
