// A data point as the chart library hands it out at the crosshair: bar fields, a single value, or (for
// whitespace data) time alone.
export interface PricePoint {
  open?: number | null;
  high?: number | null;
  low?: number | null;
  close?: number | null;
  value?: number | null;
}

/** Present means neither absent nor null. */
export function present(v: unknown): v is number {
  return v !== undefined && v !== null;
}

/** Open, high, low and close of a point; a single-value point gives its value for all four. */
export function ohlcOf(point: PricePoint): { open: number; high: number; low: number; close: number } {
  return {
    open: Number(present(point.open) ? point.open : point.value),
    high: Number(present(point.high) ? point.high : point.value),
    low: Number(present(point.low) ? point.low : point.value),
    close: Number(present(point.close) ? point.close : point.value),
  };
}
