// The four charts and their grid cells. Built once at start-up and never destroyed; a layout only
// decides how many cells are shown and how the grid arranges them, so hidden charts keep everything.
import type { ChartOptions, DeepPartial, IChartApi } from 'lightweight-charts';
import type { TypedActionTable } from './actions';
import { CHART_IDS, cellIdOf } from './chart-ids';
import { forgetFit } from './fit';
import { lwc } from './lwc';
import { FRESH_MAIN_MARGINS } from './panes';
import { chartCreated, chartsBuilt, hideLoaderSlot } from './page-hooks';
import { refuseRunningCommand } from './report';
import { charts, pageState } from './state';
import { SyncManager } from './sync';
import { installTimeLabels, timeLabelOptions } from './time-labels';

const DEFAULT_LAYOUT = 'single';
const LAYOUT_NAMES = ['single', '2x1', '1x2', '1p2', '2x2'];
const FALLBACK_WIDTH = 400;
const FALLBACK_HEIGHT = 300;

function chartOptions(cell: HTMLElement): DeepPartial<ChartOptions> {
  const labels = timeLabelOptions();
  return {
    layout: {
      background: { color: 'transparent' },
      textColor: '#d1d4dc',
      // The line between the main pane and the indicator bands; the library's own is a light theme's.
      panes: { separatorColor: '#2a2e39', separatorHoverColor: 'rgba(209, 212, 220, 0.15)' },
    },
    grid: { vertLines: { color: '#161619' }, horzLines: { color: '#161619' } },
    crosshair: { mode: 0, horzLine: { visible: true, labelVisible: true } },
    width: cell.clientWidth || FALLBACK_WIDTH,
    height: cell.clientHeight || FALLBACK_HEIGHT,
    // A price label that would be cut at the top or bottom of the axis is left out, as on the time axis.
    rightPriceScale: { autoScale: true, scaleMargins: { ...FRESH_MAIN_MARGINS }, entireTextOnly: true },
    leftPriceScale: { entireTextOnly: true },
    localization: labels.localization,
    timeScale: { ...labels.timeScale, timeVisible: true, secondsVisible: false, barSpacing: 10 },
  };
}

/** An empty cell; the legend and the tooltip put their elements into it when its chart is created. */
function createCell(container: HTMLElement, chartId: string): HTMLElement {
  const cell = document.createElement('div');
  cell.className = 'chart-cell';
  cell.id = cellIdOf(chartId);
  container.appendChild(cell);
  return cell;
}

function markActive(chartId: string, cell: HTMLElement): void {
  pageState.activeChartId = chartId;
  for (const other of document.querySelectorAll('.chart-cell.active')) other.classList.remove('active');
  cell.classList.add('active');
}

// Whole pixels, as the cell reports them: the observer's content box can be fractional, and a chart
// a fraction taller than its cell gets clipped or scrolls.
function resize(chart: IChartApi, width: number, height: number): void {
  chart.applyOptions({ width: Math.round(width), height: Math.round(height) });
}

// One observer for all cells. A hidden cell reports zero and its chart keeps its last size.
let sizeObserver: ResizeObserver | undefined;
const chartOfCell = new Map<Element, IChartApi>();

function observeSize(cell: HTMLElement, chart: IChartApi): void {
  sizeObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) {
      const { width, height } = entry.contentRect;
      const target = chartOfCell.get(entry.target);
      if (target && width > 0 && height > 0) resize(target, width, height);
    }
  });
  chartOfCell.set(cell, chart);
  sizeObserver.observe(cell);
}

function buildChart(cell: HTMLElement, chartId: string): void {
  const chart = lwc().createChart(cell, chartOptions(cell));
  installTimeLabels(chart);
  charts.set(chartId, chart);
  SyncManager.register(chart, cell);
  cell.addEventListener('mouseenter', () => markActive(chartId, cell));
  observeSize(cell, chart);
  chartCreated.call(chartId, chart, cell);
}

let built = false;

/** Builds the cells and the four charts; calling it again creates nothing new but applies "single". */
export function initCharts(): void {
  const container = document.getElementById('chart-container');
  if (!container) return;
  for (const chartId of CHART_IDS) {
    try {
      const cell = document.getElementById(cellIdOf(chartId)) ?? createCell(container, chartId);
      if (!charts.has(chartId)) buildChart(cell, chartId);
    } catch (err) {
      console.error(`Failed to pre-initialize chart ${chartId}:`, err);
    }
  }
  createLayout(DEFAULT_LAYOUT);
  if (!built) {
    built = true;
    chartsBuilt.call();
  }
}

/** Lower case, trimmed, quotes stripped from the end and then from the start; "single" when empty. */
export function normalizeLayoutName(name: unknown): string {
  const text = name === undefined || name === null || name === '' ? DEFAULT_LAYOUT : String(name);
  return text
    .trim()
    .toLowerCase()
    .replace(/['"]+$/, '')
    .replace(/^['"]+/, '');
}

/** How many cells a layout shows; the loose names ("double", "3", "1p3" ...) included. */
export function cellCountOf(layout: string): number {
  let count = 1;
  if (layout.includes('2x1') || layout.includes('1x2') || layout.includes('double') || layout === '2') count = 2;
  if (layout.includes('1p2') || layout === '3') count = 3;
  if (layout.includes('2x2') || layout.includes('1p3') || layout === '4') count = 4;
  return count;
}

export function createLayout(name?: unknown): void {
  const layout = normalizeLayoutName(name);
  pageState.currentLayout = layout;
  const container = document.getElementById('chart-container');
  if (container) container.className = `layout-${layout}`;
  const count = cellCountOf(layout);
  CHART_IDS.forEach((chartId, index) => {
    const cell = document.getElementById(cellIdOf(chartId));
    if (cell) cell.style.display = index < count ? 'block' : 'none';
  });
  for (const [chartId, chart] of charts) {
    const cell = document.getElementById(cellIdOf(chartId));
    if (cell && cell.style.display !== 'none' && cell.clientWidth > 0) resize(chart, cell.clientWidth, cell.clientHeight);
  }
}

/** Scrolls every chart, hidden ones included, to its latest bar. */
export function scrollToRealTime(): void {
  for (const chart of charts.values()) {
    forgetFit(chart);
    chart.timeScale().scrollToRealTime();
  }
}

function resizeShownCharts(): void {
  for (const [chartId, chart] of charts) {
    const cell = document.getElementById(cellIdOf(chartId));
    if (cell && cell.style.display !== 'none') resize(chart, cell.clientWidth, cell.clientHeight);
  }
}

window.addEventListener('resize', resizeShownCharts);

export const chartGridActions = {
  set_layout(_chart, command) {
    const data = command.data;
    const name = command.layout || (data && typeof data === 'object' ? data.type : undefined) || DEFAULT_LAYOUT;
    // Loose spellings ("  '1P2' ", "double", "4") are taken; a name that names no grid is refused and
    // the layout shown stays.
    const layout = normalizeLayoutName(name);
    if (layout !== DEFAULT_LAYOUT && cellCountOf(layout) === 1) {
      const field = command.layout ? '"layout"' : '"type" in "data"';
      const known = LAYOUT_NAMES.map((n) => `"${n}"`).join(', ');
      const kept = JSON.stringify(pageState.currentLayout || DEFAULT_LAYOUT);
      return refuseRunningCommand(`${field} is ${JSON.stringify(name)}, not one of ${known}; the layout stays ${kept}`);
    }
    createLayout(name);
    hideLoaderSlot.get()?.();
  },
} satisfies TypedActionTable;
