// Every label that shows a time: the crosshair's time label, the time-axis ticks and the floating
// tooltip's header. They read `pageState.chartTimeZone` each time they format (British day-month
// order, locale "en-GB"), so a zone change shows at once on every chart. A tick reads by the kind of
// mark the chart asks for: "09:15" for a time of day, "15 Nov" for a day, "Nov" for a month, "2024"
// for a year. A chart whose bars are less than a minute apart shows seconds on its axis and crosshair;
// one whose bars are a day or more apart shows the crosshair's date alone, with its whole year.
// A tick whose label would be cut at an end of the axis goes without one (`time-axis-ends.ts`).
import type { BusinessDay, DeepPartial, IChartApi, Time, TimeChartOptions } from 'lightweight-charts';
import type { TypedActionTable } from './actions';
import { isNonEmptyString } from './checks';
import { timeZoneChanged } from './page-hooks';
import { charts, pageState } from './state';
import { measureText, TimeAxisEnds } from './time-axis-ends';
import { warnAboutCommand } from './report';

const LOCALE = 'en-GB';
const FALLBACK_ZONE = 'UTC';

type LabelKind =
  | 'crosshair'
  | 'crosshairSeconds'
  | 'crosshairDay'
  | 'tooltipSeconds'
  | 'zone'
  | 'tick'
  | 'tooltip'
  | 'tickYear'
  | 'tickMonth'
  | 'tickTime'
  | 'tickSeconds';

const FIELDS: Record<LabelKind, Intl.DateTimeFormatOptions> = {
  // "15 Nov 23, 03:43" before the first comma is removed. `hourCycle` h23 keeps midnight "00:00".
  crosshair: { day: 'numeric', month: 'short', year: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  crosshairSeconds: {
    day: 'numeric',
    month: 'short',
    year: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  },
  // Bars of a day or longer: the date alone, with the whole year ("15 Nov 2023").
  crosshairDay: { day: 'numeric', month: 'short', year: 'numeric' },
  zone: { timeZoneName: 'shortOffset' },
  tick: { day: 'numeric', month: 'short' },
  tooltip: { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  tooltipSeconds: { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' },
  tickYear: { year: 'numeric' },
  tickMonth: { month: 'short' },
  tickTime: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  tickSeconds: { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' },
};

/**
 * The chart library's kinds of tick mark (its `TickMarkType`: Year, Month, DayOfMonth, Time,
 * TimeWithSeconds) and the label each one gets. Any other kind reads as a day.
 */
const TICK_KINDS: readonly LabelKind[] = ['tickYear', 'tickMonth', 'tick', 'tickTime', 'tickSeconds'];

// Formatters are built once per zone and kind: the chart calls them for every tick on every frame.
const formatterCache = new Map<string, Intl.DateTimeFormat>();
const reportedZones = new Set<string>();

function formatterFor(kind: LabelKind, zone: string = pageState.chartTimeZone): Intl.DateTimeFormat {
  const key = `${kind}|${zone}`;
  let formatter = formatterCache.get(key);
  if (!formatter) {
    try {
      formatter = new Intl.DateTimeFormat(LOCALE, { ...FIELDS[kind], timeZone: zone });
    } catch {
      // A zone the time-zone data does not know: label in UTC, and say so once per name.
      if (!reportedZones.has(zone)) {
        reportedZones.add(zone);
        warnAboutCommand(`Time zone "${zone}" is unknown; time labels use ${FALLBACK_ZONE}`);
      }
      formatter = new Intl.DateTimeFormat(LOCALE, { ...FIELDS[kind], timeZone: FALLBACK_ZONE });
    }
    formatterCache.set(key, formatter);
  }
  return formatter;
}

/** The crosshair's label on the time axis: "15 Nov 23 03:43". Non-numeric times are shown as text. */
export function crosshairTimeLabel(time: Time): string {
  if (typeof time !== 'number') return String(time);
  return formatterFor('crosshair')
    .format(time * 1000)
    .replace(',', '');
}

/** The crosshair's label for bars under a minute: "15 Nov 23 03:43:20". */
export function crosshairSecondsLabel(time: Time): string {
  if (typeof time !== 'number') return String(time);
  return formatterFor('crosshairSeconds')
    .format(time * 1000)
    .replace(',', '');
}

/** The crosshair's label for daily (or longer) bars: "15 Nov 2023", no time of day. */
export function crosshairDayLabel(time: Time): string {
  if (typeof time !== 'number') return String(time);
  return formatterFor('crosshairDay').format(time * 1000);
}

/** The zone the labels are in, as an offset: "UTC+5:30", "UTC-4", "UTC" (at the given instant). */
export function zoneLabel(zone: string = pageState.chartTimeZone, at: number = Date.now()): string {
  const part = formatterFor('zone', zone)
    .formatToParts(at)
    .find((p) => p.type === 'timeZoneName');
  // Engines write UTC itself as "GMT" or "GMT+0".
  const text = part ? part.value.replace(/^GMT/, 'UTC').replace(/^UTC[+-]0(:00)?$/, 'UTC') : 'UTC';
  return text === '' ? 'UTC' : text;
}

function isBusinessDay(time: unknown): time is BusinessDay {
  return typeof time === 'object' && time !== null && typeof (time as BusinessDay).year === 'number';
}

/**
 * A time-axis tick by the kind of mark: "2024", "Nov", "15 Nov", "09:15" or "09:15:30"; "" for an
 * invalid date. Without a kind it reads as a day. Times given as dates ("2023-11-15" or a business
 * day object) name a calendar day, not an instant: they are labelled as that day in every zone.
 */
export function tickMarkLabel(time: Time, tickMarkType?: number): string {
  const kind = (typeof tickMarkType === 'number' && TICK_KINDS[tickMarkType]) || 'tick';
  if (typeof time === 'number') {
    const date = new Date(time * 1000);
    return Number.isNaN(date.getTime()) ? '' : formatterFor(kind).format(date);
  }
  const date = isBusinessDay(time) ? new Date(Date.UTC(time.year, time.month - 1, time.day)) : new Date(String(time));
  if (Number.isNaN(date.getTime())) return '';
  return formatterFor(kind, FALLBACK_ZONE).format(date);
}

/** The floating tooltip's time: "15 Nov, 03:43"; with seconds "15 Nov, 03:43:20"; for daily bars "15 Nov 2023". */
export function tooltipTimeLabel(time: number, seconds: boolean | 'days' = false): string {
  if (seconds === 'days') return formatterFor('crosshairDay').format(time * 1000);
  return formatterFor(seconds ? 'tooltipSeconds' : 'tooltip').format(time * 1000);
}

/** Charts whose bars are less than a minute apart: their labels show seconds. */
const secondCharts = new WeakSet<IChartApi>();
/** Charts whose bars are a day or more apart: the crosshair shows the date alone. */
const dayCharts = new WeakSet<IChartApi>();
/** The smallest step of daily bars: a day, less the hour a change to summer time takes out of one. */
const DAY_STEP = 86_400 - 3_600;
/** Times looked at for the bar step. */
const STEP_SAMPLE = 500;

/** The smallest step between successive numeric times of the first points; 0 when there is none. */
export function barStep(points: unknown): number {
  if (!Array.isArray(points)) return 0;
  let step = 0;
  let previous: number | null = null;
  const end = Math.min(points.length, STEP_SAMPLE);
  for (let i = 0; i < end; i++) {
    const point: unknown = points[i];
    const time = point !== null && typeof point === 'object' ? (point as { time?: unknown }).time : undefined;
    if (typeof time !== 'number' || !Number.isFinite(time)) continue;
    if (previous !== null && time > previous && (step === 0 || time - previous < step)) step = time - previous;
    previous = time;
  }
  return step;
}

/** True when the chart's labels show seconds (its bars are under a minute apart). */
export function showsSeconds(chart: IChartApi | undefined): boolean {
  return chart !== undefined && secondCharts.has(chart);
}

/** True when the chart's bars are a day or more apart: its crosshair and tooltip show dates alone. */
export function showsDays(chart: IChartApi | undefined): boolean {
  return chart !== undefined && dayCharts.has(chart);
}

/** Shows seconds on the chart's labels when the data's bars are under a minute apart; minutes otherwise. */
export function followBarStep(chart: IChartApi, points: unknown): void {
  const step = barStep(points);
  if (step === 0) return;
  const seconds = step < 60;
  const days = step >= DAY_STEP;
  if (seconds === secondCharts.has(chart) && days === dayCharts.has(chart)) return;
  if (seconds) secondCharts.add(chart);
  else secondCharts.delete(chart);
  if (days) dayCharts.add(chart);
  else dayCharts.delete(chart);
  chart.applyOptions(timeLabelOptions(chart));
}

const axisEnds = new WeakMap<IChartApi, TimeAxisEnds>();

/** The chart's tick labels, left out where they would be cut at an end of its time axis. */
export function timeAxisEnds(chart: IChartApi): TimeAxisEnds {
  let ends = axisEnds.get(chart);
  if (!ends) {
    ends = new TimeAxisEnds(chart, tickMarkLabel, measureText);
    axisEnds.set(chart, ends);
  }
  return ends;
}

/**
 * The chart options that install the page's time labels (with seconds for a chart of second bars);
 * for a chart, its ticks keep their labels whole at the ends of the axis.
 */
export function timeLabelOptions(chart?: IChartApi): DeepPartial<TimeChartOptions> {
  const seconds = chart !== undefined && secondCharts.has(chart);
  const days = chart !== undefined && dayCharts.has(chart);
  return {
    localization: { timeFormatter: seconds ? crosshairSecondsLabel : days ? crosshairDayLabel : crosshairTimeLabel },
    timeScale: { tickMarkFormatter: chart ? timeAxisEnds(chart).formatter : tickMarkLabel, secondsVisible: seconds },
  };
}

/** Gives a new chart the page's time labels, kept whole at the ends of its time axis as its view moves. */
export function installTimeLabels(chart: IChartApi): void {
  chart.applyOptions(timeLabelOptions(chart));
  timeAxisEnds(chart).watch();
}

export const timeLabelActions = {
  set_timezone(_chart, command) {
    const data = command.data;
    if (data === null || typeof data !== 'object') throw new Error('set_timezone needs a data object');
    const zone = isNonEmptyString(data.timezone) ? data.timezone : FALLBACK_ZONE;
    // The labels are formatted when the chart next draws, while a later command runs: an unknown zone
    // is said now, under this command.
    formatterFor('tick', zone);
    pageState.chartTimeZone = zone;
    // Hidden charts too: they show the new zone as soon as they are shown again.
    for (const chart of charts.values()) chart.applyOptions(timeLabelOptions(chart));
    timeZoneChanged.call(zone);
  },
} satisfies TypedActionTable;
