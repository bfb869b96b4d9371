// The page's start-up routine: build the charts, find the bridge, subscribe to `command`, tell the
// host the page is ready (or run standalone), and always hide the loader last.
import { bridgePresent, hostInvoke, hostListen } from './bridge';
import { handleBulk } from './bulk';
import { initCharts } from './chart-grid';
import { CommandQueue, handleCommand } from './command-queue';
import { hideLoaderSlot, hostListening, startupPanels, viewerReadOnly } from './page-hooks';
import { beginRecovery } from './report';
import { isObject } from './checks';
import { pageState } from './state';

export const BRIDGE_SEARCH_ROUNDS = 50;
export const BRIDGE_SEARCH_WAIT_MS = 50;
/**
 * How long commands wait for the answer to `frontend_ready` (which says whether the page was reloaded).
 * The answer comes within milliseconds unless the machine is starved; commands that ran before it on a
 * reloaded page would be refused with an ERROR each (their series are not there yet) instead of being
 * counted as left out, so they wait for it as long as the recovery itself may last.
 */
export const READY_ANSWER_WAIT_MS = 5000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Up to 50 checks, each followed by a 50 ms wait while the bridge is absent (2.5 s in all). */
async function findBridge(): Promise<boolean> {
  for (let round = 0; round < BRIDGE_SEARCH_ROUNDS; round++) {
    if (bridgePresent()) return true;
    await sleep(BRIDGE_SEARCH_WAIT_MS);
  }
  return false;
}

function setLoaderText(text: string): void {
  const element = document.querySelector('#loading .loading-text');
  if (element) element.textContent = text;
}

export async function startPage(): Promise<void> {
  try {
    try {
      initCharts();
    } finally {
      CommandQueue.chartsSettled = true;
    }
    startupPanels.call();
    setLoaderText('Connecting to Backend...');

    if (await findBridge()) {
      pageState.isReady = true;
      hostListen('command', (event) => handleCommand(event?.payload)).catch((err: unknown) =>
        console.error('Frontend: listen failed', err),
      );
      hostListen('bulk', (event) => handleBulk(event?.payload)).catch((err: unknown) =>
        console.error('Frontend: listen failed', err),
      );
      hostListening.call();
      // The host sends what it held right before its answer; a page whose answer does not come soon
      // (a bridge without one) runs its commands all the same.
      CommandQueue.heldForHost = true;
      const unhold = setTimeout(() => CommandQueue.release(), READY_ANSWER_WAIT_MS);
      try {
        const answer = await hostInvoke('frontend_ready');
        // The host answers {"reloaded": reason} to a page loaded again after the one before it went away.
        if (isObject(answer) && typeof answer.reloaded === 'string') beginRecovery(answer.reloaded);
        // A read-only viewer: the host sends no trade from this window, and its panel says so.
        if (isObject(answer) && answer.readOnly === true) viewerReadOnly.call();
      } catch (err) {
        console.error('Frontend: frontend_ready call failed:', err);
      } finally {
        clearTimeout(unhold);
        CommandQueue.release();
      }
    } else {
      console.warn('No bridge found: the page runs standalone and receives no commands.');
    }
  } catch (err) {
    console.error('Initialization Error:', err);
  }
  const hideLoader = hideLoaderSlot.get();
  if (hideLoader) hideLoader();
  else document.getElementById('loading')?.remove();
}
