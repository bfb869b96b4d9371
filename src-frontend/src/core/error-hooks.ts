// Page-wide error reporting: uncaught script errors and unhandled promise rejections go to the
// console and, when the bridge is present, out to the controlling process as "js_error" lines.
// Script errors are also shown on the loading screen while it exists.
import { bridgePresent, emitToBackend } from './bridge';
import { OUTBOUND } from './outbound.generated';

function report(data: Record<string, unknown>): void {
  if (!bridgePresent()) return;
  try {
    emitToBackend(OUTBOUND.js_error, data).catch((err: unknown) => console.error('Error reporting failed:', err));
  } catch {
    // A bridge that fails synchronously has nowhere to report to.
  }
}

function showOnLoader(message: string, line: number, col: number): void {
  const loading = document.getElementById('loading');
  if (!loading) return;
  const block = document.createElement('div');
  block.style.color = 'red';
  block.style.fontSize = '16px';
  block.style.marginTop = '10px';
  const messageLine = document.createElement('div');
  messageLine.textContent = 'Error: ' + message;
  const positionLine = document.createElement('div');
  positionLine.textContent = 'Line: ' + line + ':' + col;
  block.append(messageLine, positionLine);
  loading.appendChild(block);
}

/** The text of a rejection reason: an error's own text, a string as is, anything else as JSON. */
function reasonText(reason: unknown): string {
  if (reason instanceof Error || typeof reason !== 'object' || reason === null) return String(reason);
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

function stackOf(value: unknown): string {
  const stack = (value as { stack?: unknown } | null | undefined)?.stack;
  return typeof stack === 'string' ? stack : '';
}

export function onScriptError(event: ErrorEvent): void {
  const { message, filename, lineno, colno, error } = event;
  try {
    showOnLoader(String(message), lineno, colno);
  } catch {
    // The loader is best effort; the report below matters more.
  }
  console.error('Global Error:', message, filename, lineno, colno, error);
  report({ message: String(message), url: filename, line: lineno, col: colno, stack: stackOf(error) });
  // The event is left unhandled, so the default reporting goes on.
}

export function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const reason = event.reason;
  console.error('Unhandled Rejection:', reason);
  report({ message: 'Unhandled Rejection: ' + reasonText(reason), stack: stackOf(reason) });
}

export function installErrorHooks(): void {
  window.addEventListener('error', onScriptError);
  window.addEventListener('unhandledrejection', onUnhandledRejection);
}

/** No browser context menu ever opens on the page. */
export function disableContextMenu(): void {
  window.addEventListener('contextmenu', (event) => event.preventDefault());
}
