// Indicator bands below the price area. Every series stays in the chart's single pane; a band is a
// price scale whose id starts with "pane_", squeezed by its margins into a strip at the bottom of the
// chart, while the main scale ("right") keeps its series clear of the strips, and the volume bars
// ("volume" scale) fill the lowest fifth of the main area, above the strips. Nothing is stored: each
// run derives the bands from the series registry.
import type { IChartApi } from 'lightweight-charts';
import type { ActionTable } from './actions';
import { charts, chartSeriesMap, seriesMap } from './state';

export const PANE_PREFIX = 'pane_';
export const VOLUME_SCALE = 'volume';
const MAIN_SCALE = 'right';
/** The volume bars' share of the main area, at its bottom. */
const VOLUME_SHARE = 0.2;
const NO_PANE_MARGINS = { top: 0.1, bottom: 0.1 };
const MAIN_TOP = 0.05;
const MAX_SHARE = 0.5;
const SHARE_PER_PANE = 0.2;
const GAP = 0.02;
/** A hidden pane's scale sits at the bottom edge with no height: nothing of it is in view. */
const HIDDEN_PANE_MARGINS = { top: 1, bottom: 0 };

export interface Margins {
  top: number;
  bottom: number;
}

export interface PaneLayout {
  main: Margins;
  /** The volume scale: the lowest part of the area above the bands. */
  volume: Margins;
  /** Visible panes in band order, highest first. */
  panes: Array<{ id: string; margins: Margins }>;
}

export function isPaneScale(priceScaleId: unknown): priceScaleId is string {
  return typeof priceScaleId === 'string' && priceScaleId.startsWith(PANE_PREFIX);
}

/** Plain code-unit order, so "pane_10" comes before "pane_2". */
function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The margins for a set of visible pane ids. */
export function computePaneLayout(visiblePanes: Iterable<string>): PaneLayout {
  const ids = [...visiblePanes].sort(codeUnitOrder);
  const count = ids.length;
  if (count === 0) return { main: { ...NO_PANE_MARGINS }, volume: volumeMargins(0), panes: [] };
  const share = Math.min(MAX_SHARE, SHARE_PER_PANE * count);
  const slot = share / count;
  const panes = ids.map((id, g) => {
    const bottom = (count - 1 - g) * slot;
    // From 25 panes on the slot is no wider than the gap, and the band would vanish or turn inside
    // out (margins the chart library refuses): then the gap shrinks to half the slot.
    const gap = slot > GAP ? GAP : slot / 2;
    const top = Math.min(1 - share + g * slot + gap, 1 - bottom);
    return { id, margins: { top, bottom } };
  });
  return { main: { top: MAIN_TOP, bottom: share + GAP }, volume: volumeMargins(share + GAP), panes };
}

/** The volume scale's margins when the bands take `bandsShare` of the chart's height. */
function volumeMargins(bandsShare: number): Margins {
  return { top: (1 - VOLUME_SHARE) * (1 - bandsShare), bottom: bandsShare };
}

interface ChartScales {
  /** Every pane id the chart's series use, and those of them with a visible series. */
  known: Set<string>;
  visible: Set<string>;
  hasVolume: boolean;
}

function scalesOf(chart: IChartApi): ChartScales {
  let chartId: string | undefined;
  for (const [id, candidate] of charts) {
    if (candidate === chart) chartId = id;
  }
  const scales: ChartScales = { known: new Set(), visible: new Set(), hasVolume: false };
  for (const seriesId of (chartId && chartSeriesMap.get(chartId)) || []) {
    const series = seriesMap.get(seriesId);
    if (!series) continue;
    const options = series.options();
    if (options.priceScaleId === VOLUME_SCALE) scales.hasVolume = true;
    if (!isPaneScale(options.priceScaleId)) continue;
    scales.known.add(options.priceScaleId);
    if (options.visible !== false) scales.visible.add(options.priceScaleId);
  }
  return scales;
}

/**
 * Recomputes the bands of a chart. `extraPaneId` counts as a visible pane although no series uses it
 * yet (a series about to be created on it).
 */
export function ensurePaneLayout(chart?: IChartApi | null, extraPaneId?: string): void {
  if (!chart) return;
  const { known, visible, hasVolume } = scalesOf(chart);
  if (typeof extraPaneId === 'string' && extraPaneId !== '') {
    known.add(extraPaneId);
    visible.add(extraPaneId);
  }

  const layout = computePaneLayout(visible);
  chart.priceScale(MAIN_SCALE).applyOptions({ scaleMargins: layout.main });
  if (hasVolume) chart.priceScale(VOLUME_SCALE).applyOptions({ scaleMargins: layout.volume });
  for (const pane of layout.panes) {
    chart.priceScale(pane.id).applyOptions({ scaleMargins: pane.margins, borderVisible: false });
  }
  for (const id of known) {
    if (!visible.has(id)) chart.priceScale(id).applyOptions({ scaleMargins: HIDDEN_PANE_MARGINS, borderVisible: false });
  }
}

/** Places a chart's volume bars above its current bands, leaving every other scale as it is. */
export function placeVolume(chart: IChartApi): void {
  chart.priceScale(VOLUME_SCALE).applyOptions({ scaleMargins: computePaneLayout(scalesOf(chart).visible).volume });
}

export const paneActions = {
  // As an action the layout runs with no additional pane: the command is never taken for a pane id.
  ensurePaneLayout(chart) {
    ensurePaneLayout(chart);
  },
} satisfies ActionTable;
