// The candle history the live-speed benchmarks stream onto: a deterministic walk, one bar a minute.
// `history` is also written into the bare page as its source text, where T0 and STEP are defined again.

export const T0 = 1600000000;
export const STEP = 60;

/** n candles, a deterministic walk. */
export function history(n) {
  const out = new Array(n);
  let price = 100;
  for (let i = 0; i < n; i++) {
    const open = price;
    price += Math.sin(i * 0.7) * 0.5;
    out[i] = { time: T0 + i * STEP, open, high: Math.max(open, price) + 0.3, low: Math.min(open, price) - 0.3, close: price };
  }
  return out;
}
