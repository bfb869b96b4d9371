// The title bar's behaviour: the View menu and its entries, the window buttons and the panel toggles.
import { bridgePresent, hostWindowGetter } from '../core/bridge';
import { createLayout, scrollToRealTime } from '../core/chart-grid';
import { Hook } from '../core/hooks';
import { chartsBuilt } from '../core/page-hooks';
import { toggleLegend } from './legend';

export const ICON_MAXIMIZE = 'M4 4h16v16H4V4zm2 4v10h12V8H6z';
export const ICON_RESTORE = 'M4 8h4V4h12v12h-4v4H4V8zm12 0v6h2V6H10v2h6zM6 10v8h8v-8H6z';

/** Called after togglePanel toggled a panel's `hidden` class (the positions panel docks on it). */
export const panelToggled = new Hook<[panelId: string, panel: HTMLElement]>();

/** Shows or hides a panel; "legend" shows or hides every chart legend instead. */
export function togglePanel(panelId: string): void {
  if (panelId === 'legend') {
    toggleLegend();
    return;
  }
  const panel = document.getElementById(panelId);
  if (!panel) return;
  panel.classList.toggle('hidden');
  panelToggled.call(panelId, panel);
}

/** The View menu's layout entry: applies the layout, marks its entry and closes the menu. */
export function changeLayout(name: string): void {
  createLayout(name);
  for (const entry of document.querySelectorAll<HTMLElement>('#view-menu-dropdown [data-layout]')) {
    entry.classList.toggle('active', entry.dataset.layout === name);
  }
  document.getElementById('view-menu-dropdown')?.classList.remove('visible');
  document.getElementById('view-menu-trigger')?.classList.remove('active');
}

/** The View menu's entries: layouts (data-layout), panel toggles (data-panel) and "Reset Scale". */
export function wireViewMenuEntries(): void {
  for (const entry of document.querySelectorAll<HTMLElement>('#view-menu-dropdown [data-layout]')) {
    const layout = entry.dataset.layout ?? '';
    entry.addEventListener('click', () => changeLayout(layout));
  }
  for (const entry of document.querySelectorAll<HTMLElement>('#view-menu-dropdown [data-panel]')) {
    const panelId = entry.dataset.panel ?? '';
    entry.addEventListener('click', () => togglePanel(panelId));
  }
  document.querySelector('#view-menu-dropdown [data-menu="reset-scale"]')?.addEventListener('click', () => scrollToRealTime());
}

/** The View menu: the trigger toggles the dropdown; a click anywhere outside it closes it. */
export function setupViewMenu(): void {
  const trigger = document.getElementById('view-menu-trigger');
  const dropdown = document.getElementById('view-menu-dropdown');
  if (!trigger || !dropdown) return;
  trigger.addEventListener('click', (event) => {
    event.stopPropagation();
    dropdown.classList.toggle('visible');
  });
  document.addEventListener('click', (event) => {
    if (!dropdown.contains(event.target as Node | null)) dropdown.classList.remove('visible');
  });
}

function setMaximizeIcon(maximized: boolean): void {
  const path = document.querySelector('#titlebar-maximize path');
  path?.setAttribute('d', maximized ? ICON_RESTORE : ICON_MAXIMIZE);
}

/** Wires the window buttons to the host's window operations; the maximize icon follows the window. */
export async function setupWindowControls(): Promise<void> {
  console.log('Setting up window controls...');
  const getCurrent = hostWindowGetter();
  if (!getCurrent) {
    console.error('Window controls: the bridge offers no operation for the current window');
    return;
  }
  const appWindow = await getCurrent();
  console.log('App window handle retrieved:', appWindow?.label ?? 'main');

  document.getElementById('titlebar-minimize')?.addEventListener('click', () => {
    console.log('Minimize clicked');
    void appWindow.minimize();
  });
  document.getElementById('titlebar-maximize')?.addEventListener('click', () => {
    console.log('Toggle Maximize clicked');
    void appWindow.toggleMaximize();
  });
  document.getElementById('titlebar-close')?.addEventListener('click', () => {
    console.log('Window close requested');
    Promise.resolve()
      .then(() => appWindow.close())
      .catch((err: unknown) => console.error('Failed to close window:', err));
  });

  const followMaximized = async () => setMaximizeIcon(await appWindow.isMaximized());
  await appWindow.onResized(() => void followMaximized());
  await followMaximized();
}

chartsBuilt.add(() => {
  if (!bridgePresent()) return;
  // Window controls first; the menu is wired at once, while the window handle is on its way.
  void setupWindowControls();
  setupViewMenu();
});

wireViewMenuEntries();
