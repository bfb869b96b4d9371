// The per-chart legends: one row per series (plain or candlestick), indicator groups with a header and
// one row per series, visibility switches and remove buttons. `addLegendItem` is the one entry point the
// series actions use; the crosshair read-out fills the value fields these rows carry.
//
// Every text that comes from the controlling process goes in through textContent or setAttribute, and
// every button keeps its ids as values in its listener.
import { isColour } from '../core/colour';
import { type TypedActionTable, CommandHandlers, type Command } from '../core/actions';
import { cellIdOf } from '../core/chart-ids';
import { legendIds } from './legend-ids';
import { layOutAllPanes } from '../core/panes';
import { addLegendItemSlot, chartCreated, seriesRemoved, timeframeChanged, type LegendKind } from '../core/page-hooks';
import { chartTimeframe } from '../core/timeframe';
import { volumeOwnerId } from '../core/series-registry';
import { charts, indicatorsMetadata, seriesMap } from '../core/state';
import { setIcon, type IconName } from './icons';
import { availableIndicators, removeIndicator, showIndicatorSettings } from './indicators';

const EYE = '\u{1F441}\u{FE0F}';
const GEAR = '\u2699\uFE0F';
const CROSS = '\u00D7';
/** Symbols drawn as icons (the symbol stays the button's text). */
const ICONS: Record<string, IconName> = { [EYE]: 'eye', [GEAR]: 'gear' };

const SHOWN_OPACITY = '1';
const HIDDEN_EYE_OPACITY = '0.3';
const HIDDEN_ROW_OPACITY = '0.6';

type RowKind = 'plain' | 'candle';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function given(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '' && value !== 0 && value !== false;
}

function button(className: string, symbol: string, title: string | null, onClick: () => void): HTMLSpanElement {
  const node = el('span', className, symbol);
  const icon = ICONS[symbol];
  if (icon) setIcon(node, icon, symbol);
  if (title) node.title = title;
  node.addEventListener('click', (event) => {
    event.stopPropagation();
    try {
      onClick();
    } catch (err) {
      console.error('Legend: button action failed:', err);
    }
  });
  return node;
}

function colorMark(className: string, color: string | null | undefined, glow: boolean): HTMLSpanElement {
  const mark = el('span', className);
  if (isColour(color)) {
    // Only a colour: a background may also be an image, which would load.
    mark.style.background = color;
    if (glow) mark.style.boxShadow = `0 0 5px ${color}`;
  }
  return mark;
}

function legendContentOf(chartId: string): HTMLElement | null {
  const cell = document.getElementById(cellIdOf(chartId));
  return cell?.querySelector<HTMLElement>('.legend-content') ?? null;
}

// ---- buttons bound to the page's handlers ----

function removeSeriesFromLegend(chartId: string, seriesId: string): void {
  const handler = CommandHandlers.remove_series;
  if (!handler) return;
  const command: Command = { action: 'remove_series', seriesId };
  handler(charts.get(chartId), command, chartId);
}

// ---- rows ----

function eyeButton(seriesId: string, chartId: string, className = 'legend-visibility-btn'): HTMLSpanElement {
  return button(className, EYE, 'Toggle Visibility', () => toggleSeriesVisibility(seriesId, chartId));
}

function fillPlainRow(row: HTMLElement, chartId: string, seriesId: string, name: string, color: string | null | undefined): void {
  row.className = 'legend-item';
  row.dataset.kind = 'plain';
  const main = el('div', 'legend-header-main');
  const value = el('span', 'legend-value', '--');
  value.id = legendIds.value(chartId, seriesId);
  main.append(colorMark('legend-color', color, true), el('span', 'legend-name', name), value);

  const actions = el('div', 'legend-header-actions');
  actions.append(
    eyeButton(seriesId, chartId),
    // The gear opens the settings of an indicator registered under the row's current name.
    button('legend-settings-btn', GEAR, 'Settings', () => showIndicatorSettings(rowName(row))),
    button('legend-close', CROSS, 'Remove', () => removeSeriesFromLegend(chartId, seriesId)),
  );
  row.replaceChildren(main, actions);
}

function fillCandleRow(row: HTMLElement, chartId: string, seriesId: string, name: string): void {
  row.className = 'legend-item candle-item';
  row.dataset.kind = 'candle';
  const status = el('div', 'legend-status-line');
  status.id = legendIds.status(chartId, seriesId);
  for (const [label, field] of [
    ['O', 'o'],
    ['H', 'h'],
    ['L', 'l'],
    ['C', 'c'],
  ] as const) {
    const item = el('span', 'status-item');
    item.append(el('span', 'status-label', label), el('span', `status-val ${field}`, '--'));
    status.append(item);
  }
  const change = el('span', 'status-item');
  change.append(el('span', 'status-val chg', '--'), ' ', el('span', 'status-val pct', '(--)'));
  status.append(change);

  const main = el('div', 'legend-header-main');
  // The chart's timeframe follows the name: "DEMO/USD · 1h".
  main.append(el('span', 'legend-name', name), el('span', 'legend-timeframe', timeframeSuffix(chartId)), status);
  const actions = el('div', 'legend-header-actions');
  actions.append(eyeButton(seriesId, chartId));
  row.replaceChildren(main, actions);
}

/** " · 1h" for a chart shown at a timeframe, empty at its base bars. */
function timeframeSuffix(chartId: string): string {
  const tf = chartTimeframe(chartId);
  return tf === 'base' ? '' : ` \u00B7 ${tf}`;
}

timeframeChanged.add((chartId) => {
  const legend = document.getElementById(legendIds.container(chartId));
  for (const span of Array.from(legend?.querySelectorAll<HTMLElement>('.legend-timeframe') ?? [])) {
    span.textContent = timeframeSuffix(chartId);
  }
});

function rowName(row: HTMLElement): string {
  return row.querySelector('.legend-name')?.textContent ?? '';
}

function createSeriesRow(chartId: string, seriesId: string, label: string, color: string | null | undefined): HTMLElement {
  const row = el('div', 'legend-sub-item');
  row.id = legendIds.item(chartId, seriesId);
  row.dataset.seriesId = seriesId;
  const main = el('div', 'legend-sub-main');
  const value = el('span', 'legend-value', '--');
  value.id = legendIds.value(chartId, seriesId);
  main.append(colorMark('legend-color', color, false), el('span', 'legend-sub-label', label), value);
  const actions = el('div', 'legend-sub-actions');
  actions.append(eyeButton(seriesId, chartId, 'legend-visibility-btn legend-sub-eye'));
  row.append(main, actions);
  return row;
}

// ---- indicator groups ----

/** " (14, 3, close)" from the indicator's stored parameters; empty when there is nothing to show. */
function parameterSuffix(indicatorId: string): string {
  const params = indicatorsMetadata.get(indicatorId)?.params;
  if (typeof params !== 'object' || params === null) return '';
  const shown = Object.values(params).filter((v) => typeof v === 'number' || typeof v === 'string');
  return shown.length > 0 ? ` (${shown.map(String).join(', ')})` : '';
}

/**
 * The title of an indicator the controlling process gave no type name for: its catalogue name, found by
 * the type it was created as or by its id without an instance number ("rsi-1" is an "rsi"); else its id.
 */
export function catalogueTitle(indicatorId: string, indicatorType?: unknown): string {
  const meta = indicatorsMetadata.get(indicatorId);
  const types = [indicatorType, meta?.indType].filter(given).map(String);
  const bare = indicatorId.replace(/[-_:#.]?\d+$/, '');
  types.push(bare);
  for (const type of types) {
    const entry = availableIndicators.find((e) => e.id.toLowerCase() === type.toLowerCase());
    if (entry) return entry.name;
  }
  return indicatorId;
}

/** A type name that is a catalogue id ("sma") reads as the catalogue's name for it ("SMA"). */
function catalogueName(typeName: string): string {
  return availableIndicators.find((e) => e.id.toLowerCase() === typeName.toLowerCase())?.name ?? typeName;
}

function createGroup(
  chartId: string,
  indicatorId: string,
  mainSeriesId: string,
  displayName: string,
  color: string | null | undefined,
): HTMLElement {
  const group = el('div', 'legend-group');
  group.id = legendIds.group(chartId, indicatorId);
  group.dataset.indicator = indicatorId;
  group.dataset.mainSid = mainSeriesId;

  const header = el('div', 'legend-group-header');
  header.id = legendIds.groupRow(chartId, indicatorId);
  const main = el('div', 'legend-header-main');
  const name = el('span', 'legend-name', displayName);
  name.title = displayName;
  const value = el('span', 'legend-value main-val', '--');
  value.id = legendIds.value(chartId, mainSeriesId);
  // The first series' colour, shown while the group is one row (its series row folded into the header).
  main.append(colorMark('legend-color', color, false), name, value);
  const actions = el('div', 'legend-header-actions');
  actions.append(
    button('legend-visibility-btn', EYE, 'Toggle Visibility', () => toggleIndicatorVisibility(indicatorId, chartId)),
    button('legend-settings-btn', GEAR, 'Settings', () => showIndicatorSettings(indicatorId)),
    button('legend-close', CROSS, 'Remove', () => removeIndicator(indicatorId, chartId)),
  );
  header.append(main, actions);

  const content = el('div', 'legend-group-content');
  content.id = legendIds.groupContent(chartId, indicatorId);
  group.append(header, content);
  return group;
}

function addToGroup(
  content: HTMLElement,
  chartId: string,
  seriesId: string,
  name: string | null | undefined,
  color: string | null | undefined,
  indicatorId: string,
  humanName: string | null | undefined,
  indicatorTypeName: string | null | undefined,
): void {
  const suffix = parameterSuffix(indicatorId);
  const label = `${given(humanName) ? String(humanName) : given(name) ? String(name) : seriesId}:`;
  const existingRow = document.getElementById(legendIds.item(chartId, seriesId));

  let group = document.getElementById(legendIds.group(chartId, indicatorId));
  if (group) {
    if (given(indicatorTypeName) || suffix !== '') {
      // A refresh without a type name keeps the name the group already shows and renews its parameters.
      if (given(indicatorTypeName)) group.dataset.typeName = catalogueName(String(indicatorTypeName));
      const nameEl = document.getElementById(legendIds.groupRow(chartId, indicatorId))?.querySelector('.legend-name');
      if (nameEl) nameEl.textContent = (group.dataset.typeName ?? catalogueTitle(indicatorId)) + suffix;
    }
    if (existingRow && given(humanName)) {
      const labelEl = existingRow.querySelector('.legend-sub-label');
      if (labelEl) labelEl.textContent = `${String(humanName)}:`;
    }
  } else {
    const typeName = given(indicatorTypeName) ? catalogueName(String(indicatorTypeName)) : catalogueTitle(indicatorId);
    group = createGroup(chartId, indicatorId, seriesId, typeName + suffix, color);
    group.dataset.typeName = typeName;
    content.append(group);
  }

  if (!existingRow) {
    const list = document.getElementById(legendIds.groupContent(chartId, indicatorId));
    list?.append(createSeriesRow(chartId, seriesId, label, color));
  }
  markSingle(group);
}

/**
 * An indicator of one series reads as one row: its header (name with parameters, value, switches)
 * with the series' colour; the series row stays in the group, folded away. With more series the
 * header names the indicator and each series has its row.
 */
function markSingle(group: HTMLElement): void {
  const rows = group.querySelector('.legend-group-content')?.children.length ?? 0;
  group.classList.toggle('single', rows === 1);
}

// ---- the entry point ----

/**
 * Creates or refreshes the legend entry of a series. With an indicator id the series joins that
 * indicator's group; otherwise it gets its own row. A call without a kind is a refresh from new data:
 * an existing row keeps its kind and colour and only its name is renewed.
 */
export function addLegendItem(
  chartId: string,
  seriesId: string,
  name?: string | null,
  color?: string | null,
  kind?: LegendKind | 'candlestick' | null,
  indicatorId?: string | null,
  humanName?: string | null,
  indicatorTypeName?: string | null,
): void {
  const content = legendContentOf(String(chartId));
  if (!content) return;
  chartId = String(chartId);
  seriesId = String(seriesId);

  if (given(indicatorId)) {
    addToGroup(content, chartId, seriesId, name, color, String(indicatorId), humanName, indicatorTypeName);
    return;
  }

  const text = name === undefined || name === null ? '' : String(name);
  let row = document.getElementById(legendIds.item(chartId, seriesId));
  if (row && (kind === undefined || kind === null)) {
    renewName(row, text);
    return;
  }
  if (!row) {
    row = el('div');
    row.id = legendIds.item(chartId, seriesId);
    // Volume bars read under the instrument they belong to; other rows stand newest first.
    const owner = volumeOwnerId(seriesId);
    const ownerRow = owner === undefined ? null : document.getElementById(legendIds.item(chartId, owner));
    if (ownerRow && ownerRow.parentElement === content) ownerRow.after(row);
    else content.prepend(row);
  }
  row.dataset.seriesId = seriesId;
  const rowKind: RowKind = kind === 'candle' || kind === 'candlestick' ? 'candle' : 'plain';
  if (rowKind === 'candle') fillCandleRow(row, chartId, seriesId, text);
  else fillPlainRow(row, chartId, seriesId, text, color);
  showSeriesState(row, isVisible(seriesId));
}

function renewName(row: HTMLElement, name: string): void {
  const nameEl = row.querySelector('.legend-name');
  if (nameEl) {
    nameEl.textContent = name;
    return;
  }
  const label = row.querySelector('.legend-sub-label');
  if (label) label.textContent = `${name}:`;
}

// ---- visibility ----

function isVisible(seriesId: string): boolean {
  const series = seriesMap.get(seriesId);
  return series ? series.options().visible !== false : true;
}

export function toggleSeriesVisibility(seriesId: string, chartId: string): void {
  const series = seriesMap.get(seriesId);
  if (!series) return;
  const visible = series.options().visible === false;
  series.applyOptions({ visible });
  const row = document.getElementById(legendIds.item(chartId, seriesId));
  if (row) showSeriesState(row, visible);
}

/** Dims a series' row and its eye while the series is hidden. */
function showSeriesState(row: HTMLElement, visible: boolean): void {
  const eye = row.querySelector<HTMLElement>('.legend-visibility-btn');
  if (eye) eye.style.opacity = visible ? SHOWN_OPACITY : HIDDEN_EYE_OPACITY;
  row.style.opacity = visible ? SHOWN_OPACITY : HIDDEN_ROW_OPACITY;
}

export function toggleIndicatorVisibility(indicatorId: string, chartId: string): void {
  const group = document.getElementById(legendIds.group(chartId, indicatorId));
  if (!group) return;
  const rows = Array.from(group.querySelectorAll<HTMLElement>('.legend-sub-item'));
  const ids = rows.map((row) => row.dataset.seriesId ?? '');
  const mainSid = group.dataset.mainSid;
  if (mainSid !== undefined && !ids.includes(mainSid)) ids.push(mainSid);

  const visible = !(ids.length > 0 ? isVisible(ids[0]) : true);
  for (const id of ids) seriesMap.get(id)?.applyOptions({ visible });

  const eyeOpacity = visible ? SHOWN_OPACITY : HIDDEN_EYE_OPACITY;
  const headerEye = document
    .getElementById(legendIds.groupRow(chartId, indicatorId))
    ?.querySelector<HTMLElement>('.legend-visibility-btn');
  if (headerEye) headerEye.style.opacity = eyeOpacity;
  group.style.opacity = visible ? SHOWN_OPACITY : HIDDEN_ROW_OPACITY;
  for (const row of rows) {
    const eye = row.querySelector<HTMLElement>('.legend-visibility-btn');
    if (eye) eye.style.opacity = eyeOpacity;
  }
  layOutAllPanes();
}

// ---- whole legends ----

function legendContainers(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('.chart-legend'));
}

/** The View menu's "Legend": collapses every legend, or expands them again. */
export function toggleLegend(): void {
  for (const legend of legendContainers()) legend.classList.toggle('collapsed');
}

export const legendActions = {
  set_legend_visibility(_chart, command) {
    const { data } = command;
    if (typeof data !== 'object' || data === null) throw new Error('set_legend_visibility: data must be an object');
    const visible = Boolean(data.visible);
    for (const legend of legendContainers()) legend.classList.toggle('hidden', !visible);
  },
} satisfies TypedActionTable;

/** The chart's legend: its container is the cell's first child, over the chart's own element. */
function createLegendContainer(chartId: string, cell: HTMLElement): void {
  if (cell.querySelector('.chart-legend')) return;
  const legend = el('div', 'chart-legend');
  legend.id = legendIds.container(chartId);
  legend.append(el('div', 'legend-content'));
  cell.prepend(legend);
}

chartCreated.add((chartId, _chart, cell) => createLegendContainer(chartId, cell));
addLegendItemSlot.set(addLegendItem);
seriesRemoved.add((chartId, seriesId) => {
  const row = document.getElementById(legendIds.item(chartId, seriesId));
  const group = row?.closest<HTMLElement>('.legend-group');
  row?.remove();
  if (group) markSingle(group);
});
