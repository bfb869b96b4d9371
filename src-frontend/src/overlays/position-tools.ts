// Position tools: one planned trade drawn over the chart, with its take-profit and stop-loss zones,
// the dashed entry line and a statistics box (side, quantity, prices, ratio, reward and risk).
import { given } from '../core/checks';
import { overlayRelayout } from '../core/page-hooks';
import { badNumberField, priceY, setRect, setStyle, timeX, type ChartView } from './overlay-layer';
import { OverlayManager } from './overlay-manager';
import type { CommandMap } from '../core/actions';

/** A position tool's fields, as create_position gives them. */
export type PositionData = CommandMap['create_position']['data'];

export interface PositionRecord {
  id: string;
  chartId: string;
  data: PositionData;
  element: HTMLDivElement;
  profitEl: HTMLDivElement;
  lossEl: HTMLDivElement;
  entryEl: HTMLDivElement;
  statsEl: HTMLDivElement;
  /** False until a layout has placed the tool; an unplaced tool stays hidden. */
  placed: boolean;
  /** The figures the statistics box shows now; it is rebuilt when they change. */
  shownStats: string;
}

/** The container width used when the chart has no position container. */
const NO_CONTAINER_WIDTH = 2000;

const REQUIRED_NUMBERS = ['entry_price', 'tp_price', 'sl_price', 'start_time'] as const;
const OPTIONAL_NUMBERS = ['end_time'] as const;

export interface PositionFigures {
  long: boolean;
  quantity: number;
  ratio: string;
  reward: number;
  risk: number;
}

function quantityOf(data: PositionData): number {
  const quantity = data.quantity;
  return !given(quantity) || quantity === 0 ? 1 : (quantity as number);
}

/** Ratio, reward and risk of a position; the ratio is "∞" when the stop-loss sits on the entry. */
export function positionFigures(data: PositionData): PositionFigures {
  const long = data.type === 'long';
  const quantity = quantityOf(data);
  const riskDistance = Math.abs(data.entry_price - data.sl_price);
  const rewardDistance = Math.abs(data.tp_price - data.entry_price);
  return {
    long,
    quantity,
    ratio: riskDistance === 0 ? '\u221e' : (rewardDistance / riskDistance).toFixed(2),
    reward: (long ? data.tp_price - data.entry_price : data.entry_price - data.tp_price) * quantity,
    risk: riskDistance * quantity,
  };
}

function span(className: string, text: string): HTMLSpanElement {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}

function grid(className: string, rows: Array<[string, string, string]>): HTMLDivElement {
  const el = document.createElement('div');
  el.className = className;
  for (const [labelClass, label, value] of rows) {
    el.append(span(labelClass, label), span('position-value', value));
  }
  return el;
}

/** Fills the statistics box: header (side, quantity), price grid, result grid. */
function buildStats(statsEl: HTMLDivElement, data: PositionData, figures: PositionFigures): void {
  const header = document.createElement('div');
  header.className = 'position-stats-header';
  header.append(
    span(
      figures.long ? 'position-side position-side-long' : 'position-side position-side-short',
      figures.long ? 'LONG' : 'SHORT',
    ),
    span('position-qty', `Qty: ${figures.quantity}`),
  );
  const prices = grid('position-stats-grid', [
    ['position-label-entry', 'Entry:', data.entry_price.toFixed(2)],
    ['position-label-tp', 'TP:', data.tp_price.toFixed(2)],
    ['position-label-sl', 'SL:', data.sl_price.toFixed(2)],
  ]);
  const results = grid('position-stats-grid position-stats-results', [
    ['position-label-entry', 'Ratio:', figures.ratio],
    ['position-label-tp', 'Reward:', `$${figures.reward.toFixed(2)}`],
    ['position-label-sl', 'Risk:', `$${figures.risk.toFixed(2)}`],
  ]);
  results.children[1].classList.add('position-ratio');
  statsEl.replaceChildren(header, prices, results);
}

function zone(kind: 'tp' | 'sl'): HTMLDivElement {
  const el = document.createElement('div');
  el.className = `position-zone position-zone-${kind}`;
  el.appendChild(span('position-tag', kind.toUpperCase()));
  return el;
}

const POSITION_ACTIONS = {
  create: 'create_position',
  update: 'update_position',
  remove: 'remove_position',
  removeAll: 'remove_all_positions',
} as const;

class PositionToolLayer extends OverlayManager<PositionRecord, typeof POSITION_ACTIONS> {
  constructor() {
    // The first creation wins: a repeated id changes nothing, not even the data.
    super({ tag: 'div', className: 'position-layer', place: 'first' }, { actions: POSITION_ACTIONS, repeatedId: 'keep' });
  }

  /** The registry, by position id. */
  get _positions(): ReadonlyMap<string, PositionRecord> {
    return this.records;
  }

  protected dataProblem(data: PositionData): string | null {
    return badNumberField(data, REQUIRED_NUMBERS, OPTIONAL_NUMBERS);
  }

  protected build(chartId: string, positionId: string, data: PositionData): PositionRecord {
    data.quantity = quantityOf(data);
    const element = document.createElement('div');
    element.id = `pos-${positionId}`;
    element.className = 'gpu-layer position-tool';
    setStyle(element, 'display', data.visible === false ? 'none' : 'block');
    const profitEl = zone('tp');
    const lossEl = zone('sl');
    const entryEl = document.createElement('div');
    entryEl.className = 'position-entry';
    const statsEl = document.createElement('div');
    statsEl.className = 'position-stats';
    element.append(profitEl, lossEl, entryEl, statsEl);
    return { id: positionId, chartId, data, element, profitEl, lossEl, entryEl, statsEl, placed: false, shownStats: '' };
  }

  protected restyle(record: PositionRecord, changes: Partial<PositionData>): void {
    if ('visible' in changes) setStyle(record.element, 'display', changes.visible === false ? 'none' : 'block');
  }

  protected layoutTool(record: PositionRecord, view: ChartView | null): void {
    this.updatePosition(record, view);
  }

  /** Places the zones, the entry line and the statistics box of one position tool. */
  updatePosition(record: PositionRecord, view: ChartView | null = this.viewOf(record.chartId)): void {
    const { data, element } = record;
    if (!view) {
      if (!record.placed) setStyle(element, 'display', 'none');
      return;
    }
    const width = view.width ?? NO_CONTAINER_WIDTH;
    const start = timeX(view, data.start_time);
    // A start before the visible range pins the zones to the pane's left edge.
    const startX = typeof start === 'number' ? start : start === 'before' ? view.originX : null;
    const end = given(data.end_time) ? timeX(view, data.end_time as number) : null;
    const endX = typeof end === 'number' ? end : width;
    const entryY = priceY(view, data.entry_price);
    const tpY = priceY(view, data.tp_price);
    const slY = priceY(view, data.sl_price);
    if (startX === null || entryY === null || tpY === null || slY === null || data.visible === false) {
      setStyle(element, 'display', 'none');
      return;
    }
    setStyle(element, 'display', 'block');
    record.placed = true;

    // The zones stay inside the plot: never over the price axes, their labels or the time axis.
    const plot = plotArea(view);
    const clampX = (x: number) => Math.min(plot.right, Math.max(plot.left, x));
    const clampY = (y: number) => Math.min(plot.bottom, Math.max(0, y));
    const left = clampX(Math.min(startX, endX));
    const zoneWidth = Math.max(0, clampX(Math.max(startX, endX)) - left);
    const [entry, tp, sl] = [clampY(entryY), clampY(tpY), clampY(slY)];
    setRect(record.profitEl, left, Math.min(tp, entry), zoneWidth, Math.abs(tp - entry));
    setRect(record.lossEl, left, Math.min(sl, entry), zoneWidth, Math.abs(sl - entry));
    setStyle(record.entryEl, 'display', entryY === entry && zoneWidth > 0 ? 'block' : 'none');
    setStyle(record.entryEl, 'left', `${left}px`);
    setStyle(record.entryEl, 'top', `${entryY}px`);
    setStyle(record.entryEl, 'width', `${zoneWidth}px`);

    const figures = positionFigures(data);
    const shown = JSON.stringify([figures, data.entry_price, data.tp_price, data.sl_price]);
    if (shown !== record.shownStats) {
      buildStats(record.statsEl, data, figures);
      record.shownStats = shown;
    }
    const middle = (Math.min(entryY, tpY, slY) + Math.max(entryY, tpY, slY)) / 2;
    setStyle(record.statsEl, 'left', `${left - 8}px`);
    setStyle(record.statsEl, 'top', `${middle}px`);
  }
}

/** The plot of the chart's first pane in the container: right of a left price scale, left of the right one. */
function plotArea(view: ChartView): { left: number; right: number; bottom: number } {
  let plotWidth = Number.POSITIVE_INFINITY;
  let bottom = Number.POSITIVE_INFINITY;
  try {
    plotWidth = view.chart.timeScale().width();
    bottom = view.chart.panes()[0]?.getHeight() ?? bottom;
  } catch {
    // A chart being taken down: no bounds to keep to.
  }
  const right = view.originX + (plotWidth > 0 ? plotWidth : Number.POSITIVE_INFINITY);
  return { left: view.originX, right, bottom: bottom > 0 ? bottom : Number.POSITIVE_INFINITY };
}

export const PositionToolManager = new PositionToolLayer();

export const positionToolActions = PositionToolManager.actions();

PositionToolManager.hookUp(overlayRelayout.positions);
