// take_screenshot: the chart library's own capture of one chart, laid on the theme's background so the
// PNG is opaque (the charts themselves are transparent over the page), sent out as a PNG data URL with
// a file name. take_window_screenshot: the host's capture of the whole window (panels and overlays
// included), which the host sends out itself as a "screenshot" line whose chartId is "window".
// Saving the file is the controlling process's business.
import type { IChartApi } from 'lightweight-charts';
import type { TypedActionTable } from '../core/actions';
import { OUTBOUND } from '../core/outbound.generated';
import { bridgePresent, emitToBackend, hostInvoke } from '../core/bridge';
import { isNonEmptyString } from '../core/checks';
import { reportCommandProblem } from '../core/report';
import { paintDrawingsSlot } from '../core/page-hooks';

/** Used when the theme names no background for captures. */
const DEFAULT_BACKGROUND = '#0b0b12';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The given name when it is non-empty text, else chart_<chartId>_<ms since 1970>.png. */
export function screenshotFilename(chartId: string, filename: unknown): string {
  return isNonEmptyString(filename) ? filename : `chart_${chartId}_${Date.now()}.png`;
}

/** The theme's background for captures (`--screenshot-bg`). */
function themeBackground(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue('--screenshot-bg').trim();
  return value || DEFAULT_BACKGROUND;
}

/** A size as the chart library keeps it: whole pixels, rounded down to an even number. */
function librarySize(pixels: number): number {
  const whole = Math.max(0, Math.floor(pixels));
  return whole - (whole % 2);
}

/**
 * Paints what the library has pending, so that its capture finds nothing left to paint. The capture
 * paints pending changes itself, but when a full repaint that holds time-scale changes (a bar spacing,
 * a visible range given in the same frame) is pending, it merges those changes into themselves without
 * end (lightweight-charts 5.0.0) and the page hangs. A forced repaint does not: asked for one pixel more
 * than the chart's size, which the library rounds back down to the size it has, it repaints without
 * resizing anything.
 */
function paintPending(chart: IChartApi): void {
  const { width, height } = chart.options();
  chart.resize(librarySize(width) + 1, librarySize(height) + 1, true);
}

/**
 * The chart's capture on an opaque background of the same size, as a PNG data URL. Both canvases give
 * up their pixels at once: the engine would keep them until its collector next runs.
 */
export function opaqueCapture(chart: IChartApi, chartId?: string): string {
  paintPending(chart);
  const shot = chart.takeScreenshot();
  const canvas = document.createElement('canvas');
  canvas.width = shot.width;
  canvas.height = shot.height;
  const context = canvas.getContext('2d');
  try {
    if (!context) return shot.toDataURL('image/png');
    // Black underneath: a translucent theme colour, or one the canvas refuses, still leaves no
    // transparency.
    context.fillStyle = '#000000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = themeBackground();
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(shot, 0, 0);
    const width = chart.chartElement().clientWidth;
    if (chartId !== undefined && width > 0) paintDrawingsSlot.get()?.(chartId, context, shot.width / width);
    return canvas.toDataURL('image/png');
  } finally {
    for (const c of [shot, canvas]) {
      c.width = 0;
      c.height = 0;
    }
  }
}

export const screenshotActions = {
  take_screenshot: (chart, command, chartId) => {
    if (!chart) return;
    const base64 = opaqueCapture(chart, chartId);
    if (!bridgePresent()) return;
    void emitToBackend(OUTBOUND.screenshot, { base64, filename: screenshotFilename(chartId, command.filename), chartId });
  },
  take_window_screenshot: (_chart, command, chartId) => {
    if (!bridgePresent()) return;
    const filename = isNonEmptyString(command.filename) ? command.filename : `window_${Date.now()}.png`;
    // Two frames let the charts paint what the commands before this one changed.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        hostInvoke('window_screenshot', { filename }).catch((error: unknown) => {
          console.error('take_window_screenshot failed:', error);
          // The command has long left the queue: its diagnostic names it here.
          reportCommandProblem('ERROR', `window screenshot ${filename} failed: ${errorText(error)}`, {
            action: 'take_window_screenshot',
            chartId,
          });
        });
      }),
    );
  },
} satisfies TypedActionTable;
