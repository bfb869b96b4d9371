// Bar data for the page and end-to-end tests: one start time, and points a minute apart from it.

/** The start time of the tests' bars: 14 Nov 2023 22:13:20 UTC (15 Nov, 03:43:20 in Asia/Kolkata). */
export const T0 = 1_700_000_000;

/** The first whole minute after T0 (the overlay tests' bars start there). */
export const MINUTE_T0 = 1_700_000_040;

/** The time of bar i: `step` seconds apart from `start`. */
export const barTime = (i, { start = T0, step = 60 } = {}) => start + i * step;

/** n points { time, value: valueOf(i) }, `step` seconds apart from `start`. */
export function points(n, valueOf = (i) => 100 + i, { start = T0, step = 60 } = {}) {
  return Array.from({ length: n }, (_, i) => ({ time: barTime(i, { start, step }), value: valueOf(i) }));
}
