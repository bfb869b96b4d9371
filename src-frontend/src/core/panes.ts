// Indicator bands below the price area, as panes of the chart library. The main pane (index 0) holds
// every series on the main, volume and other plain scales; each distinct price scale id starting with
// "pane_" that has a visible series gets a pane of its own below it, in plain code-unit order of the
// ids, with its price scale there. The main scale's labels therefore stay in the main pane, and the
// volume bars fill the lowest fifth of the main pane. A pane whose series are all hidden takes no
// room: its series wait, hidden, in the main pane on their own overlay scale until one is shown again.
// Nothing is stored: each run derives the panes from the series the chart holds.
import type { IChartApi, IPaneApi, ISeriesApi, PriceScaleOptions, SeriesType, Time } from 'lightweight-charts';
import type { TypedActionTable } from './actions';
import { charts } from './state';

export const PANE_PREFIX = 'pane_';
export const VOLUME_SCALE = 'volume';
const MAIN_SCALE = 'right';
const MAIN_MARGINS = { top: 0.1, bottom: 0.1 };
/** The main scale's margins on a chart without bands: those a fresh chart starts with. */
export const FRESH_MAIN_MARGINS = { top: 0.05, bottom: 0.05 };
/** The volume bars' place in the main pane: its lowest fifth. */
const VOLUME_MARGINS = { top: 0.8, bottom: 0 };
/** A band's series keep a little room above and below inside their pane. */
const BAND_MARGINS = { top: 0.1, bottom: 0.1 };
/** Each band's share of the chart's height, and the most all bands together take. */
const SHARE_PER_PANE = 0.2;
const MAX_SHARE = 0.5;
/** A band is at least this high (pixels) where the chart is tall enough: a fifth of a small chart
 * leaves an oscillator too low to read. All bands together still take at most `MAX_SHARE`. */
const READABLE_BAND_HEIGHT = 100;
/** The chart library refuses to make a pane lower than this (pixels) through `setHeight`. */
const LIBRARY_MIN_PANE_HEIGHT = 30;
/** Heights within this many pixels of their aim are left alone. */
const HEIGHT_TOLERANCE = 1;
/** Each fitting step needs the library to have laid out the previous one; a few frames suffice. */
const MAX_FIT_STEPS = 12;

type AnySeries = ISeriesApi<SeriesType, Time>;

export function isPaneScale(priceScaleId: unknown): priceScaleId is string {
  return typeof priceScaleId === 'string' && priceScaleId.startsWith(PANE_PREFIX);
}

/** Plain code-unit order, so "pane_10" comes before "pane_2". */
function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The shares of the chart's pane height: the main pane's, then one per band, for `bandCount` bands
 * (each band 20 %, all bands together at most 50 %).
 */
export function paneShares(bandCount: number, withMain = true): number[] {
  if (!withMain) return bandCount > 0 ? Array.from({ length: bandCount }, () => 1 / bandCount) : [];
  if (bandCount === 0) return [1];
  const share = Math.min(MAX_SHARE, SHARE_PER_PANE * bandCount);
  return [1 - share, ...Array.from({ length: bandCount }, () => share / bandCount)];
}

interface Plan {
  /** The series of each pane, top to bottom. */
  groups: AnySeries[][];
  /** Whether groups[0] is the main pane (it may be empty). */
  withMain: boolean;
  bandIds: string[];
}

function allSeries(chart: IChartApi): AnySeries[] {
  return chart.panes().flatMap((pane) => pane.getSeries());
}

/**
 * Where every series of the chart belongs. The main pane stays while the chart's first pane holds no
 * series of a shown band (an empty chart keeps its empty main pane above the bands); once the library
 * has dropped it (its last series removed while bands remained), it comes back with a main series.
 */
function planOf(chart: IChartApi): Plan {
  const main: AnySeries[] = [];
  const bands = new Map<string, AnySeries[]>();
  const hiddenBands = new Map<string, AnySeries[]>();
  for (const series of allSeries(chart)) {
    const { priceScaleId, visible } = series.options();
    if (!isPaneScale(priceScaleId)) {
      main.push(series);
      continue;
    }
    const target = visible === false ? hiddenBands : bands;
    const list = target.get(priceScaleId) ?? [];
    list.push(series);
    target.set(priceScaleId, list);
  }
  // A band shows while any of its series is visible; then its hidden series stay with it.
  for (const [id, hidden] of hiddenBands) {
    const shown = bands.get(id);
    if (shown) shown.push(...hidden);
    else main.push(...hidden);
  }
  const bandIds = [...bands.keys()].sort(codeUnitOrder);
  const firstPane = chart.panes()[0];
  const bandSeries = new Set(bandIds.flatMap((id) => bands.get(id)!));
  const firstHoldsBand = firstPane !== undefined && firstPane.getSeries().some((s) => bandSeries.has(s));
  const withMain = main.length > 0 || !firstHoldsBand;
  const groups = bandIds.map((id) => bands.get(id)!);
  if (withMain) groups.unshift(main);
  return { groups, withMain, bandIds };
}

function paneIndexOf(chart: IChartApi, series: AnySeries): number {
  return chart.panes().findIndex((pane) => pane.getSeries().includes(series));
}

/**
 * The pane a new series goes into: its band's pane when the band is shown, a new pane at the bottom
 * for a new band (the next layout run puts it in its place), else the main pane, or a new pane when
 * the chart has no main pane at the moment.
 */
export function paneIndexForNewSeries(chart: IChartApi, priceScaleId: unknown, visible: unknown): number {
  const panes = chart.panes();
  const plan = planOf(chart);
  if (isPaneScale(priceScaleId) && visible !== false) {
    const at = plan.bandIds.indexOf(priceScaleId);
    if (at >= 0) {
      const index = paneIndexOf(chart, plan.groups[at + (plan.withMain ? 1 : 0)][0]);
      if (index >= 0) return index;
    }
    return panes.length;
  }
  return plan.withMain ? 0 : panes.length;
}

/** Moves the series so that pane i holds exactly the series of group i; the library drops empty panes. */
function placeSeries(chart: IChartApi, groups: AnySeries[][]): void {
  let index = 0;
  for (const group of groups) {
    if (group.length === 0) {
      // Only the main pane may stand empty, and only where the chart kept its first pane.
      if (chart.panes()[index]?.getSeries().length === 0) index += 1;
      continue;
    }
    for (const series of group) {
      if (paneIndexOf(chart, series) !== index) moveKeepingScale(chart, series, index);
    }
    index += 1;
  }
}

/**
 * Moves a series to another pane. An overlay scale there is a new one: the options of the scale the
 * series leaves (configured margins, mode, ...) go with it. Band scales get theirs from the layout run.
 */
function moveKeepingScale(chart: IChartApi, series: AnySeries, index: number): void {
  let scaleOptions: PriceScaleOptions | null = null;
  try {
    scaleOptions = series.priceScale().options();
  } catch {
    scaleOptions = null;
  }
  series.moveToPane(Math.min(index, chart.panes().length));
  if (scaleOptions && !isPaneScale(series.options().priceScaleId)) {
    // The main and left scales are the chart's own and keep their options; overlay scales start anew.
    const id = series.options().priceScaleId;
    if (id !== MAIN_SCALE && id !== 'left') series.priceScale().applyOptions(scaleOptions);
  }
}

/** The scale options each run sets: the main scale, the volume scale and every shown band's scale. */
function applyMargins(chart: IChartApi, plan: Plan): void {
  const mainGroup = plan.withMain ? plan.groups[0] : [];
  const bandGroups = plan.withMain ? plan.groups.slice(1) : plan.groups;
  // Once the last band has gone (a series removed, the chart cleared), the chart looks as a fresh one.
  chart.priceScale(MAIN_SCALE).applyOptions({ scaleMargins: bandGroups.length > 0 ? MAIN_MARGINS : FRESH_MAIN_MARGINS });
  if (mainGroup.some((s) => s.options().priceScaleId === VOLUME_SCALE)) {
    const volume = mainGroup.find((s) => s.options().priceScaleId === VOLUME_SCALE)!;
    volume.priceScale().applyOptions({ scaleMargins: VOLUME_MARGINS });
  }
  for (const group of bandGroups) {
    group[0].priceScale().applyOptions({ scaleMargins: BAND_MARGINS, borderVisible: false });
  }
  // Hidden bands waiting in the main pane: out of the way, and without a border.
  for (const series of mainGroup) {
    if (isPaneScale(series.options().priceScaleId))
      series.priceScale().applyOptions({ scaleMargins: BAND_MARGINS, borderVisible: false });
  }
}

/**
 * One step towards the panes' aimed heights, from the heights of the library's last layout: the pane
 * furthest from its aim gets it (the library spreads the difference over the others). False when
 * nothing is left to do or the heights cannot be set; true when another step may be needed.
 */
export function fitPaneHeightsStep(chart: IChartApi, shares: number[]): boolean {
  const panes: IPaneApi<Time>[] = chart.panes();
  if (panes.length < 2 || panes.length !== shares.length) return false;
  const heights = panes.map((pane) => pane.getHeight());
  const total = heights.reduce((a, b) => a + b, 0);
  // A pane the library has not laid out yet: try again after its next frame.
  if (!(total > 0) || heights.some((h) => h <= 0)) return true;
  if (total - LIBRARY_MIN_PANE_HEIGHT * (panes.length - 1) < LIBRARY_MIN_PANE_HEIGHT) return false;
  const aims = paneAims(shares, total);
  if (aims === null) return false;
  let worst = -1;
  let worstError = HEIGHT_TOLERANCE;
  heights.forEach((h, i) => {
    const error = Math.abs(h - aims[i]);
    if (error > worstError) {
      worst = i;
      worstError = error;
    }
  });
  if (worst < 0) return false;
  panes[worst].setHeight(Math.round(aims[worst]));
  return true;
}

/**
 * The panes' aimed heights in pixels for `total` pixels. A band gets its share, yet at least
 * `READABLE_BAND_HEIGHT` while the bands together stay within `MAX_SHARE`; bands the library would not
 * make that low get its least height, taken from the first pane; null when even that does not fit.
 */
export function paneAims(shares: number[], total: number): number[] | null {
  const bands = shares.length - 1;
  const readable = bands > 0 ? Math.min(READABLE_BAND_HEIGHT, (total * MAX_SHARE) / bands) : 0;
  const aims = shares.map((share, i) =>
    Math.max(LIBRARY_MIN_PANE_HEIGHT, i === 0 ? share * total : Math.max(share * total, readable)),
  );
  const others = aims.slice(1).reduce((a, b) => a + b, 0);
  aims[0] = total - others;
  return aims[0] < LIBRARY_MIN_PANE_HEIGHT ? null : aims;
}

const fitting = new WeakMap<IChartApi, { steps: number }>();
/** The pane structure each chart's heights were last fitted for: a height the user dragged stays until it changes. */
const fittedFor = new WeakMap<IChartApi, string>();

/**
 * Brings the panes to their shares. `setHeight` works from the heights of the last layout, so each
 * step waits for the library to have drawn the previous one (its own frame comes first).
 */
function fitPaneHeights(chart: IChartApi): void {
  const running = fitting.get(chart);
  if (running) {
    running.steps = 0;
    return;
  }
  const state = { steps: 0 };
  fitting.set(chart, state);
  const step = (): void => {
    let again = false;
    try {
      const plan = planOf(chart);
      again = state.steps < MAX_FIT_STEPS && fitPaneHeightsStep(chart, paneShares(plan.bandIds.length, plan.withMain));
    } catch (err) {
      // A chart removed meanwhile, or a library refusal: the panes keep the heights they have.
      console.warn('Pane heights not set:', err instanceof Error ? err.message : String(err));
    }
    state.steps += 1;
    if (again) requestAnimationFrame(() => requestAnimationFrame(step));
    else fitting.delete(chart);
  };
  requestAnimationFrame(() => requestAnimationFrame(step));
}

/**
 * Puts every series of the chart in its pane, sets the scales' margins and brings the panes to their
 * heights. `_extraPaneId` is accepted for callers that name a band about to get its first series; the
 * band gets its pane when that series is added.
 */
export function ensurePaneLayout(chart?: IChartApi | null, _extraPaneId?: string): void {
  if (!chart) return;
  const plan = planOf(chart);
  placeSeries(chart, plan.groups);
  applyMargins(chart, plan);
  const structure = `${plan.withMain}|${chart.panes().length}|${plan.bandIds.join('\u0000')}`;
  if (fittedFor.get(chart) === structure) return;
  fittedFor.set(chart, structure);
  fitPaneHeights(chart);
}

/** Places a chart's volume bars in the lowest fifth of its main pane, leaving every other scale as it is. */
export function placeVolume(chart: IChartApi): void {
  chart.priceScale(VOLUME_SCALE).applyOptions({ scaleMargins: VOLUME_MARGINS });
}

/** Lays out the panes of every chart again (a series was hidden or shown, an indicator removed). */
export function layOutAllPanes(): void {
  for (const chart of charts.values()) ensurePaneLayout(chart);
}

export const paneActions = {
  // As an action the layout runs with no additional pane: the command is never taken for a pane id.
  ensurePaneLayout(chart) {
    ensurePaneLayout(chart);
  },
} satisfies TypedActionTable;
