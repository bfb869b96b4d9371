// The page's input checks: what commands bring is `unknown` until one of these has looked at it.
// Every module that reads command fields uses these instead of spelling the test out again.

/** A plain object (a command, its `data` or `options`): not null, not an array. */
export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A number that is neither NaN nor infinite. */
export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** A string with at least one character (blanks count). */
export function isNonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** An optional field counts as given unless it is absent or null. */
export function given(value: unknown): boolean {
  return value !== undefined && value !== null;
}
