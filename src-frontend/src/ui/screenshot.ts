// take_screenshot: the chart library's own capture of one chart, sent out as a PNG data URL with a
// file name. Saving the file is the controlling process's business.
import type { ActionTable } from '../core/actions';
import { bridgePresent, emitToBackend } from '../core/bridge';

/** The given name when it is non-empty text, else chart_<chartId>_<ms since 1970>.png. */
export function screenshotFilename(chartId: string, filename: unknown): string {
  return typeof filename === 'string' && filename !== '' ? filename : `chart_${chartId}_${Date.now()}.png`;
}

export const screenshotActions = {
  take_screenshot: (chart, command, chartId) => {
    if (!chart) return;
    const base64 = chart.takeScreenshot().toDataURL('image/png');
    if (!bridgePresent()) return;
    void emitToBackend('screenshot', { base64, filename: screenshotFilename(chartId, command.filename), chartId });
  },
} satisfies ActionTable;
