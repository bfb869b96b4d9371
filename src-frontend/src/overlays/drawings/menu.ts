// The right-click menus of the charts: on a drawing (Delete, Clone, Lock, Colour, Line width, Add
// alert on a line) and on the empty chart (Add alert at this price, Fit all, Reset price scale, Remove
// all drawings). Each entry hands its change to the model, or to the alerts, as a gesture would.
import { chartCreated } from '../../core/page-hooks';
import { fitUntilSettled } from '../../core/fit';
import { fitChart } from '../../core/series-window';
import { charts, chartSeriesMap, getSeriesForChart, seriesMap } from '../../core/state';
import { setAlert } from './alerts';
import { anchorsOf, inPane, pointAt, roundPrice, type Plot } from './geometry';
import { abandonAll, hitAt, removeSelected, select } from './gestures';
import { cellOf, plotOf } from './layer';
import { drawingModel } from './model';
import { removeAllDrawings } from './toolbar';
import { copyDrawing, type Drawing } from './types';

const COLOURS: Array<[string, string]> = [
  ['Blue', '#2196F3'],
  ['Red', '#F23645'],
  ['Green', '#089981'],
  ['Orange', '#FF9800'],
  ['Purple', '#9C27B0'],
  ['White', '#FFFFFF'],
];
const WIDTHS = [1, 2, 3, 4];

let menu: HTMLElement | null = null;
let alertCounter = 0;

export function closeMenu(): void {
  menu?.remove();
  menu = null;
}

function item(parent: HTMLElement, label: string, run: () => void, ariaLabel = label): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'drawing-menu-item';
  button.setAttribute('role', 'menuitem');
  button.setAttribute('aria-label', ariaLabel);
  button.textContent = label;
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    closeMenu();
    run();
  });
  parent.appendChild(button);
  return button;
}

function row(parent: HTMLElement, label: string): HTMLElement {
  const el = document.createElement('div');
  el.className = 'drawing-menu-row';
  el.setAttribute('role', 'group');
  el.setAttribute('aria-label', label);
  const name = document.createElement('span');
  name.className = 'drawing-menu-row-label';
  name.textContent = label;
  el.appendChild(name);
  parent.appendChild(el);
  return el;
}

/** The reference series' id of a chart (alerts from the menu watch it). */
function referenceSeriesId(chartId: string): string | null {
  const reference = getSeriesForChart(chartId);
  for (const id of chartSeriesMap.get(chartId) ?? []) if (seriesMap.get(id) === reference) return id;
  return null;
}

function newAlertId(): string {
  alertCounter += 1;
  return `alert-${Date.now().toString(36)}-${alertCounter}`;
}

/** The price a line drawing is at on the chart's last bar (where the next tick will meet it). */
function linePriceNow(plot: Plot, d: Drawing): number | null {
  if (d.type === 'horizontal_line' || d.type === 'horizontal_ray') return d.points[0].price;
  if (d.points.length !== 2 || !plot.times) return null;
  const [a, b] = d.points;
  const lastTime = plot.times.timeAt(plot.times.last, 60);
  if (b.time === a.time) return null;
  return roundPrice(plot, a.price + ((b.price - a.price) * (lastTime - a.time)) / (b.time - a.time));
}

const LINE_TYPES = new Set(['trend_line', 'ray', 'extended_line', 'horizontal_line', 'horizontal_ray']);

function drawingMenu(box: HTMLElement, plot: Plot, chartId: string, d: Drawing): void {
  const locked = d.options.locked === true;
  if (!locked) item(box, 'Delete', () => removeSelected());
  item(box, 'Clone', () => {
    const clone = copyDrawing(d);
    clone.id = `${d.id}-copy-${Date.now().toString(36)}`;
    clone.origin = 'person';
    delete clone.options.locked;
    // Ten pixels down and right, so the copy is seen beside the original.
    const pts = anchorsOf(plot, d);
    if (pts) {
      const moved = pts.map((p) => pointAt(plot, p.x + 10, p.y + 10));
      if (moved.every((p) => p !== null))
        clone.points = moved.map((p, i) => (d.type === 'vertical_line' ? { ...p!, price: d.points[i].price } : p!));
    }
    if (drawingModel.apply({ kind: 'create', drawing: clone }, 'person')) select(chartId, clone.id);
  });
  item(box, locked ? 'Unlock' : 'Lock', () =>
    drawingModel.apply({ kind: 'change', id: d.id, options: { locked: !locked } }, 'person'),
  );
  if (locked) return;
  const colours = row(box, 'Colour');
  for (const [name, value] of COLOURS) {
    const swatch = item(
      colours,
      '',
      () => drawingModel.apply({ kind: 'change', id: d.id, options: { color: value } }, 'person'),
      `Colour ${name}`,
    );
    swatch.classList.add('drawing-menu-swatch');
    swatch.style.background = value;
  }
  const widths = row(box, 'Line width');
  for (const width of WIDTHS) {
    item(
      widths,
      String(width),
      () => drawingModel.apply({ kind: 'change', id: d.id, options: { width } }, 'person'),
      `Line width ${width}`,
    );
  }
  if (LINE_TYPES.has(d.type)) {
    item(box, 'Add alert', () => {
      const seriesId = referenceSeriesId(chartId);
      const price = linePriceNow(plot, d);
      if (seriesId && price !== null) setAlert(chartId, seriesId, newAlertId(), price, 'crossing');
    });
  }
}

function chartMenu(box: HTMLElement, chartId: string, price: number | null): void {
  if (price !== null) {
    item(box, 'Add alert at this price', () => {
      const seriesId = referenceSeriesId(chartId);
      if (seriesId) setAlert(chartId, seriesId, newAlertId(), price, 'crossing');
    });
  }
  item(box, 'Fit all', () => {
    const chart = charts.get(chartId);
    if (chart && !fitChart(chart)) fitUntilSettled(chart, () => chart.timeScale().fitContent());
  });
  item(box, 'Reset price scale', () => {
    const chart = charts.get(chartId);
    if (!chart) return;
    for (const side of ['left', 'right'] as const) {
      try {
        chart.priceScale(side).applyOptions({ autoScale: true });
      } catch {
        /* no such scale */
      }
    }
  });
  item(box, 'Remove all drawings', () => removeAllDrawings());
}

function openMenu(chartId: string, event: MouseEvent): void {
  const cell = cellOf(chartId);
  const plot = plotOf(chartId);
  closeMenu();
  if (!cell || !plot) return;
  const r = cell.getBoundingClientRect();
  const at = { x: event.clientX - r.left, y: event.clientY - r.top };
  if (!inPane(plot, at)) return;
  abandonAll();
  const box = document.createElement('div');
  box.className = 'drawing-menu';
  box.setAttribute('role', 'menu');
  const hit = hitAt(chartId, plot, at);
  if (hit) {
    select(chartId, hit.drawing.id);
    box.setAttribute('aria-label', 'Drawing');
    drawingMenu(box, plot, chartId, hit.drawing);
  } else {
    box.setAttribute('aria-label', 'Chart');
    const point = pointAt(plot, at.x, at.y);
    chartMenu(box, chartId, point ? point.price : null);
  }
  document.body.appendChild(box);
  // Kept inside the window.
  const width = box.offsetWidth;
  const height = box.offsetHeight;
  box.style.left = `${Math.max(0, Math.min(event.clientX, window.innerWidth - width - 2))}px`;
  box.style.top = `${Math.max(0, Math.min(event.clientY, window.innerHeight - height - 2))}px`;
  menu = box;
}

chartCreated.add((chartId, _chart, cell) => {
  cell.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    openMenu(chartId, event);
  });
});
document.addEventListener(
  'mousedown',
  (event) => {
    if (menu && !menu.contains(event.target as Node)) closeMenu();
  },
  true,
);
document.addEventListener(
  'keydown',
  (event) => {
    if (menu && event.key === 'Escape') closeMenu();
  },
  true,
);
