// The lasting notice that the controlling program has gone: the host sends `input_closed` when its
// standard input ends. The window stays open with what it shows, and says that nothing more will come.
import { hostListen } from '../core/bridge';
import { hostListening } from '../core/page-hooks';

export const INPUT_CLOSED_NOTICE_ID = 'input-closed-notice';
export const INPUT_CLOSED_TEXT = 'Feed closed: the controlling program has gone. This window receives no more commands.';

/** Shows the notice (once, however often it is asked for). */
export function showInputClosedNotice(): void {
  if (document.getElementById(INPUT_CLOSED_NOTICE_ID)) return;
  const notice = document.createElement('div');
  notice.id = INPUT_CLOSED_NOTICE_ID;
  notice.setAttribute('role', 'status');
  notice.textContent = INPUT_CLOSED_TEXT;
  document.body.appendChild(notice);
}

/** Subscribes to the host's end-of-input event. */
export function listenForInputClosed(): void {
  hostListen('input_closed', () => showInputClosedNotice()).catch((err: unknown) =>
    console.error('Frontend: listen for input_closed failed', err),
  );
}

hostListening.add(listenForInputClosed);
