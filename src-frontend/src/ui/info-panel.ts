// The info panel: named status values from the controlling process, one row per name, each value
// coloured by the sentiment its words carry.
import { type CommandMap, type TypedActionTable } from '../core/actions';
import { isObject } from '../core/checks';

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

function findRow(content: HTMLElement, id: string): HTMLElement | null {
  for (const child of content.children) {
    if (child.id === id) return child as HTMLElement;
  }
  return null;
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
  return row;
}

export function updateInfoPanel(data: unknown): void {
  const values = data === undefined || data === null ? {} : data;
  if (!isObject(values)) throw new TypeError('update_info_panel: data must be an object');
  const content = document.getElementById('info-content');
  if (!content) return;
  for (const [name, value] of Object.entries(values)) {
    const id = `info-${infoRowKey(name)}`;
    const row = findRow(content, id) ?? createRow(content, id, name);
    const cell = row.querySelector<HTMLElement>('.info-val');
    if (!cell) continue;
    cell.textContent = value ? String(value) : 'NA';
    cell.classList.remove(...SENTIMENT_CLASSES);
    const cls = sentimentClass(value);
    if (cls) cell.classList.add(cls);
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
