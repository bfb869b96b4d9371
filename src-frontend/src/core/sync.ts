// Cross-chart synchronisation. Placeholder until the synchronisation module lands: initCharts
// registers every chart here.
import type { IChartApi } from 'lightweight-charts';

export const SyncManager = {
  enabled: false,
  charts: [] as IChartApi[],
  register(chart: IChartApi, _cell?: HTMLElement): void {
    if (!this.charts.includes(chart)) this.charts.push(chart);
  },
};
