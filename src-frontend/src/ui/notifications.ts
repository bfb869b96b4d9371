// Notification cards stacked in a corner of the window, and the loading screen's removal.
import { type TypedActionTable } from '../core/actions';
import { isFiniteNumber, isNonEmptyString } from '../core/checks';
import { hideLoaderSlot } from '../core/page-hooks';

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
  if (placement === 'top-right') {
    s.top = '20px';
    s.right = '20px';
    s.flexDirection = 'column';
    s.alignItems = 'flex-end';
  } else {
    s.bottom = '20px';
    s.left = '20px';
    s.flexDirection = 'column-reverse';
  }
  document.body.appendChild(stack);
  return stack;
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
): void {
  const stack = stackOr('top-right');
  const typeName = typeof type === 'string' ? type : 'info';
  const colours = Object.hasOwn(TYPE_COLOURS, typeName) ? TYPE_COLOURS[typeName] : INFO_COLOURS;

  const card = document.createElement('div');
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
  s.maxWidth = '350px';
  s.overflowWrap = 'break-word';
  s.wordBreak = 'break-word';
  s.animation = 'slideIn 0.3s ease-out';
  card.textContent = message === undefined || message === null ? '' : String(message);
  stack.appendChild(card);

  const ms = isFiniteNumber(duration) && duration > 0 ? duration : NOTIFICATION_DEFAULT_MS;
  setTimeout(() => {
    card.style.animation = 'slideOut 0.3s ease-out';
    setTimeout(() => card.remove(), EXIT_MS);
  }, ms);
}

/** Removes the loading screen: invisible at once, out of the document 500 ms later. */
export function hideLoader(): void {
  const loading = document.getElementById('loading');
  if (!loading) return;
  loading.style.opacity = '0';
  setTimeout(() => loading.remove(), LOADER_REMOVE_MS);
}

interface ShowNotificationData {
  message?: unknown;
  type?: unknown;
  duration?: unknown;
  text_color?: unknown;
}

export const notificationActions = {
  hide_loading: () => hideLoader(),
  show_notification: (_chart, command) => {
    const data = command.data as ShowNotificationData | null | undefined;
    if (typeof data !== 'object' || data === null) throw new TypeError('show_notification needs a data object');
    stackOr('bottom-left');
    showNotification(data.message, data.type ?? 'info', data.duration || NOTIFICATION_DEFAULT_MS, data.text_color ?? null);
  },
} satisfies TypedActionTable;

hideLoaderSlot.set(hideLoader);
