// The chart library is loaded by its own <script> before the application script and lives on the
// global object as `LightweightCharts`. We only take its types from the package; nothing of it is bundled.
import type * as LWC from 'lightweight-charts';

export type Lwc = typeof LWC;

export function lwc(): Lwc {
  return (globalThis as unknown as { LightweightCharts: Lwc }).LightweightCharts;
}
