// Price alerts: a price on a series, drawn as a dashed price line with a bell on the price axis. Each
// tick of the series is compared with the previous value; one that crosses the price (in the alert's
// direction) shows a notification and sends `alert_triggered`, once per crossing: the value has to go
// back over the price before the alert fires again.
import { bridgePresent, emitToBackend } from '../../core/bridge';
import type { CommandMap } from '../../core/actions';
import { notifySlot, seriesRemoved, seriesTicked } from '../../core/page-hooks';
import { warnAboutCommand, warnAboutMissing } from '../../core/report';
import { storeOf } from '../../core/series-store';
import { chartSeriesMap, seriesMap, type PageSeries } from '../../core/state';
import { OUTBOUND } from '../../core/outbound.generated';
import type { IPriceLine } from 'lightweight-charts';

export type AlertCondition = 'crossing' | 'crossing_up' | 'crossing_down';

export interface Alert {
  id: string;
  chartId: string;
  seriesId: string;
  price: number;
  condition: AlertCondition;
  line: IPriceLine;
  series: PageSeries;
  /** The series' value at the last tick seen, or null before one. */
  last: number | null;
}

const ALERT_COLOUR = '#ff9800';
/**
 * A price that hovers on an alert's level crosses it over and over: every crossing is sent, but an
 * alert shows at most one notification card in this long, so the cards never bury the window.
 */
const NOTIFY_GAP_MS = 2000;
const lastNotified = new Map<string, number>();
const alerts = new Map<string, Alert>();
const listeners: Array<() => void> = [];

/** Told whenever the set of alerts changes (the store of the person's drawings saves them). */
export function onAlertsChange(listener: () => void): void {
  listeners.push(listener);
}

function changed(): void {
  for (const listener of listeners) listener();
}

export function alertsOf(seriesId?: string): Alert[] {
  return [...alerts.values()].filter((a) => seriesId === undefined || a.seriesId === seriesId);
}

function lastValue(series: PageSeries): number | null {
  const store = storeOf(series);
  return store && store.length > 0 ? store.value[store.length - 1] : null;
}

/** Sets an alert; a problem is said and nothing is set. Returns whether it was set. */
export function setAlert(chartId: string, seriesId: string, id: string, price: number, condition: AlertCondition): boolean {
  const series = seriesMap.get(seriesId);
  if (!series || !chartSeriesMap.get(chartId)?.has(seriesId)) {
    warnAboutCommand(`create_alert "${id}": no series "${seriesId}" on ${chartId}; no alert set`);
    return false;
  }
  if (!Number.isFinite(price)) {
    warnAboutCommand(`create_alert "${id}": "price" is not a finite number; no alert set`);
    return false;
  }
  removeAlert(id, false);
  const line = series.createPriceLine({
    price,
    color: ALERT_COLOUR,
    lineWidth: 1,
    lineStyle: 2,
    axisLabelVisible: true,
    title: '\u{1F514}',
  });
  alerts.set(id, { id, chartId, seriesId, price, condition, line, series, last: lastValue(series) });
  changed();
  return true;
}

export function removeAlert(id: string, tell = true): boolean {
  const alert = alerts.get(id);
  if (!alert) return false;
  try {
    alert.series.removePriceLine(alert.line);
  } catch {
    /* the series is gone */
  }
  alerts.delete(id);
  lastNotified.delete(id);
  if (tell) changed();
  return true;
}

function crossing(alert: Alert, before: number, now: number): 'up' | 'down' | null {
  const up = before < alert.price && now >= alert.price;
  const down = before > alert.price && now <= alert.price;
  if (up && alert.condition !== 'crossing_down') return 'up';
  if (down && alert.condition !== 'crossing_up') return 'down';
  return null;
}

seriesTicked.add((chartId, seriesId, time, value) => {
  if (alerts.size === 0) return;
  for (const alert of alerts.values()) {
    if (alert.seriesId !== seriesId) continue;
    const before = alert.last;
    alert.last = value;
    if (before === null) continue;
    const direction = crossing(alert, before, value);
    if (!direction) continue;
    const name = alert.series._name;
    const label = typeof name === 'string' && name !== '' ? name : seriesId;
    const now = performance.now();
    if (now - (lastNotified.get(alert.id) ?? -Infinity) >= NOTIFY_GAP_MS) {
      lastNotified.set(alert.id, now);
      notifySlot.get()?.(
        `Alert ${alert.id}: ${label} crossed ${direction === 'up' ? 'up' : 'down'} through ${alert.price}`,
        'warning',
      );
    }
    if (bridgePresent()) {
      void emitToBackend(OUTBOUND.alert_triggered, {
        chartId: alert.chartId || chartId,
        seriesId,
        id: alert.id,
        price: alert.price,
        time,
        value,
        direction,
      }).catch(() => {});
    }
  }
});

seriesRemoved.add((_chartId, seriesId) => {
  for (const alert of alertsOf(seriesId)) {
    alerts.delete(alert.id);
  }
});

export const alertActions = {
  create_alert(_chart: unknown, command: CommandMap['create_alert'], chartId: string) {
    setAlert(chartId, command.seriesId, command.id, command.price, command.condition ?? 'crossing');
  },
  remove_alert(_chart: unknown, command: CommandMap['remove_alert']) {
    if (!removeAlert(command.id)) warnAboutMissing(`remove_alert "${command.id}": no alert has this id; nothing removed`);
  },
};
