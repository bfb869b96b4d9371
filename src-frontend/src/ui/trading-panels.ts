// The execution panel (BUY / SELL with quantity, take-profit and stop-loss) and the positions panel
// docked under the charts (open positions, closed trades, performance summary). The controlling process
// owns all trading state; the page only shows what it last sent and reports the user's clicks. Where
// the panels sit, and the room they take from the charts, is `dock.ts`'s.
import { type TypedActionTable, type Command } from '../core/actions';
import { OUTBOUND } from '../core/outbound.generated';
import { bridgePresent, emitToBackend } from '../core/bridge';
import { isFiniteNumber } from '../core/checks';
import { warnAboutCommand } from '../core/report';
import { chartsBuilt, startupPanels, viewerReadOnly } from '../core/page-hooks';
import { makeMovable } from './dock';
import { VirtualRows } from './virtual-rows';
import { showNotification } from './notifications';
import { panelToggled, togglePanel } from './shell';

/** An open position as `update_positions` sends it. */
interface PositionRecord {
  id?: unknown;
  side: string;
  qty: unknown;
  entry: number;
  price: number;
  tp?: number | null;
  sl?: number | null;
  pnl: number;
}

/** A closed trade as `update_history` sends it. */
interface TradeRecord {
  side: string;
  qty: unknown;
  entry: number;
  exit: number;
  pnl: number;
}

/** The history figures the summary combines with the open P/L. */
interface HistoryFigures {
  pnl: number;
  wr: string | number;
}

/** The positions panel slides over .3 s; the charts are resized once it has settled. */
const RESIZE_NUDGE_MS = 350;

const summary: { lastActivePnl?: number; lastHistData?: HistoryFigures } = {};

/** The figures the performance summary last combined (for inspection; the panel reads `summary`). */
export function summaryFigures(): { lastActivePnl?: number; lastHistData?: HistoryFigures } {
  return { ...summary };
}

// ---- execution panel ----------------------------------------------------------------------------

/**
 * The leading decimal number of an input's text: NaN for an empty or non-numeric field (numberOrNull
 * makes it null on the wire), `fallback` when the page has no such input.
 */
function readNumber(id: string, fallback = Number.NaN): number {
  const input = document.getElementById(id) as HTMLInputElement | null;
  if (!input) return fallback;
  return Number.parseFloat(input.value);
}

function numberOrNull(value: number): number | null {
  return Number.isNaN(value) ? null : value;
}

/** "-" stands for a missing or zero price. */
function priceText(value: number): string {
  return value ? String(value) : '-';
}

export function executeTrade(side: string): void {
  const qty = readNumber('trade-qty', 1);
  const tp = readNumber('trade-tp');
  const sl = readNumber('trade-sl');
  if (!bridgePresent()) return;
  const data = { side, qty: numberOrNull(qty), tp: numberOrNull(tp), sl: numberOrNull(sl) };
  emitToBackend(OUTBOUND.trade, data).then(
    () => {
      showNotification(`Position: ${String(side).toUpperCase()} ${qty} | TP: ${priceText(tp)} SL: ${priceText(sl)}`, 'success');
    },
    (err) => {
      console.error('Trade execution failed:', err);
      showNotification(`Execution Failed: ${errorText(err)}`, 'error');
    },
  );
}

export function closePosition(side: unknown, qty: unknown, entry: unknown, id: unknown): void {
  if (!bridgePresent()) return;
  emitToBackend(OUTBOUND.close_position, { id: String(id), side, qty, entry }).then(
    () => showNotification(`Closing ${String(side).toUpperCase()} ${qty}`, 'info'),
    (err) => showNotification(`Failed to close: ${errorText(err)}`, 'error'),
  );
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

// ---- positions panel ----------------------------------------------------------------------------

function cell(row: HTMLTableRowElement, text: string, className?: string): HTMLTableCellElement {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function pnlClass(pnl: number): string {
  return pnl >= 0 ? 'pnl-up' : 'pnl-down';
}

/** Take-profit and stop-loss are optional: absent, null or 0 show "-"; any other value must be a number. */
function optionalPrice(value: unknown, field: string, index: number): string {
  if (value === undefined || value === null || value === 0) return '-';
  if (!isFiniteNumber(value)) throw new TypeError(`position ${index}: ${field} must be a number`);
  return value.toFixed(2);
}

function checkRecord(record: unknown, index: number, kind: string, numbers: string[]): void {
  if (record === null || typeof record !== 'object') throw new TypeError(`${kind} ${index}: not an object`);
  const fields = record as Record<string, unknown>;
  if (typeof fields.side !== 'string') throw new TypeError(`${kind} ${index}: side must be text`);
  for (const name of numbers) {
    if (!isFiniteNumber(fields[name])) throw new TypeError(`${kind} ${index}: ${name} must be a number`);
  }
}

function listOf(records: unknown, action: string): unknown[] {
  if (records === undefined || records === null) return [];
  if (!Array.isArray(records)) throw new TypeError(`${action}: data must be a list`);
  return records;
}

// The positions panel shows its header alone (and leaves the charts their room) until there is
// something to list; once the user folds or unfolds it, their choice holds.
const fold: { byUser: boolean | null; rows: number; trades: number } = { byUser: null, rows: 0, trades: 0 };

function applyFold(): void {
  const collapsed = fold.byUser ?? fold.rows + fold.trades === 0;
  document.getElementById('positions-panel')?.classList.toggle('collapsed', collapsed);
}

/** Folds or unfolds the positions panel as the user asked. */
export function setPositionsCollapsed(collapsed: boolean): void {
  fold.byUser = collapsed;
  applyFold();
}

/**
 * The most records a panel takes from one command; the rest are left out with a warning naming how
 * many. Only the rows in view are drawn (virtual-rows.ts), so this bounds the records' checks and
 * memory, not the drawing.
 */
export const MAX_PANEL_RECORDS = 200_000;

function capped(list: unknown[], action: string, what: string): unknown[] {
  if (list.length <= MAX_PANEL_RECORDS) return list;
  warnAboutCommand(
    `${action}: ${list.length} ${what}, more than the panel takes (${MAX_PANEL_RECORDS}); the last ${list.length - MAX_PANEL_RECORDS} (from index ${MAX_PANEL_RECORDS}) left out`,
  );
  return list.slice(0, MAX_PANEL_RECORDS);
}

function fillPosition(row: HTMLTableRowElement, pos: PositionRecord): void {
  cell(row, pos.side.toUpperCase(), pos.side === 'buy' ? 'side-buy' : 'side-sell');
  cell(row, String(pos.qty));
  cell(row, pos.entry.toFixed(2));
  cell(row, pos.price.toFixed(2));
  cell(row, optionalPrice(pos.tp, 'tp', 0));
  cell(row, optionalPrice(pos.sl, 'sl', 0));
  cell(row, pos.pnl.toFixed(2), pnlClass(pos.pnl));
  const action = cell(row, '', 'close-pos-cell');
  const button = document.createElement('button');
  button.className = 'close-pos-btn';
  button.textContent = '×';
  button.setAttribute('aria-label', `Close ${pos.side} ${String(pos.qty)}`);
  const { side, qty, entry, id } = pos;
  button.addEventListener('click', () => closePosition(side, qty, entry, id));
  action.appendChild(button);
}

function fillTrade(row: HTMLTableRowElement, trade: TradeRecord): void {
  cell(row, trade.side.toUpperCase(), `side-${trade.side}`);
  cell(row, String(trade.qty));
  cell(row, trade.entry.toFixed(2));
  cell(row, trade.exit.toFixed(2));
  cell(row, trade.pnl.toFixed(2), pnlClass(trade.pnl));
}

const tables: { positions?: VirtualRows<PositionRecord>; history?: VirtualRows<TradeRecord> } = {};

function tableOf<T>(
  bodyId: string,
  columns: number,
  fill: (row: HTMLTableRowElement, item: T) => void,
): VirtualRows<T> | undefined {
  const body = document.getElementById(bodyId) as HTMLTableSectionElement | null;
  const scroller = document.getElementById('positions-container');
  if (!body || !scroller) return undefined;
  return new VirtualRows<T>(body, scroller, columns, fill);
}

export function updatePositionsUI(positions: unknown): void {
  const panel = document.getElementById('positions-panel');
  tables.positions ??= tableOf<PositionRecord>('positions-body', 8, fillPosition);
  if (!panel || !tables.positions) return;
  // Every record is checked before the table changes: a refused list leaves the one shown.
  const list = capped(listOf(positions, 'update_positions'), 'update_positions', 'positions');
  let sum = 0;
  for (let index = 0; index < list.length; index++) {
    const record = list[index];
    checkRecord(record, index, 'position', ['entry', 'price', 'pnl']);
    optionalPrice((record as PositionRecord).tp, 'tp', index);
    optionalPrice((record as PositionRecord).sl, 'sl', index);
    sum += (record as PositionRecord).pnl;
  }
  tables.positions.set(list as PositionRecord[]);
  fold.rows = list.length;
  applyFold();
  updatePerformanceSummary(sum, null);
}

export function updateHistoryUI(trades: unknown): void {
  tables.history ??= tableOf<TradeRecord>('history-body', 5, fillTrade);
  if (!tables.history) return;
  const list = capped(listOf(trades, 'update_history'), 'update_history', 'trades');
  let sum = 0;
  let wins = 0;
  for (let index = 0; index < list.length; index++) {
    checkRecord(list[index], index, 'trade', ['entry', 'exit', 'pnl']);
    const trade = list[index] as TradeRecord;
    sum += trade.pnl;
    if (trade.pnl > 0) wins += 1;
  }
  tables.history.set(list as TradeRecord[]);
  fold.trades = list.length;
  applyFold();
  const wr = list.length > 0 ? ((wins / list.length) * 100).toFixed(1) : 0;
  updatePerformanceSummary(null, { pnl: sum, wr });
}

/** Either argument may be null, meaning "unchanged". */
export function updatePerformanceSummary(activePnl: number | null, historyFigures: HistoryFigures | null): void {
  if (activePnl !== null) summary.lastActivePnl = activePnl;
  if (historyFigures !== null) summary.lastHistData = historyFigures;
  const total = (summary.lastActivePnl ?? 0) + (summary.lastHistData?.pnl ?? 0);
  const wr = summary.lastHistData?.wr ?? 0;
  const pnlEl = document.getElementById('total-pnl');
  if (pnlEl) {
    pnlEl.textContent = `P/L: ${total.toFixed(2)}`;
    pnlEl.className = pnlClass(total);
  }
  const wrEl = document.getElementById('win-rate');
  if (wrEl) wrEl.textContent = `WR: ${wr}%`;
}

export function switchTradingTab(tab: string): void {
  const tabActive = document.getElementById('tab-active');
  const tabHistory = document.getElementById('tab-history');
  const activeContent = document.getElementById('active-content');
  const historyContent = document.getElementById('history-content');
  if (!tabActive || !tabHistory || !activeContent || !historyContent) {
    console.warn('Positions UI elements missing for switchTradingTab');
    return;
  }
  const active = tab === 'active';
  tabActive.classList.toggle('active', active);
  tabHistory.classList.toggle('active', !active);
  activeContent.style.display = active ? '' : 'none';
  historyContent.style.display = active ? 'none' : '';
  tables.positions?.schedule();
  tables.history?.schedule();
}

/**
 * Wires the tabs and the minimize chevron; safe to run again (handlers are replaced). A tab unfolds a
 * folded panel; the tab already selected folds an open one.
 */
export function setupPositionsPanel(): void {
  const wire = (id: string, tab: string) => {
    const el = document.getElementById(id);
    if (el) {
      el.onclick = (event) => {
        event.stopPropagation();
        const panel = document.getElementById('positions-panel');
        const folded = panel?.classList.contains('collapsed') === true;
        if (folded) setPositionsCollapsed(false);
        else if (el.classList.contains('active')) setPositionsCollapsed(true);
        switchTradingTab(tab);
      };
    }
  };
  wire('tab-active', 'active');
  wire('tab-history', 'history');
  const chevron = document.querySelector<HTMLElement>('#positions-panel .panel-control-close');
  if (chevron) chevron.onclick = () => togglePanel('positions-panel');
}

/**
 * The steps that follow toggling class `hidden` on the positions panel (the dock follows by itself):
 * let the charts take their new size once the slide has run, and say so when the panel went away.
 */
export function afterPositionsPanelToggle(): void {
  const panel = document.getElementById('positions-panel');
  if (!panel) return;
  const hidden = panel.classList.contains('hidden');
  setTimeout(() => window.dispatchEvent(new Event('resize')), RESIZE_NUDGE_MS);
  if (hidden) showNotification('Positions Window Hidden', 'info', 1500);
}

// ---- commands and wiring ------------------------------------------------------------------------

function visibleFlag(command: Command): boolean {
  const data = command.data;
  if (data === null || typeof data !== 'object') throw new TypeError(`${command.action}: data must be an object`);
  return (data as { visible?: unknown }).visible === true;
}

export const tradingPanelActions = {
  update_positions: (_chart, command) => updatePositionsUI(command.data),
  update_history: (_chart, command) => updateHistoryUI(command.data),
  set_trading_visibility: (_chart, command) => {
    const visible = visibleFlag(command);
    document.getElementById('trade-panel')?.classList.toggle('hidden', !visible);
    document.getElementById('positions-panel')?.classList.toggle('hidden', !visible);
  },
} satisfies TypedActionTable;

/** Why BUY and SELL do nothing in a read-only viewer, on hover. */
export const READ_ONLY_REASON = 'Read-only viewer: this window cannot trade (velmora attach --read-only)';
let readOnly = false;

function wireExecutionPanel(): void {
  const buy = document.getElementById('buy-btn');
  const sell = document.getElementById('sell-btn');
  if (buy) buy.onclick = () => executeTrade('buy');
  if (sell) sell.onclick = () => executeTrade('sell');
  if (readOnly) disableTrading();
}

/**
 * BUY and SELL shown disabled, the reason on hover. `aria-disabled` rather than `disabled`: a disabled
 * button takes no pointer events, and its title would never show.
 */
function disableTrading(): void {
  readOnly = true;
  for (const id of ['buy-btn', 'sell-btn']) {
    const button = document.getElementById(id);
    if (!button) continue;
    button.setAttribute('aria-disabled', 'true');
    button.classList.add('read-only');
    button.title = READ_ONLY_REASON;
    button.onclick = null;
  }
}

viewerReadOnly.add(disableTrading);

chartsBuilt.add(() => {
  makeMovable('trade-panel', '.trade-header');
  wireExecutionPanel();
});
startupPanels.add(setupPositionsPanel);
panelToggled.add((panelId) => {
  if (panelId === 'positions-panel') afterPositionsPanelToggle();
});

window.addEventListener('load', () => {
  wireExecutionPanel();
  setupPositionsPanel();
  console.log('UI Components Initialized.');
});
