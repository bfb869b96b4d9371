// The info panel: named status values from the controlling process, one row per name, each value
// coloured by the sentiment its words carry.
import { type CommandMap, type TypedActionTable } from '../core/actions';
import { isObject } from '../core/checks';
import { warnAboutCommand } from '../core/report';

/** Substring tests in order; the first that hits decides the value's class. */
const SENTIMENTS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['info-up', ['up', 'bull', 'buy']],
  ['info-down', ['down', 'bear', 'sell']],
  ['info-neutral', ['neutral', 'sideway']],
];
const SENTIMENT_CLASSES = SENTIMENTS.map(([cls]) => cls);

/** The row key of a name: lower case, every run of white space one "-". */
export function infoRowKey(name: string): string {
  return name.toLowerCase().replace(/\s+/g, '-');
}

export function sentimentClass(value: unknown): string | null {
  const text = String(value).toLowerCase();
  for (const [cls, words] of SENTIMENTS) {
    if (words.some((word) => text.includes(word))) return cls;
  }
  return null;
}

/**
 * The most rows the panel shows: names beyond them in a command are left out with a warning naming
 * how many and the first of them. A status panel of more names than this is unreadable anyway.
 */
export const MAX_INFO_ROWS = 1000;

/** The panel's rows by id, so a command costs one lookup a name (rows are never removed). */
const rowsById = new Map<string, HTMLElement>();

function findRow(content: HTMLElement, id: string): HTMLElement | null {
  const row = rowsById.get(id);
  return row && row.parentElement === content ? row : null;
}

function createRow(content: HTMLElement, id: string, name: string): HTMLElement {
  const row = document.createElement('div');
  row.className = 'info-row';
  row.id = id;
  const label = document.createElement('span');
  label.className = 'info-label';
  label.textContent = name;
  const value = document.createElement('span');
  value.className = 'info-val';
  value.textContent = 'NA';
  row.append(label, value);
  content.appendChild(row);
  rowsById.set(id, row);
  return row;
}

export function updateInfoPanel(data: unknown): void {
  const values = data === undefined || data === null ? {} : data;
  if (!isObject(values)) throw new TypeError('update_info_panel: data must be an object');
  const content = document.getElementById('info-content');
  if (!content) return;
  let leftOut = 0;
  let firstLeftOut = '';
  for (const [name, value] of Object.entries(values)) {
    const id = `info-${infoRowKey(name)}`;
    let row = findRow(content, id);
    if (!row) {
      if (content.childElementCount >= MAX_INFO_ROWS) {
        if (leftOut++ === 0) firstLeftOut = name;
        continue;
      }
      row = createRow(content, id, name);
    }
    const cell = row.querySelector<HTMLElement>('.info-val');
    if (!cell) continue;
    cell.textContent = value ? String(value) : 'NA';
    cell.classList.remove(...SENTIMENT_CLASSES);
    const cls = sentimentClass(value);
    if (cls) cell.classList.add(cls);
  }
  if (leftOut > 0) {
    const first = JSON.stringify(firstLeftOut.length > 60 ? firstLeftOut.slice(0, 60) + '...' : firstLeftOut);
    warnAboutCommand(
      `update_info_panel: ${leftOut} new name(s) beyond the panel's ${MAX_INFO_ROWS} rows left out (the first: ${first})`,
    );
  }
  document.getElementById('info-panel')?.classList.remove('hidden', 'collapsed');
}

export function toggleInfoPanel(): void {
  document.getElementById('info-panel')?.classList.toggle('collapsed');
}

function setInfoPanelVisibility(command: CommandMap['set_info_panel_visibility']): void {
  const data = command.data;
  if (data === null || typeof data !== 'object') throw new TypeError('set_info_panel_visibility: data must be an object');
  const visible = data.visible === true;
  document.getElementById('info-panel')?.classList.toggle('hidden', !visible);
}

export const infoPanelActions = {
  update_info_panel: (_chart, command) => updateInfoPanel(command.data),
  set_info_panel_visibility: (_chart, command) => setInfoPanelVisibility(command),
} satisfies TypedActionTable;

const header = document.getElementById('info-header');
if (header) header.onclick = () => toggleInfoPanel();
