// The four chart ids and the element id of each chart's cell. Every layer names charts and cells
// through these; the grid that builds them lives in chart-grid.ts.

export const CHART_IDS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'] as const;

/** "chart-2" is shown in the cell "chart-cell-2". */
export function cellIdOf(chartId: string): string {
  return chartId.replace('chart-', 'chart-cell-');
}
