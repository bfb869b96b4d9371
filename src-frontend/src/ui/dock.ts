// Docking: the panels take their room from the chart grid instead of lying over it. The execution and
// info cards stack in a side column (right by default, left on request), the positions panel sits under
// the charts. The body's classes say which of them take room; the style sheet (25-dock.css) turns them
// into the grid's edges, and the charts follow their cells' size. A card dragged by its header floats
// where it is dropped; dropped at the window's left or right edge, or double-clicked, it docks again.
import { Hook } from '../core/hooks';

export const SIDE_DOCK_ID = 'side-dock';
export const SIDE_CARDS = ['trade-panel', 'info-panel'] as const;
export const BOTTOM_PANEL = 'positions-panel';

/** Body classes: a side column is docked, it sits on the left, the bottom panel is shown, it is folded. */
export const DOCK_CLASSES = {
  side: 'has-side-dock',
  left: 'dock-left',
  bottom: 'has-bottom-dock',
  bottomCollapsed: 'bottom-dock-collapsed',
} as const;

/** A card dropped this close to the window's left or right edge docks on that side. */
const EDGE_PX = 48;

/** Called after the docked room changed (notifications re-place themselves on it). */
export const dockChanged = new Hook<[]>();

function shown(el: HTMLElement | null): el is HTMLElement {
  return el !== null && !el.classList.contains('hidden');
}

/** Sets the body's dock classes from which panels are shown, docked and collapsed. */
export function updateDock(): void {
  const body = document.body;
  const side = SIDE_CARDS.some((id) => {
    const card = document.getElementById(id);
    return shown(card) && !card.classList.contains('floating');
  });
  const bottom = document.getElementById(BOTTOM_PANEL);
  const before = body.className;
  body.classList.toggle(DOCK_CLASSES.side, side);
  body.classList.toggle(DOCK_CLASSES.bottom, shown(bottom));
  body.classList.toggle(DOCK_CLASSES.bottomCollapsed, bottom?.classList.contains('collapsed') === true);
  if (body.className !== before) dockChanged.call();
}

/** Puts the side column on the left or the right of the charts. */
export function setDockSide(side: 'left' | 'right'): void {
  document.body.classList.toggle(DOCK_CLASSES.left, side === 'left');
  dockChanged.call();
}

/** Returns a floating card to its place in the side column. */
export function dockCard(card: HTMLElement): void {
  card.classList.remove('floating');
  for (const name of ['top', 'left', 'right', 'bottom'] as const) card.style[name] = '';
  const dock = document.getElementById(SIDE_DOCK_ID);
  if (dock && card.parentElement !== dock) {
    // The cards keep their order in the column.
    const index = SIDE_CARDS.indexOf(card.id as (typeof SIDE_CARDS)[number]);
    const next = SIDE_CARDS.slice(index + 1)
      .map((id) => document.getElementById(id))
      .find((el) => el?.parentElement === dock);
    dock.insertBefore(card, next ?? null);
  }
  updateDock();
}

/** Takes a card out of the column where it stands now, to be moved by the pointer. */
function floatCard(card: HTMLElement): void {
  const r = card.getBoundingClientRect();
  // Out of the column: a column with no docked card is not shown, and with it its children.
  document.body.appendChild(card);
  card.classList.add('floating');
  card.style.top = `${r.top}px`;
  card.style.left = `${r.left}px`;
  card.style.right = 'auto';
  card.style.bottom = 'auto';
  updateDock();
}

const drag: { move?: (e: MouseEvent) => void; up?: (e: MouseEvent) => void } = {};
const handleListeners = new WeakMap<HTMLElement, { down: (e: MouseEvent) => void; dbl: () => void }>();

function releaseDrag(): void {
  if (drag.move) document.removeEventListener('mousemove', drag.move);
  if (drag.up) document.removeEventListener('mouseup', drag.up);
  drag.move = undefined;
  drag.up = undefined;
}

/** The click that ends a drag is the drag's, not the handle's (the info header folds on a click). */
function swallowNextClick(): void {
  const swallow = (event: Event) => {
    event.stopPropagation();
    event.preventDefault();
  };
  window.addEventListener('click', swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
}

/**
 * Lets the user move a card by its handle: dragged, it floats; dropped at the window's left or right
 * edge it docks on that side; a double click on the handle docks it again. Buttons inside the handle
 * (`.card-toggle`) keep their clicks. Safe to run again: the listeners are replaced.
 */
export function makeMovable(cardId: string, handleSelector: string): void {
  const card = document.getElementById(cardId);
  if (!card) return;
  const handle = card.querySelector<HTMLElement>(handleSelector) ?? card;
  const earlier = handleListeners.get(handle);
  if (earlier) {
    handle.removeEventListener('mousedown', earlier.down);
    handle.removeEventListener('dblclick', earlier.dbl);
  }
  const down = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as Element | null)?.closest('.card-toggle')) return;
    event.preventDefault();
    let lastX = event.clientX;
    let lastY = event.clientY;
    let moved = false;
    releaseDrag();
    drag.move = (move: MouseEvent) => {
      move.preventDefault();
      if (!moved) {
        moved = true;
        if (!card.classList.contains('floating')) floatCard(card);
      }
      const top = Number.parseFloat(card.style.top) || 0;
      const left = Number.parseFloat(card.style.left) || 0;
      card.style.top = `${top + move.clientY - lastY}px`;
      card.style.left = `${left + move.clientX - lastX}px`;
      lastX = move.clientX;
      lastY = move.clientY;
    };
    drag.up = (up: MouseEvent) => {
      releaseDrag();
      if (!moved) return;
      swallowNextClick();
      if (up.clientX <= EDGE_PX || up.clientX >= window.innerWidth - EDGE_PX) {
        setDockSide(up.clientX <= EDGE_PX ? 'left' : 'right');
        dockCard(card);
      }
    };
    document.addEventListener('mousemove', drag.move);
    document.addEventListener('mouseup', drag.up);
  };
  const dbl = () => {
    if (card.classList.contains('floating')) dockCard(card);
  };
  handleListeners.set(handle, { down, dbl });
  handle.addEventListener('mousedown', down);
  handle.addEventListener('dblclick', dbl);
}

/** Follows every show, hide, fold and float of the docked panels, whoever toggles them. */
function observePanels(): void {
  const observer = new MutationObserver(() => updateDock());
  for (const id of [...SIDE_CARDS, BOTTOM_PANEL]) {
    const el = document.getElementById(id);
    if (el) observer.observe(el, { attributes: true, attributeFilter: ['class'] });
  }
  updateDock();
}

function wireTradeToggle(): void {
  const toggle = document.querySelector<HTMLElement>('#trade-panel .card-toggle');
  if (toggle) toggle.onclick = () => document.getElementById('trade-panel')?.classList.toggle('collapsed');
}

observePanels();
wireTradeToggle();
makeMovable('info-panel', '#info-header');
