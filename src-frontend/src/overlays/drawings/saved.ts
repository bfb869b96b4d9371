// The person's drawings and alerts kept per instrument by the host (load_drawings, save_drawings): a
// chart whose reference series has a name (its instrument, "DEMO/USD") gets back what was saved under
// that name when the series is created, as drawing_created lines with "restored": true (after a restart
// and after the page was loaded again alike), and every change the person makes is saved again, a
// moment later, whole. When the instrument leaves the chart its drawings leave with it.
import { bridgePresent, hostInvoke } from '../../core/bridge';
import { isObject } from '../../core/checks';
import { seriesAdded, seriesRemoved } from '../../core/page-hooks';
import { warnAboutCommand } from '../../core/report';
import { chartSeriesMap, getSeriesForChart, seriesMap, type PageSeries } from '../../core/state';
import { alertsOf, onAlertsChange, setAlert, type AlertCondition } from './alerts';
import { drawingModel } from './model';
import { drawingProblem, type Drawing, type DrawingType } from './types';

const SAVE_DELAY_MS = 250;
const FORMAT_VERSION = 1;
const CONDITIONS: readonly string[] = ['crossing', 'crossing_up', 'crossing_down'];

/** The instrument each chart's drawings belong to, once its series was created. */
const instrumentOfChart = new Map<string, string>();
const pendingSaves = new Map<string, ReturnType<typeof setTimeout>>();
/** While saved drawings come back, their creation is not saved again. */
let restoring = false;

function instrumentOf(series: PageSeries | null | undefined): string | null {
  const name = series?._instrument;
  return typeof name === 'string' && name !== '' ? name : null;
}

function seriesIdOf(chartId: string, series: PageSeries): string | null {
  for (const id of chartSeriesMap.get(chartId) ?? []) if (seriesMap.get(id) === series) return id;
  return null;
}

/** The file's content for an instrument: the person's drawings on its charts and its alerts. */
function contentOf(instrument: string): Record<string, unknown> {
  const charts = new Set([...instrumentOfChart].filter(([, name]) => name === instrument).map(([id]) => id));
  const drawings = [...drawingModel.all()]
    .filter((d) => d.origin === 'person' && charts.has(d.chartId))
    .map((d) => ({ id: d.id, type: d.type, points: d.points, options: d.options }));
  const alerts = alertsOf()
    .filter((a) => instrumentOf(a.series) === instrument)
    .map((a) => ({ id: a.id, price: a.price, condition: a.condition }));
  return { version: FORMAT_VERSION, instrument, drawings, alerts };
}

function scheduleSave(instrument: string | undefined): void {
  if (instrument === undefined || restoring || !bridgePresent()) return;
  const pending = pendingSaves.get(instrument);
  if (pending !== undefined) clearTimeout(pending);
  pendingSaves.set(
    instrument,
    setTimeout(() => {
      pendingSaves.delete(instrument);
      hostInvoke('save_drawings', { instrument, content: contentOf(instrument) }).catch((err) =>
        console.warn(`The drawings of ${instrument} were not saved:`, err),
      );
    }, SAVE_DELAY_MS),
  );
}

drawingModel.onChange((chartId, before, after, source) => {
  if (source === 'bot' || source === 'restore') return;
  if ((after ?? before)?.origin !== 'person') return;
  scheduleSave(instrumentOfChart.get(chartId));
});

onAlertsChange(() => {
  for (const instrument of new Set(instrumentOfChart.values())) scheduleSave(instrument);
});

/** One saved drawing as a drawing of the chart, or the reason it cannot be one. */
function savedDrawing(chartId: string, item: unknown): Drawing | string {
  if (!isObject(item)) return 'not an object';
  const { id, type, points, options } = item;
  if (typeof id !== 'string' || id === '') return 'no "id"';
  const problem = drawingProblem(type, points);
  if (problem) return problem;
  return {
    id,
    chartId,
    type: type as DrawingType,
    points: (points as Array<{ time: number; price: number }>).map((p) => ({ time: p.time, price: p.price })),
    options: isObject(options) ? { ...options } : {},
    origin: 'person',
  };
}

async function restore(chartId: string, seriesId: string, instrument: string): Promise<void> {
  let content: unknown;
  try {
    content = await hostInvoke('load_drawings', { instrument });
  } catch (err) {
    console.warn(`The drawings of ${instrument} could not be loaded:`, err);
    return;
  }
  // The chart may have moved on while the host answered.
  if (instrumentOfChart.get(chartId) !== instrument || !isObject(content)) return;
  restoring = true;
  try {
    const drawings = Array.isArray(content.drawings) ? content.drawings : [];
    drawings.forEach((item, index) => {
      const drawing = savedDrawing(chartId, item);
      if (typeof drawing === 'string') {
        warnAboutCommand(`saved drawing ${index + 1} of "${instrument}": ${drawing}; left out`);
        return;
      }
      if (drawingModel.get(drawing.id)) return;
      drawingModel.apply({ kind: 'create', drawing }, 'restore');
    });
    const alerts = Array.isArray(content.alerts) ? content.alerts : [];
    for (const item of alerts) {
      if (!isObject(item) || typeof item.id !== 'string' || typeof item.price !== 'number') continue;
      const condition = typeof item.condition === 'string' && CONDITIONS.includes(item.condition) ? item.condition : 'crossing';
      setAlert(chartId, seriesId, item.id, item.price, condition as AlertCondition);
    }
  } finally {
    restoring = false;
  }
}

seriesAdded.add((chartId, seriesId, series) => {
  const instrument = instrumentOf(series);
  if (!instrument || getSeriesForChart(chartId) !== series) return;
  if (instrumentOfChart.get(chartId) === instrument) return;
  instrumentOfChart.set(chartId, instrument);
  if (bridgePresent()) void restore(chartId, seriesId, instrument);
});

seriesRemoved.add((chartId) => {
  const instrument = instrumentOfChart.get(chartId);
  if (instrument === undefined) return;
  const reference = getSeriesForChart(chartId);
  if (instrumentOf(reference) === instrument) return;
  // The instrument left the chart: its saved drawings go with it (they stay in its file).
  instrumentOfChart.delete(chartId);
  const pending = pendingSaves.get(instrument);
  if (pending !== undefined) {
    clearTimeout(pending);
    pendingSaves.delete(instrument);
    void hostInvoke('save_drawings', { instrument, content: contentOf(instrument) }).catch(() => {});
  }
  for (const d of [...drawingModel.all()]) {
    if (d.chartId === chartId && d.origin === 'person') drawingModel.apply({ kind: 'remove', id: d.id }, 'bot');
  }
  const next = instrumentOf(reference);
  if (reference && next) {
    instrumentOfChart.set(chartId, next);
    const id = seriesIdOf(chartId, reference);
    if (id && bridgePresent()) void restore(chartId, id, next);
  }
});
