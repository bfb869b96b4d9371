// The floating tooltip of each chart: the first series' open, high, low and close at the crosshair's
// time. Off after start-up; `set_tooltip` switches it for all charts together. The element (class
// `floating-tooltip`, one per cell) is placed by the style sheet and shown only through its opacity.
import type { Time } from 'lightweight-charts';
import { type TypedActionTable } from '../core/actions';
import { chartCreated } from '../core/page-hooks';
import { formatPrice, type PriceFormatLike } from '../core/precision';
import { ohlcOf, type PricePoint } from '../core/price-point';
import { pageState } from '../core/state';
import { tooltipTimeLabel } from '../core/time-labels';

export function hideTooltip(tooltip: HTMLElement): void {
  if (tooltip.style.opacity !== '0') tooltip.style.opacity = '0';
}

const ROW_LABELS = ['Open', 'High', 'Low', 'Close'] as const;

function row(label: string, text: string, direction: string): HTMLDivElement {
  const line = document.createElement('div');
  line.className = 'tooltip-row';
  const labelSpan = document.createElement('span');
  labelSpan.textContent = label;
  const valueSpan = document.createElement('span');
  valueSpan.className = direction;
  valueSpan.textContent = text;
  line.append(labelSpan, valueSpan);
  return line;
}

/**
 * Fills the tooltip with a point of the chart's first series, in the series' price format, and shows it.
 * Over a bin of several bars `lastTime` is its last bar's time, and the header shows the bin's span.
 */
export function showTooltip(
  tooltip: HTMLElement,
  seriesName: unknown,
  time: Time,
  point: PricePoint,
  format: PriceFormatLike = {},
  seconds: boolean | 'days' = false,
  lastTime?: number,
): void {
  const { open, high, low, close } = ohlcOf(point);
  const direction = close >= open ? 'up' : 'down';
  let timeText = typeof time === 'number' ? tooltipTimeLabel(time, seconds) : String(time);
  if (lastTime !== undefined && lastTime !== time) timeText += ` \u2013 ${tooltipTimeLabel(lastTime, seconds)}`;

  const headerText = `${seriesName ? String(seriesName) : 'Chart'} \u2022 ${timeText}`;
  const values = [open, high, low, close].map((v) => formatPrice(v, format));

  // The pointer resting on a live chart shows the tooltip again every frame: the rows it already has
  // are brought up to date in place, and only what changed is written.
  const [header, ...rows] = Array.from(tooltip.children) as HTMLElement[];
  const built =
    header?.className === 'tooltip-header' &&
    rows.length === ROW_LABELS.length &&
    rows.every(
      (line, i) =>
        line.className === 'tooltip-row' && line.children.length === 2 && line.children[0].textContent === ROW_LABELS[i],
    );
  if (!built) {
    const fresh = document.createElement('div');
    fresh.className = 'tooltip-header';
    fresh.textContent = headerText;
    tooltip.replaceChildren(fresh, ...ROW_LABELS.map((label, i) => row(label, values[i], direction)));
  } else {
    if (header.textContent !== headerText) header.textContent = headerText;
    rows.forEach((line, i) => {
      const valueSpan = line.children[1] as HTMLElement;
      const text = values[i];
      if (valueSpan.textContent !== text) valueSpan.textContent = text;
      if (valueSpan.className !== direction) valueSpan.className = direction;
    });
  }
  if (tooltip.style.opacity !== '1') tooltip.style.opacity = '1';
}

export const tooltipActions = {
  set_tooltip(_chart, command) {
    const { data } = command;
    if (typeof data !== 'object' || data === null) throw new Error('set_tooltip: data must be an object');
    pageState.tooltipEnabled = Boolean(data.enabled);
    if (!pageState.tooltipEnabled) {
      for (const tooltip of Array.from(document.querySelectorAll<HTMLElement>('.floating-tooltip'))) hideTooltip(tooltip);
    }
  },
} satisfies TypedActionTable;

// Each cell gets its tooltip element once its chart is in it, after the chart's own element.
chartCreated.add((_chartId, _chart, cell) => {
  if (cell.querySelector('.floating-tooltip')) return;
  const tooltip = document.createElement('div');
  tooltip.className = 'floating-tooltip';
  cell.appendChild(tooltip);
});
