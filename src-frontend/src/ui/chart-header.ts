// Each chart's header, at the top right of its cell: the Symbol box (Enter sends `symbol_requested`;
// `set_symbols` gives it completions) and the Timeframe menu (its entries from `set_timeframes`; a choice
// switches the chart as `set_timeframe` does). Texts from the controlling process go in through
// textContent and value only.
import type { TypedActionTable } from '../core/actions';
import { emitToBackend } from '../core/bridge';
import { baseSpacing, BASE, TIMEFRAME_SECONDS, type ChartTimeframe } from '../core/calendar-bins';
import { cellIdOf } from '../core/chart-ids';
import { chartCreated, chartHeaderChanged, timeframeChanged } from '../core/page-hooks';
import { warnAboutCommand } from '../core/report';
import { getSeriesForChart } from '../core/state';
import { baseStoreOf, chartTimeframe, setChartTimeframe, timeframeMenu } from '../core/timeframe';

const MAX_SYMBOLS = 1000;
const MAX_SYMBOL_LENGTH = 100;

function headerOf(chartId: string): HTMLElement | null {
  return document.getElementById(cellIdOf(chartId))?.querySelector<HTMLElement>('.chart-header') ?? null;
}

/** Whether a timeframe is finer than the bars chart `chartId` holds. */
function tooFine(chartId: string, tf: ChartTimeframe): boolean {
  if (tf === BASE) return false;
  const reference = getSeriesForChart(chartId);
  const base = reference ? baseStoreOf(reference) : undefined;
  const spacing = base ? baseSpacing(base.time, Math.min(base.length, 100000)) : Infinity;
  return spacing !== Infinity && TIMEFRAME_SECONDS[tf] < spacing;
}

function closeMenu(header: HTMLElement, focusButton = false): void {
  const menu = header.querySelector<HTMLElement>('.timeframe-menu');
  const button = header.querySelector<HTMLButtonElement>('.timeframe-button');
  if (menu) menu.hidden = true;
  button?.setAttribute('aria-expanded', 'false');
  if (focusButton) button?.focus();
}

function fillMenu(chartId: string, menu: HTMLElement, header: HTMLElement): void {
  const current = chartTimeframe(chartId);
  const items = timeframeMenu(chartId).map((tf) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'timeframe-item';
    item.setAttribute('role', 'menuitem');
    item.textContent = tf;
    if (tf === current) item.classList.add('current');
    if (tooFine(chartId, tf)) {
      item.setAttribute('aria-disabled', 'true');
      item.title = 'Finer than the bars this chart holds';
    }
    item.addEventListener('click', () => {
      if (item.getAttribute('aria-disabled') === 'true') return;
      closeMenu(header, true);
      setChartTimeframe(chartId, tf);
    });
    return item;
  });
  menu.replaceChildren(...items);
}

function buildHeader(chartId: string, cell: HTMLElement): void {
  if (cell.querySelector('.chart-header')) return;
  const header = document.createElement('div');
  header.className = 'chart-header';

  const symbol = document.createElement('input');
  symbol.type = 'text';
  symbol.className = 'symbol-box';
  symbol.setAttribute('aria-label', 'Symbol');
  symbol.placeholder = 'Symbol';
  symbol.maxLength = MAX_SYMBOL_LENGTH;
  symbol.spellcheck = false;
  symbol.autocomplete = 'off';
  const list = document.createElement('datalist');
  list.id = `${cellIdOf(chartId)}-symbols`;
  symbol.setAttribute('list', list.id);
  symbol.addEventListener('keydown', (event) => {
    // The page's own keys do not act while the box has the focus.
    event.stopPropagation();
    if (event.key === 'Enter') {
      const text = symbol.value.trim().slice(0, MAX_SYMBOL_LENGTH);
      if (text !== '') void emitToBackend('symbol_requested', { chartId, text });
    } else if (event.key === 'Escape') symbol.blur();
  });

  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'timeframe-button';
  button.setAttribute('aria-label', 'Timeframe');
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  button.textContent = chartTimeframe(chartId);
  const menu = document.createElement('div');
  menu.className = 'timeframe-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Timeframes');
  menu.hidden = true;
  button.addEventListener('click', () => {
    if (!menu.hidden) return closeMenu(header);
    fillMenu(chartId, menu, header);
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    (menu.querySelector<HTMLElement>('.current') ?? menu.querySelector<HTMLElement>('[role="menuitem"]'))?.focus();
  });
  menu.addEventListener('keydown', (event) => {
    event.stopPropagation();
    const items = Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]'));
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.key === 'Escape') closeMenu(header, true);
    else if (event.key === 'ArrowDown') items[(at + 1) % items.length]?.focus();
    else if (event.key === 'ArrowUp') items[(at - 1 + items.length) % items.length]?.focus();
    else return;
    event.preventDefault();
  });
  header.addEventListener('focusout', (event) => {
    if (!header.contains(event.relatedTarget as Node | null)) closeMenu(header);
  });
  header.append(symbol, list, button, menu);
  // Before the floating tooltip, which stays the cell's last element.
  cell.insertBefore(header, cell.querySelector('.floating-tooltip'));
}

chartCreated.add((chartId, chart, cell) => {
  buildHeader(chartId, cell);
  // The header stays left of the price axis, whose width follows the prices' labels.
  const place = () => {
    const header = cell.querySelector<HTMLElement>('.chart-header');
    if (header) header.style.right = `${Math.round(chart.priceScale('right').width()) + 6}px`;
  };
  chart.timeScale().subscribeSizeChange(place);
  place();
});

timeframeChanged.add((chartId, tf) => {
  const header = headerOf(chartId);
  const button = header?.querySelector('.timeframe-button');
  if (button) button.textContent = tf;
});

chartHeaderChanged.add((chartId) => {
  const header = headerOf(chartId);
  const menu = header?.querySelector<HTMLElement>('.timeframe-menu');
  if (header && menu && !menu.hidden) fillMenu(chartId, menu, header);
});

export const chartHeaderActions = {
  set_symbols(_chart, command, chartId) {
    const given = Array.isArray(command.symbols) ? (command.symbols as unknown[]) : [];
    const symbols = given.filter((s): s is string => typeof s === 'string' && s.trim() !== '');
    if (symbols.length !== given.length) warnAboutCommand('set_symbols: entries that are not text were left out');
    if (symbols.length > MAX_SYMBOLS) warnAboutCommand(`set_symbols: only the first ${MAX_SYMBOLS} symbols are offered`);
    const list = headerOf(chartId)?.querySelector('datalist');
    if (!list) return;
    list.replaceChildren(
      ...symbols.slice(0, MAX_SYMBOLS).map((symbol) => {
        const option = document.createElement('option');
        option.value = symbol.slice(0, MAX_SYMBOL_LENGTH);
        return option;
      }),
    );
  },
} satisfies TypedActionTable;
