// The four charts and their grid cells. Built once at start-up; layouts only show and hide cells.
import { lwc } from './lwc';
import { charts } from './state';
import { chartsBuilt } from './page-hooks';

export const CHART_IDS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'] as const;

export function cellIdOf(chartId: string): string {
  return chartId.replace('chart-', 'chart-cell-');
}

export function initCharts(): void {
  const container = document.getElementById('chart-container');
  if (!container) return;
  for (const chartId of CHART_IDS) {
    if (charts.has(chartId)) continue;
    const cell = document.createElement('div');
    cell.className = 'chart-cell';
    cell.id = cellIdOf(chartId);
    container.appendChild(cell);
    const chart = lwc().createChart(cell, {
      width: cell.clientWidth || 400,
      height: cell.clientHeight || 300,
    });
    charts.set(chartId, chart);
  }
  chartsBuilt.call();
}
