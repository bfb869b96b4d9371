// The drawing toolbar: a slim column at the left edge of the chart grid (the grid moves right to make
// room, so it covers no axis, legend or docked panel in any layout), one button per tool with a
// tooltip and an accessible name, the magnet, and "Remove all drawings".
import { chartsBuilt } from '../../core/page-hooks';
import { abandonAll, select } from './gestures';
import { drawingModel } from './model';
import { onToolChange, setMagnet, setTool, toolState, type Tool } from './tool-state';

const SVG_NS = 'http://www.w3.org/2000/svg';

interface ButtonSpec {
  label: string;
  /** The tool it selects; 'magnet' and 'remove' are switches and actions. */
  tool: Tool | 'magnet' | 'remove';
  shortcut?: string;
  /** The icon: SVG path data on a 24-unit square. */
  icon: string;
}

const BUTTONS: ButtonSpec[] = [
  {
    label: 'Trend line',
    tool: 'trend_line',
    shortcut: 'Alt+T',
    icon: 'M4 20 L20 4 M4 20 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0 M20 4 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0',
  },
  { label: 'Ray', tool: 'ray', icon: 'M5 18 L22 5 M5 18 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0' },
  { label: 'Extended line', tool: 'extended_line', icon: 'M1 21 L23 3 M10 14 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0' },
  {
    label: 'Horizontal line',
    tool: 'horizontal_line',
    shortcut: 'Alt+H',
    icon: 'M1 12 H23 M12 12 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0',
  },
  { label: 'Horizontal ray', tool: 'horizontal_ray', icon: 'M6 12 H23 M6 12 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0' },
  {
    label: 'Vertical line',
    tool: 'vertical_line',
    shortcut: 'Alt+V',
    icon: 'M12 1 V23 M12 12 m-2 0 a2 2 0 1 0 4 0 a2 2 0 1 0 -4 0',
  },
  { label: 'Rectangle', tool: 'rectangle', shortcut: 'Alt+R', icon: 'M4 6 H20 V18 H4 Z' },
  {
    label: 'Fibonacci retracement',
    tool: 'fibonacci_retracement',
    shortcut: 'Alt+F',
    icon: 'M3 4 H21 M3 9 H21 M3 13 H21 M3 20 H21',
  },
  { label: 'Long position', tool: 'long_position', icon: 'M4 4 H20 V12 H4 Z M4 12 H20 V20 H4 M12 16 V7 M9 10 L12 7 L15 10' },
  { label: 'Short position', tool: 'short_position', icon: 'M4 4 H20 V12 H4 Z M4 12 H20 V20 H4 M12 8 V17 M9 14 L12 17 L15 14' },
  { label: 'Text', tool: 'text', icon: 'M5 5 H19 M12 5 V20 M9 20 H15' },
  {
    label: 'Measure',
    tool: 'measure',
    shortcut: 'Alt+M',
    icon: 'M3 17 L17 3 L21 7 L7 21 Z M7 13 L9 15 M10 10 L12 12 M13 7 L15 9',
  },
  { label: 'Magnet', tool: 'magnet', icon: 'M6 3 V12 a6 6 0 0 0 12 0 V3 H14 V12 a2 2 0 0 1 -4 0 V3 Z M6 7 H10 M14 7 H18' },
  { label: 'Remove all drawings', tool: 'remove', icon: 'M5 7 H19 M9 7 V4 H15 V7 M7 7 L8 20 H16 L17 7 M10 10 V17 M14 10 V17' },
];

let toolbar: HTMLElement | null = null;

function iconOf(path: string): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '20');
  svg.setAttribute('height', '20');
  svg.setAttribute('aria-hidden', 'true');
  const p = document.createElementNS(SVG_NS, 'path');
  p.setAttribute('d', path);
  p.setAttribute('fill', 'none');
  p.setAttribute('stroke', 'currentColor');
  p.setAttribute('stroke-width', '1.6');
  svg.appendChild(p);
  return svg;
}

/** Removes every drawing the person may remove (not the locked ones), as one step for undo. */
export function removeAllDrawings(): number {
  abandonAll();
  select(null, null);
  const ids = [...drawingModel.all()].filter((d) => d.options.locked !== true).map((d) => d.id);
  return drawingModel.applyAll(ids.map((id) => ({ kind: 'remove', id })));
}

function refresh(): void {
  if (!toolbar) return;
  for (const button of toolbar.querySelectorAll<HTMLButtonElement>('button[data-tool]')) {
    const tool = button.dataset.tool;
    const pressed = tool === 'magnet' ? toolState.magnet : tool === toolState.active;
    button.setAttribute('aria-pressed', String(pressed));
  }
  document.body.classList.toggle('drawing-tool-active', toolState.active !== null);
}

function build(): void {
  if (toolbar) return;
  toolbar = document.createElement('div');
  toolbar.id = 'drawing-toolbar';
  toolbar.setAttribute('role', 'toolbar');
  toolbar.setAttribute('aria-label', 'Drawing tools');
  toolbar.setAttribute('aria-orientation', 'vertical');
  for (const def of BUTTONS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'drawing-tool-button';
    button.setAttribute('aria-label', def.label);
    button.title = def.shortcut ? `${def.label} (${def.shortcut})` : def.label;
    if (def.tool !== 'remove') button.dataset.tool = String(def.tool);
    if (def.tool === 'remove' || def.tool === 'magnet') button.classList.add('drawing-tool-switch');
    button.appendChild(iconOf(def.icon));
    // A press on a button must not take the focus from the charts' keyboard shortcuts.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (def.tool === 'remove') removeAllDrawings();
      else if (def.tool === 'magnet') setMagnet(!toolState.magnet);
      else {
        abandonAll();
        setTool(toolState.active === def.tool ? null : def.tool);
      }
    });
    toolbar.appendChild(button);
  }
  document.body.appendChild(toolbar);
  document.body.classList.add('has-drawing-toolbar');
  refresh();
}

/** Shows or hides the toolbar; hidden, no tool is active. */
export function setToolbarVisible(visible: boolean): void {
  build();
  document.body.classList.toggle('has-drawing-toolbar', visible);
  if (!visible) {
    abandonAll();
    setTool(null);
  }
  // The grid's cells change width; the charts follow through their size observer.
}

onToolChange(refresh);
chartsBuilt.add(build);
