// Core never imports from overlays/ or ui/ (the page build fails when it does: layers.mjs). Where core
// work must reach a later layer, the later layer registers on one of these hooks when its module loads,
// and core calls the hook.

export class Hook<A extends unknown[]> {
  private readonly listeners: Array<(...args: A) => void> = [];

  add(listener: (...args: A) => void): void {
    this.listeners.push(listener);
  }

  /** Calls every listener in registration order; a listener that throws is logged and skipped. */
  call(...args: A): void {
    for (const listener of this.listeners) {
      try {
        listener(...args);
      } catch (err) {
        console.error('Hook listener failed:', err);
      }
    }
  }
}

/**
 * A single replaceable function owned by a later layer (the legend's `addLegendItem`, say). Unlike a
 * Hook, errors propagate to the caller, so a failing call fails the command that made it.
 */
export class Slot<F extends (...args: never[]) => unknown> {
  private fn: F | null = null;

  set(fn: F): void {
    this.fn = fn;
  }

  get(): F | null {
    return this.fn;
  }
}
