// Colours from commands are applied to styles and SVG paint, where a value such as `url(...)` would
// load a resource. Every colour a command gives passes this one check before the page applies it.
import { warnAboutCommand } from './report';

const MAX_COLOUR_LENGTH = 128;

/** Whether `value` is a CSS colour (a name, hex, rgb()/hsl()/... function), and nothing that loads. */
export function isColour(value: unknown): value is string {
  if (typeof value !== 'string' || value === '' || value.length > MAX_COLOUR_LENGTH) return false;
  if (/url\s*\(|image|\\|[;{}<>"]/i.test(value)) return false;
  if (typeof CSS === 'undefined' || typeof CSS.supports !== 'function') return /^#[0-9a-f]{3,8}$/i.test(value);
  return CSS.supports('color', value);
}

/**
 * Whether `value` was given (neither absent nor empty) and is not a colour. Such a value is said on
 * the console and, as a warning about the command being run, on standard output, naming what it was
 * meant for.
 */
export function refusedColour(value: unknown, what: string): boolean {
  if (value === undefined || value === null || value === '' || isColour(value)) return false;
  const message = `${what}: ${JSON.stringify(String(value)).slice(0, 80)} is not a colour; ignored`;
  warnAboutCommand(message);
  return true;
}

/** `value` when it is a colour, else `fallback`; a value given but refused is reported (`refusedColour`). */
export function colourOr<T extends string | null>(value: unknown, fallback: T, what: string): string | T {
  if (isColour(value)) return value;
  refusedColour(value, what);
  return fallback;
}

/** `value` when it is a colour, else `fallback`, silently: for redraws of what a command already reported. */
export function quietColourOr<T extends string | null>(value: unknown, fallback: T): string | T {
  return isColour(value) ? value : fallback;
}
