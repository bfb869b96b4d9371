// The floating tooltip of each chart: the first series' open, high, low and close at the crosshair's
// time. Off after start-up; `set_tooltip` switches it for all charts together. The element (class
// `floating-tooltip`, one per cell) is placed by the style sheet and shown only through its opacity.
import type { Time } from 'lightweight-charts';
import { type ActionTable, type Command } from '../core/actions';
import { chartCreated } from '../core/page-hooks';
import { ohlcOf, type PricePoint } from '../core/price-point';
import { pageState } from '../core/state';
import { tooltipTimeLabel } from '../core/time-labels';

export function hideTooltip(tooltip: HTMLElement): void {
  tooltip.style.opacity = '0';
}

function row(label: string, value: number, direction: string): HTMLDivElement {
  const line = document.createElement('div');
  line.className = 'tooltip-row';
  const labelSpan = document.createElement('span');
  labelSpan.textContent = label;
  const valueSpan = document.createElement('span');
  valueSpan.className = direction;
  valueSpan.textContent = value.toFixed(2);
  line.append(labelSpan, valueSpan);
  return line;
}

/** Fills the tooltip with a point of the chart's first series and shows it. */
export function showTooltip(tooltip: HTMLElement, seriesName: unknown, time: Time, point: PricePoint): void {
  const { open, high, low, close } = ohlcOf(point);
  const direction = close >= open ? 'up' : 'down';
  const timeText = typeof time === 'number' ? tooltipTimeLabel(time) : String(time);

  const header = document.createElement('div');
  header.className = 'tooltip-header';
  header.textContent = `${seriesName ? String(seriesName) : 'Chart'} \u2022 ${timeText}`;
  tooltip.replaceChildren(
    header,
    row('Open', open, direction),
    row('High', high, direction),
    row('Low', low, direction),
    row('Close', close, direction),
  );
  tooltip.style.opacity = '1';
}

interface SetTooltipCommand extends Command {
  data: { enabled?: unknown };
}

export const tooltipActions = {
  set_tooltip(_chart, command) {
    const { data } = command as SetTooltipCommand;
    if (typeof data !== 'object' || data === null) throw new Error('set_tooltip: data must be an object');
    pageState.tooltipEnabled = Boolean(data.enabled);
    if (!pageState.tooltipEnabled) {
      for (const tooltip of Array.from(document.querySelectorAll<HTMLElement>('.floating-tooltip'))) hideTooltip(tooltip);
    }
  },
} satisfies ActionTable;

// Each cell gets its tooltip element once its chart is in it, after the chart's own element.
chartCreated.add((_chartId, _chart, cell) => {
  if (cell.querySelector('.floating-tooltip')) return;
  const tooltip = document.createElement('div');
  tooltip.className = 'floating-tooltip';
  cell.appendChild(tooltip);
});
