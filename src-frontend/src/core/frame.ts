// Work that follows the chart's state on screen (read-outs, tooltips, mirrored crosshairs) needs to run
// once per painted frame, not once per event: a live feed moves the crosshair's data with every tick.

/**
 * Wraps `fn` so that any number of calls within one frame run it once, in the next animation frame,
 * with the arguments of the last call.
 */
export function oncePerFrame<A extends unknown[]>(fn: (...args: A) => void): (...args: A) => void {
  let pending: A | null = null;
  const run = () => {
    const args = pending;
    pending = null;
    if (args !== null) fn(...args);
  };
  return (...args: A) => {
    if (pending === null) requestAnimationFrame(run);
    pending = args;
  };
}
