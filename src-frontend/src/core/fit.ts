// A fit is worked out on the plot's width as it is when the fit is applied. Data that has just arrived
// is priced in that same frame, and when the price axis then needs wider labels the plot narrows: the
// library keeps the bar spacing and the right edge, so the first bars slide off the left. Whether that
// happens depends on which frame the data and the fit land in, so the same scene could look different
// from one load to the next. A fit made here is made again whenever the plot's width changes until a few
// frames have passed without a change.
import type { IChartApi } from 'lightweight-charts';

/** Frames without a change of width after which a fit counts as settled. */
const SETTLE_FRAMES = 3;

interface Settling {
  fit: () => void;
  quiet: number;
}

const settling = new Map<IChartApi, Settling>();
const watched = new WeakSet<IChartApi>();

function watch(chart: IChartApi): void {
  if (watched.has(chart)) return;
  watched.add(chart);
  chart.timeScale().subscribeSizeChange(() => {
    const s = settling.get(chart);
    if (!s) return;
    s.quiet = 0;
    // Not from inside the library's own layout pass: once it is done.
    queueMicrotask(() => {
      if (settling.get(chart) === s) s.fit();
    });
  });
}

function countFrames(chart: IChartApi): void {
  requestAnimationFrame(() => {
    const s = settling.get(chart);
    if (!s) return;
    if (++s.quiet >= SETTLE_FRAMES) settling.delete(chart);
    else countFrames(chart);
  });
}

/** Runs `fit` now, and again whenever the chart's plot changes width before the fit has settled. */
export function fitUntilSettled(chart: IChartApi, fit: () => void): void {
  fit();
  watch(chart);
  const counting = settling.has(chart);
  settling.set(chart, { fit, quiet: 0 });
  if (!counting) countFrames(chart);
}

/** A fit given up: the view was moved another way (a range set, a mirrored range, "Reset Scale"). */
export function forgetFit(chart: IChartApi): void {
  settling.delete(chart);
}

/**
 * Fits the time scale to every bar the library holds. The library never spaces bars closer than its
 * least bar spacing, so a fit of more bars than the plot has room for at that spacing keeps the right
 * end and leaves the first bars out: then the least spacing is lowered to what shows them all (and
 * zooming out reaches them too), and the fit made again. A fit that shows every bar changes nothing.
 */
export function fitEveryBar(chart: IChartApi): void {
  const timeScale = chart.timeScale();
  timeScale.fitContent();
  const range = timeScale.getVisibleLogicalRange();
  if (!range || range.from <= 0) return;
  const spacing = timeScale.width() / (range.to + 1);
  if (!(spacing > 0) || spacing >= timeScale.options().minBarSpacing) return;
  chart.applyOptions({ timeScale: { minBarSpacing: Math.max(0.001, spacing * 0.95) } });
  timeScale.fitContent();
}
