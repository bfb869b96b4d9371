// Colours from commands are applied to styles and SVG paint, where a value such as `url(...)` would
// load a resource. Every colour a command gives passes this one check before the page applies it.

const MAX_COLOUR_LENGTH = 128;

/** Whether `value` is a CSS colour (a name, hex, rgb()/hsl()/... function), and nothing that loads. */
export function isColour(value: unknown): value is string {
  if (typeof value !== 'string' || value === '' || value.length > MAX_COLOUR_LENGTH) return false;
  if (/url\s*\(|image|\\|[;{}<>"]/i.test(value)) return false;
  if (typeof CSS === 'undefined' || typeof CSS.supports !== 'function') return /^#[0-9a-f]{3,8}$/i.test(value);
  return CSS.supports('color', value);
}

/**
 * `value` when it is a colour, else `fallback`. A value given but refused is written to the console,
 * naming what it was meant for.
 */
export function colourOr<T extends string | null>(value: unknown, fallback: T, what: string): string | T {
  if (isColour(value)) return value;
  if (value !== undefined && value !== null && value !== '') {
    console.warn(`${what}: ${JSON.stringify(String(value)).slice(0, 80)} is not a colour; ignored`);
  }
  return fallback;
}
