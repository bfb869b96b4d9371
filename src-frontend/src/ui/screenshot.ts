// take_screenshot: the chart library's own capture of one chart, sent out as a PNG data URL with a
// file name. take_window_screenshot: the host's capture of the whole window (panels and overlays
// included), which the host sends out itself as a "screenshot" line whose chartId is "window".
// Saving the file is the controlling process's business.
import { registerActions } from '../core/actions';
import { bridgePresent, emitToBackend, hostInvoke } from '../core/bridge';

/** The given name when it is non-empty text, else chart_<chartId>_<ms since 1970>.png. */
export function screenshotFilename(chartId: string, filename: unknown): string {
  return typeof filename === 'string' && filename !== '' ? filename : `chart_${chartId}_${Date.now()}.png`;
}

registerActions({
  take_screenshot: (chart, command, chartId) => {
    if (!chart) return;
    const base64 = chart.takeScreenshot().toDataURL('image/png');
    if (!bridgePresent()) return;
    void emitToBackend('screenshot', { base64, filename: screenshotFilename(chartId, command.filename), chartId });
  },
  take_window_screenshot: (_chart, command) => {
    if (!bridgePresent()) return;
    const filename =
      typeof command.filename === 'string' && command.filename !== '' ? command.filename : `window_${Date.now()}.png`;
    // Two frames let the charts paint what the commands before this one changed.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        hostInvoke('window_screenshot', { filename }).catch((error: unknown) => {
          console.error('take_window_screenshot failed:', error);
        });
      }),
    );
  },
});
