// Notification cards stacked in a corner of a chart's plot area, and the loading screen's removal. The
// stack sits inside the plot, clear of the price and time axes and below the legend, and moves with
// the layout and the docked panels.
import { type TypedActionTable } from '../core/actions';
import { isFiniteNumber, isNonEmptyString } from '../core/checks';
import { cellIdOf, CHART_IDS } from '../core/chart-ids';
import { hideLoaderSlot, notifySlot } from '../core/page-hooks';
import { charts } from '../core/state';
import { dockChanged } from './dock';

export const NOTIFICATION_DEFAULT_MS = 3000;
const EXIT_MS = 300;
const LOADER_REMOVE_MS = 500;

interface CardColours {
  background: string;
  border: string;
  text: string;
}

const INFO_COLOURS: CardColours = { background: 'rgba(40, 40, 40, 0.95)', border: '#555', text: '#fff' };
const TYPE_COLOURS: Record<string, CardColours> = {
  success: { background: 'rgba(46, 189, 133, 0.15)', border: '#2ebd85', text: '#2ebd85' },
  error: { background: 'rgba(246, 70, 93, 0.15)', border: '#f6465d', text: '#f6465d' },
  warning: { background: 'rgba(255, 152, 0, 0.15)', border: '#ff9800', text: '#ff9800' },
  info: INFO_COLOURS,
};

type Placement = 'top-right' | 'bottom-left';

/** Space kept between the stack and the axes, the legend and the cell's edges. */
const MARGIN = 8;
const MAX_WIDTH = 350;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The plot area of a shown chart: its cell without the price scales and the time axis. */
function plotArea(chartId: string): Box | null {
  const cell = document.getElementById(cellIdOf(chartId));
  const chart = charts.get(chartId);
  if (!cell || !chart || cell.style.display === 'none') return null;
  const r = cell.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  const scaleWidth = (side: 'left' | 'right') => {
    try {
      return chart.priceScale(side).width();
    } catch {
      return 0;
    }
  };
  return {
    left: r.left + scaleWidth('left'),
    top: r.top,
    right: r.right - scaleWidth('right'),
    bottom: r.bottom - chart.timeScale().height(),
  };
}

/** Where the chart's legend reaches down to; the plot's top when it has none shown. */
function legendBottom(chartId: string, plot: Box): number {
  const legend = document.getElementById(cellIdOf(chartId))?.querySelector('.chart-legend');
  const r = legend?.getBoundingClientRect();
  return r && r.height > 0 ? Math.max(plot.top, r.bottom) : plot.top;
}

/**
 * Places the stack in the plot of the shown chart nearest its corner: top right below the legend
 * (cards downwards), or bottom left above the time axis (cards upwards), never over an axis or a legend.
 */
function placeStack(stack: HTMLElement): void {
  const placement: Placement = stack.classList.contains('top-right') ? 'top-right' : 'bottom-left';
  let best: { id: string; plot: Box } | null = null;
  for (const id of CHART_IDS) {
    const plot = plotArea(id);
    if (!plot) continue;
    const better =
      best === null ||
      (placement === 'top-right'
        ? plot.top < best.plot.top || (plot.top === best.plot.top && plot.right > best.plot.right)
        : plot.bottom > best.plot.bottom || (plot.bottom === best.plot.bottom && plot.left < best.plot.left));
    if (better) best = { id, plot };
  }
  const s = stack.style;
  // Written only where they change: this runs every frame while cards are shown.
  const set = (name: 'top' | 'right' | 'bottom' | 'left' | 'maxWidth' | 'maxHeight', px: number) => {
    const text = `${Math.round(px)}px`;
    if (s[name] !== text) s[name] = text;
  };
  if (!best) {
    set('left', MARGIN);
    set('bottom', MARGIN);
    return;
  }
  const { plot } = best;
  const top = legendBottom(best.id, plot) + MARGIN;
  const bottom = plot.bottom - MARGIN;
  set('maxWidth', Math.max(0, Math.min(MAX_WIDTH, plot.right - plot.left - 2 * MARGIN)));
  set('maxHeight', Math.max(0, bottom - top));
  if (placement === 'top-right') {
    set('top', top);
    set('right', window.innerWidth - plot.right + MARGIN);
  } else {
    set('bottom', window.innerHeight - bottom);
    set('left', plot.left + MARGIN);
  }
}

function createStack(placement: Placement): HTMLElement {
  const stack = document.createElement('div');
  stack.id = 'notification-container';
  stack.className = 'notification-stack ' + placement;
  const s = stack.style;
  s.position = 'fixed';
  s.zIndex = '10000';
  s.display = 'flex';
  s.gap = '10px';
  s.pointerEvents = 'none';
  s.overflow = 'hidden';
  if (placement === 'top-right') {
    s.flexDirection = 'column';
    s.alignItems = 'flex-end';
  } else {
    s.flexDirection = 'column-reverse';
  }
  document.body.appendChild(stack);
  placeStack(stack);
  return stack;
}

function replaceStack(): void {
  const stack = document.getElementById('notification-container');
  if (stack) placeStack(stack);
}

// While cards are shown the stack follows the charts once a frame: a layout change, a docked panel or
// a price axis grown wider with new data moves the plot area under it.
let following = false;
function followPlot(): void {
  const stack = document.getElementById('notification-container');
  if (!stack || stack.childElementCount === 0) {
    following = false;
    return;
  }
  placeStack(stack);
  requestAnimationFrame(followPlot);
}

function startFollowing(): void {
  if (following) return;
  following = true;
  requestAnimationFrame(followPlot);
}

function stackOr(placement: Placement): HTMLElement {
  return document.getElementById('notification-container') ?? createStack(placement);
}

/** Shows one card; the first notification of the page fixes where the stack sits. */
export function showNotification(
  message: unknown,
  type: unknown = 'info',
  duration: unknown = NOTIFICATION_DEFAULT_MS,
  textColor: unknown = null,
  id: unknown = null,
): void {
  const stack = stackOr('top-right');
  placeStack(stack);
  const typeName = typeof type === 'string' ? type : 'info';
  const colours = Object.hasOwn(TYPE_COLOURS, typeName) ? TYPE_COLOURS[typeName] : INFO_COLOURS;

  // A card of the same id is updated in place (text, colours, time shown) rather than joined by another.
  const key = isNonEmptyString(id) ? id : null;
  const earlier = key === null ? undefined : [...stack.children].find((c) => cardIds.get(c) === key);
  const reused = earlier instanceof HTMLElement;
  const card = reused ? earlier : document.createElement('div');
  if (reused) clearTimeout(cardTimers.get(card));
  if (key !== null) cardIds.set(card, key);
  card.className = 'notification';
  // The type arrives from outside: only a class-safe form of it becomes a class name.
  const typeClass = typeName.replace(/[^A-Za-z0-9_-]/g, '');
  if (typeClass) card.classList.add('notification-' + typeClass);
  const s = card.style;
  s.background = colours.background;
  s.borderLeft = '3px solid ' + colours.border;
  s.color = colours.text;
  if (isNonEmptyString(textColor)) s.color = textColor;
  s.padding = '12px 16px';
  s.borderRadius = '4px';
  s.fontSize = '13px';
  s.fontWeight = '500';
  s.boxShadow = '0 4px 12px rgba(0, 0, 0, 0.3)';
  s.pointerEvents = 'auto';
  s.maxWidth = 'min(350px, 100%)';
  s.boxSizing = 'border-box';
  s.flex = 'none';
  s.overflowWrap = 'break-word';
  s.wordBreak = 'break-word';
  s.animation = reused ? 'none' : 'slideIn 0.3s ease-out';
  card.textContent = message === undefined || message === null ? '' : String(message);
  if (!reused) stack.appendChild(card);
  startFollowing();

  const ms = isFiniteNumber(duration) && duration > 0 ? duration : NOTIFICATION_DEFAULT_MS;
  const timer = setTimeout(() => {
    cardIds.delete(card);
    card.style.animation = 'slideOut 0.3s ease-out';
    setTimeout(() => card.remove(), EXIT_MS);
  }, ms);
  cardTimers.set(card, timer);
}

// The id a card was shown under, and the timer that takes it away.
const cardIds = new WeakMap<Element, string>();
const cardTimers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

/** Removes the loading screen: invisible at once, out of the document 500 ms later. */
export function hideLoader(): void {
  const loading = document.getElementById('loading');
  if (!loading) return;
  loading.style.opacity = '0';
  setTimeout(() => loading.remove(), LOADER_REMOVE_MS);
}

export const notificationActions = {
  hide_loading: () => hideLoader(),
  show_notification: (_chart, command) => {
    const data = command.data;
    if (typeof data !== 'object' || data === null) throw new TypeError('show_notification needs a data object');
    stackOr('bottom-left');
    showNotification(
      data.message,
      data.type ?? 'info',
      data.duration || NOTIFICATION_DEFAULT_MS,
      data.text_color ?? null,
      data.id ?? null,
    );
  },
} satisfies TypedActionTable;

hideLoaderSlot.set(hideLoader);
dockChanged.add(() => requestAnimationFrame(replaceStack));
window.addEventListener('resize', () => requestAnimationFrame(replaceStack));

notifySlot.set((message, type) => showNotification(message, type, 6000));
