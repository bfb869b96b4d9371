// Shared set-up for the overlay tests: a chart with a candlestick series, and readers for the chart
// library's coordinates and for the overlay elements' geometry.

import { MINUTE_T0 } from '../shared/bars.mjs';

export const T0 = MINUTE_T0;
export const STEP = 60;
/** The time of bar n. */
export const bar = (n) => T0 + n * STEP;
export const BAR_COUNT = 60;

/** 60 one-minute bars between 90 and 120. */
export function bars(offset = 0) {
  return Array.from({ length: BAR_COUNT }, (_, n) => {
    const mid = 105 + 10 * Math.sin(n / 6) + offset;
    return { time: bar(n), open: mid - 1, high: mid + 5, low: mid - 5, close: mid + 1 };
  });
}

/** Creates the series "main" on the chart and gives it the bars (the time scale is fitted to them). */
export async function chartWithBars(p, chartId = 'chart-0', id = 'main') {
  await p.send(
    { action: 'create_candlestick_series', chartId, id, options: {} },
    { action: 'set_series_data', chartId, id, data: bars() },
  );
}

/** The chart library's x of each time and y of each price on the chart's reference series. */
export function coords(p, { times = [], prices = [], chartId = 'chart-0', seriesId = 'main' } = {}) {
  return p.page.evaluate(
    ({ times, prices, chartId, seriesId }) => {
      const chart = window.__velmora.charts.get(chartId);
      const series = window.__velmora.seriesMap.get(seriesId);
      const origin = chart.priceScale('left').width();
      return {
        x: times.map((t) => {
          const x = chart.timeScale().timeToCoordinate(t);
          return x === null ? null : x + origin;
        }),
        y: prices.map((price) => series.priceToCoordinate(price)),
      };
    },
    { times, prices, chartId, seriesId },
  );
}

/**
 * The element's box relative to its overlay container (null when it is not rendered), with its
 * computed display.
 */
export function geometry(p, elementId) {
  return p.page.evaluate((elementId) => {
    const el = document.getElementById(elementId);
    if (!el) return null;
    const container = el.closest('.overlay-layer');
    const display = getComputedStyle(el).display;
    const rendered = el.getClientRects().length > 0 && display !== 'none';
    if (!rendered) return { display, rendered };
    const r = el.getBoundingClientRect();
    const c = container.getBoundingClientRect();
    return {
      display,
      rendered,
      left: r.left - c.left,
      top: r.top - c.top,
      right: r.right - c.left,
      bottom: r.bottom - c.top,
      width: r.width,
      height: r.height,
      containerWidth: c.width,
    };
  }, elementId);
}

/** Asserts that two numbers agree to within a layout unit's rounding. */
export function near(assert, actual, expected, message, tolerance = 0.1) {
  assert.ok(typeof actual === 'number' && Math.abs(actual - expected) <= tolerance, `${message}: ${actual} is not ${expected}`);
}

/** Console warnings so far whose text contains `part`. */
export function warningsWith(p, part) {
  return p.consoleMessages.filter((m) => m.type === 'warning' && m.text.includes(part));
}
