// Indicators: the catalogue the controlling process offers and the title bar's search box over it,
// the per-instance settings dialog built from a parameter schema, and the update / remove paths
// (the commands', the dialog's and the legend's buttons').
// A program's indicators are computed by the controlling process; the page reports choices and new
// parameters. The built-in ones (core/builtin-indicators.ts) the page computes itself: the search box
// offers them after the program's catalogue, and their dialog and remove button act on them here.
import { type TypedActionTable, type Command } from '../core/actions';
import { OUTBOUND } from '../core/outbound.generated';
import { bridgePresent, emitToBackend } from '../core/bridge';
import { given, isNonEmptyString, isObject } from '../core/checks';
import { legendIds } from './legend-ids';
import { layOutAllPanes } from '../core/panes';
import { removeSeries } from '../core/series-registry';
import { warnAboutMissing } from '../core/report';
import { showNotification } from './notifications';
import {
  addBuiltinIndicator,
  builtinsOfSource,
  forgetBuiltin,
  freeIndicatorId,
  isBuiltinIndicator,
  reconfigureBuiltin,
} from '../core/builtin-indicators';
import { INDICATOR_SPECS, INDICATOR_TYPES } from '../core/indicator-math';
import { seriesRemoved } from '../core/page-hooks';
import { charts, getSeriesForChart, indicatorsMetadata, pageState, seriesMap } from '../core/state';

/** One entry of the catalogue. */
export interface IndicatorEntry {
  id: string;
  name: string;
  category: 'Overlay' | 'Oscillator';
  /** A type the page computes itself: choosing it adds it to the chart at once. */
  builtin?: boolean;
}

/** How one parameter is described in a schema. */
interface ParamSchema {
  type?: unknown;
  default?: unknown;
  min?: unknown;
  max?: unknown;
  step?: unknown;
}

export const availableIndicators: IndicatorEntry[] = [];

/** The built-in types as the search box lists them, after the program's catalogue. */
export const builtinEntries: readonly IndicatorEntry[] = INDICATOR_TYPES.map((type) => ({
  id: type,
  name: INDICATOR_SPECS[type].name,
  category: INDICATOR_SPECS[type].placement === 'band' ? 'Oscillator' : 'Overlay',
  builtin: true,
}));

/** What the search box searches: the program's catalogue, then the built-ins. */
function searchable(): IndicatorEntry[] {
  return [...availableIndicators, ...builtinEntries];
}

// ---- catalogue ----------------------------------------------------------------------------------

export function setAvailableIndicators(catalogue: unknown): void {
  if (!isObject(catalogue)) {
    throw new TypeError('set_available_indicators: data must be an object of indicator types');
  }
  const entries = Object.entries(catalogue).map(([id, raw]): IndicatorEntry => {
    const info: { name?: unknown; is_overlay?: unknown } = isObject(raw) ? raw : {};
    const name = info.name !== undefined && info.name !== null && info.name !== '' ? String(info.name) : id.toUpperCase();
    return { id, name, category: info.is_overlay === true ? 'Overlay' : 'Oscillator' };
  });
  availableIndicators.splice(0, availableIndicators.length, ...entries);
  setupIndicatorSearch();
}

export function addIndicator(typeId: string): void {
  if (!bridgePresent()) {
    console.log('Standalone mode: addIndicator', typeId);
    return;
  }
  void emitToBackend(OUTBOUND.add_indicator, { type: typeId });
  showNotification(`Added ${String(typeId).toUpperCase()}`, 'success', 2000);
}

/**
 * Adds a built-in indicator chosen in the search box to the chart last used (its main series), with
 * the type's default parameters, and tells the controlling program ("indicator_added").
 */
export function addBuiltinFromCatalogue(type: string): void {
  const chartId =
    pageState.activeChartId !== undefined && charts.has(pageState.activeChartId) ? pageState.activeChartId : 'chart-0';
  const source = getSeriesForChart(chartId);
  let sourceId: string | undefined;
  for (const [id, series] of seriesMap) if (series === source) sourceId = id;
  const name = builtinEntries.find((e) => e.id === type)?.name ?? type;
  if (sourceId === undefined) {
    showNotification(`${name}: the chart shows no series to compute it from`, 'error', 3000);
    return;
  }
  const indicator = freeIndicatorId(type);
  const result = addBuiltinIndicator(chartId, sourceId, indicator, type, undefined);
  if ('problem' in result) {
    showNotification(`${name}: ${result.problem}`, 'error', 3000);
    return;
  }
  if (bridgePresent()) void emitToBackend(OUTBOUND.indicator_added, { chartId, indicator, type, params: result.params });
  showNotification(`Added ${name}`, 'success', 2000);
}

// ---- search -------------------------------------------------------------------------------------

/** Characters that make the search text a regular expression. */
const EXPRESSION_CHARS = /[\\^$*+?.()|[\]{}]/;
/** Longer expressions are matched as plain text, which keeps the cost of a keystroke bounded. */
export const MAX_EXPRESSION_LENGTH = 100;

const search = { matches: [] as IndicatorEntry[], highlighted: -1 };
let outsideClickInstalled = false;

/** The entries matching a search text, in catalogue order. */
export function matchIndicators(text: string): IndicatorEntry[] {
  let expression: RegExp | null = null;
  if (EXPRESSION_CHARS.test(text) && text.length <= MAX_EXPRESSION_LENGTH) {
    try {
      expression = new RegExp(text, 'i');
    } catch {
      expression = null;
    }
  }
  if (expression) {
    const re = expression;
    return searchable().filter((e) => re.test(e.name) || re.test(e.id));
  }
  const needle = text.toLowerCase();
  return searchable().filter((e) => e.name.toLowerCase().includes(needle) || e.id.toLowerCase().includes(needle));
}

function searchElements(): { input: HTMLInputElement; results: HTMLElement } | null {
  const input = document.getElementById('indicator-search-input') as HTMLInputElement | null;
  const results = document.getElementById('indicator-search-results');
  return input && results ? { input, results } : null;
}

function hideResults(results: HTMLElement): void {
  results.classList.add('hidden');
}

/** No matches and no highlight: an empty box offers nothing to Enter. */
function clearMatches(results: HTMLElement): void {
  search.matches = [];
  search.highlighted = -1;
  results.replaceChildren();
  hideResults(results);
}

function clearSearch(input: HTMLInputElement, results: HTMLElement): void {
  input.value = '';
  clearMatches(results);
}

function addEntry(entry: IndicatorEntry): void {
  if (entry.builtin) addBuiltinFromCatalogue(entry.id);
  else addIndicator(entry.id);
}

function choose(entry: IndicatorEntry, input: HTMLInputElement, results: HTMLElement): void {
  addEntry(entry);
  clearSearch(input, results);
}

function renderResults(input: HTMLInputElement, results: HTMLElement): void {
  results.replaceChildren();
  if (search.matches.length === 0) {
    hideResults(results);
    return;
  }
  search.matches.forEach((entry, index) => {
    const item = document.createElement('div');
    item.className = index === search.highlighted ? 'indicator-result-item selected' : 'indicator-result-item';
    item.setAttribute('role', 'option');
    item.setAttribute('aria-label', entry.name);
    if (entry.builtin) item.dataset.builtin = 'true';
    const name = document.createElement('span');
    name.textContent = entry.name;
    const category = document.createElement('span');
    category.className = 'indicator-category';
    category.textContent = entry.category;
    item.append(name, category);
    item.addEventListener('click', () => choose(entry, input, results));
    results.appendChild(item);
  });
  results.classList.remove('hidden');
}

function moveHighlight(step: number, input: HTMLInputElement, results: HTMLElement): void {
  const count = search.matches.length;
  if (count === 0) return;
  search.highlighted = Math.min(count - 1, Math.max(0, search.highlighted + step));
  renderResults(input, results);
  results.children[search.highlighted]?.scrollIntoView({ block: 'nearest' });
}

/** Wires the search box over the current catalogue; every call replaces the earlier handlers. */
export function setupIndicatorSearch(): void {
  const els = searchElements();
  if (!els) return;
  const { input, results } = els;
  input.oninput = () => {
    const text = input.value.trim();
    if (text === '') {
      clearMatches(results);
      return;
    }
    search.matches = matchIndicators(text);
    search.highlighted = search.matches.length > 0 ? 0 : -1;
    renderResults(input, results);
  };
  input.onkeydown = (event) => {
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        moveHighlight(1, input, results);
        break;
      case 'ArrowUp':
        event.preventDefault();
        moveHighlight(-1, input, results);
        break;
      case 'Enter': {
        const entry = search.matches[search.highlighted];
        if (entry) addEntry(entry);
        clearSearch(input, results);
        break;
      }
      case 'Escape':
        hideResults(results);
        input.blur();
        break;
    }
  };
  input.onfocus = () => {
    if (input.value !== '') renderResults(input, results);
  };
  if (!outsideClickInstalled) {
    outsideClickInstalled = true;
    document.addEventListener('click', (event) => {
      const current = searchElements();
      if (!current) return;
      const target = event.target as Node | null;
      if (target && (current.input.contains(target) || current.results.contains(target))) return;
      hideResults(current.results);
    });
  }
}

// ---- settings dialog ----------------------------------------------------------------------------

function setLimit(input: HTMLInputElement, name: 'min' | 'max' | 'step', value: unknown): void {
  if (value !== undefined && value !== null) input.setAttribute(name, String(value));
}

export function showIndicatorSettings(indicatorId: unknown): void {
  if (typeof indicatorId !== 'string') return;
  const record = indicatorsMetadata.get(indicatorId);
  if (!record || !isObject(record.metadata)) return;
  const overlay = document.getElementById('modal-overlay');
  const body = document.getElementById('modal-body');
  const title = document.getElementById('modal-indicator-name');
  const save = document.getElementById('modal-save-btn');
  if (!overlay || !body) return;
  if (title) title.textContent = `${indicatorId} Settings`;
  body.replaceChildren();
  const params = isObject(record.params) ? record.params : {};
  for (const [name, rawSchema] of Object.entries(record.metadata)) {
    const schema: ParamSchema = isObject(rawSchema) ? rawSchema : {};
    const group = document.createElement('div');
    group.className = 'param-group';
    const label = document.createElement('label');
    label.textContent = name;
    const input = document.createElement('input');
    input.type = 'number';
    const own = Object.hasOwn(params, name) ? params[name] : undefined;
    const current = own ?? schema.default;
    if (current !== undefined && current !== null) input.value = String(current);
    setLimit(input, 'min', schema.min);
    setLimit(input, 'max', schema.max);
    setLimit(input, 'step', schema.step);
    input.dataset.param = name;
    input.dataset.type = schema.type === undefined ? '' : String(schema.type);
    group.append(label, input);
    body.appendChild(group);
  }
  if (save) {
    save.onclick = () => {
      const values: Array<[string, number | null]> = [];
      for (const input of body.querySelectorAll<HTMLInputElement>('input')) {
        const text = input.value;
        const value = input.dataset.type === 'int' ? Number.parseInt(text, 10) : Number.parseFloat(text);
        values.push([input.dataset.param ?? '', Number.isNaN(value) ? null : value]);
      }
      // fromEntries defines own properties, so a parameter named "__proto__" stays a parameter.
      try {
        updateIndicator(indicatorId, Object.fromEntries(values));
      } catch (err) {
        // A value out of range: said, and the dialog stays open for another try.
        showNotification(err instanceof Error ? err.message : String(err), 'error', 4000);
        return;
      }
      closeModal();
    };
  }
  overlay.classList.add('active');
}

export function closeModal(): void {
  document.getElementById('modal-overlay')?.classList.remove('active');
}

// ---- update / remove ----------------------------------------------------------------------------

/** The record's type and owner, each left out when the record has no value for it. */
function recordIdentity(record: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (record.indType !== undefined && record.indType !== null) out.ind_type = record.indType;
  if (record.ownerId !== undefined && record.ownerId !== null) out.owner_id = record.ownerId;
  return out;
}

export function updateIndicator(indicatorId: unknown, params: unknown): void {
  if (!isNonEmptyString(indicatorId) || !given(params)) return;
  if (!isObject(params)) throw new TypeError('update_indicator: params must be an object');
  const record = indicatorsMetadata.get(indicatorId);
  if (!record) return;
  if (isBuiltinIndicator(indicatorId)) {
    // The page computes it: the new parameters are checked and every line computed again.
    const result = reconfigureBuiltin(indicatorId, params);
    if ('problem' in result) throw new RangeError(`update_indicator: ${result.problem}; the indicator was left as it was`);
    params = result.params;
  } else {
    record.params = params;
  }
  if (!bridgePresent()) return;
  void emitToBackend(OUTBOUND.update_indicator, { indicator: indicatorId, ...recordIdentity(record), params });
}

/** The legend group's series: its first series, then those of its series rows, without repeats. */
function groupSeriesIds(group: HTMLElement): string[] {
  const ids = new Set<string>();
  if (group.dataset.mainSid) ids.add(group.dataset.mainSid);
  for (const row of group.querySelectorAll<HTMLElement>('.legend-sub-item')) {
    if (row.dataset.seriesId) ids.add(row.dataset.seriesId);
  }
  return [...ids];
}

export function removeIndicator(indicatorId: unknown, chartId: unknown): void {
  if (!isNonEmptyString(indicatorId) || !isNonEmptyString(chartId)) return;
  const group = document.getElementById(legendIds.group(chartId, indicatorId));
  if (!group) return;
  forgetBuiltin(indicatorId);
  for (const seriesId of groupSeriesIds(group)) {
    removeSeries(seriesId);
  }
  if (bridgePresent()) void emitToBackend(OUTBOUND.remove_indicator, { indicator: indicatorId });
  group.remove();
  layOutAllPanes();
}

/** The indicator id of a command; the id stands at the command's top level. */
function indicatorOf(command: Command): unknown {
  return command.indicator;
}

/** Whether the command's indicator was registered (register_indicator_metadata); says so when not. */
function knownIndicator(command: Command): boolean {
  const indicator = indicatorOf(command);
  if (typeof indicator === 'string' && indicatorsMetadata.has(indicator)) return true;
  const message = `no indicator ${JSON.stringify(indicator) ?? ''} was registered (register_indicator_metadata); ignored`;
  warnAboutMissing(message);
  return false;
}

function registerIndicatorMetadata(command: Command): void {
  const indicator = indicatorOf(command);
  if (!isNonEmptyString(indicator)) throw new TypeError('register_indicator_metadata: indicator must be a non-empty string');
  const data = command.data;
  if (!isObject(data)) throw new TypeError('register_indicator_metadata: data must be an object');
  indicatorsMetadata.set(indicator, {
    params: data.params,
    metadata: data.schema,
    ownerId: data.owner_id,
    indType: data.ind_type,
  });
}

export const indicatorActions = {
  set_available_indicators: (_chart, command) => setAvailableIndicators(command.data),
  register_indicator_metadata: (_chart, command) => registerIndicatorMetadata(command),
  open_indicator_settings: (_chart, command) => {
    if (knownIndicator(command)) showIndicatorSettings(indicatorOf(command));
  },
  update_indicator: (_chart, command) => {
    if (knownIndicator(command)) updateIndicator(indicatorOf(command), command.params);
  },
  remove_indicator: (_chart, command, chartId) => {
    const indicator = indicatorOf(command);
    if (isNonEmptyString(indicator) && document.getElementById(legendIds.group(chartId, indicator))) {
      removeIndicator(indicator, chartId);
      return;
    }
    warnAboutMissing(`chart "${chartId}" shows no indicator ${JSON.stringify(indicator) ?? ''}; nothing removed`);
  },
} satisfies TypedActionTable;

// A built-in indicator goes with the series it is computed from.
seriesRemoved.add((chartId, seriesId) => {
  for (const indicatorId of builtinsOfSource(seriesId)) removeIndicator(indicatorId, chartId);
});

// The built-ins are there from the start: the search box works before any catalogue arrives.
setupIndicatorSearch();

const cancel = document.querySelector<HTMLElement>('#modal-overlay .cancel-btn');
if (cancel) cancel.onclick = () => closeModal();
