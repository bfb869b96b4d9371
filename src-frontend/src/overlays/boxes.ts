// Boxes: filled rectangles between two times and two prices, with an optional border and a centred
// one-line text, laid over the chart as elements of the box layer.
import { colourOr, quietColourOr } from '../core/colour';
import type { ActionTable } from '../core/actions';
import { chartCreated, overlayRelayout } from '../core/page-hooks';
import {
  OverlayLayer,
  asObject,
  badNumberField,
  farX,
  given,
  priceY,
  setRect,
  setStyle,
  timeX,
  toolIdOf,
  type ChartView,
} from './overlay-layer';
import { warnAboutCommand } from '../core/report';

export interface BoxData {
  start_time: number;
  end_time?: number | null;
  top_price?: number;
  bottom_price?: number;
  start_price?: number;
  end_price?: number;
  color?: string;
  border_color?: string;
  border_width?: number;
  border_style?: string;
  visible?: boolean;
  text?: string;
  text_color?: string;
  [field: string]: unknown;
}

export interface BoxRecord {
  id: string;
  chartId: string;
  data: BoxData;
  element: HTMLDivElement;
  /** False until a layout has placed the box; an unplaced box stays hidden. */
  placed: boolean;
}

const BOX_DEFAULTS = {
  borderWidth: 1,
  borderStyle: 'solid',
  textColor: '#ffffff',
};

/** x for an edge without a coordinate when the chart has no box container. */
const NO_CONTAINER_WIDTH = 1000;

function nonEmpty(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function topPrice(data: BoxData): unknown {
  return given(data.top_price) ? data.top_price : data.start_price;
}

function bottomPrice(data: BoxData): unknown {
  return given(data.bottom_price) ? data.bottom_price : data.end_price;
}

function textOf(data: BoxData): string {
  return given(data.text) ? String(data.text) : '';
}

/** Why a box's data cannot be drawn, or null when it can. */
function boxDataProblem(data: BoxData): string | null {
  const times = badNumberField(data, ['start_time'], ['end_time']);
  if (times) return times;
  if (typeof topPrice(data) !== 'number' || !Number.isFinite(topPrice(data))) {
    return '"top_price" (or "start_price") is missing or not a number';
  }
  if (typeof bottomPrice(data) !== 'number' || !Number.isFinite(bottomPrice(data))) {
    return '"bottom_price" (or "end_price") is missing or not a number';
  }
  return null;
}

/** The CSS border of a box: width, style and colour (`border_color`, else `color`). */
function borderOf(data: BoxData): string {
  // Without a border colour the border takes the fill's, whose refusal the fill has already reported.
  const colour = nonEmpty(data.border_color)
    ? colourOr(data.border_color, '', 'box border colour')
    : quietColourOr(data.color, '');
  if (!colour) return 'none';
  const width = typeof data.border_width === 'number' ? data.border_width : BOX_DEFAULTS.borderWidth;
  const style = nonEmpty(data.border_style) ? data.border_style : BOX_DEFAULTS.borderStyle;
  return `${width}px ${style} ${colour}`;
}

/** "none" when hidden, "flex" (centres the text) with a text, else "block". */
function displayOf(data: BoxData): string {
  if (data.visible === false) return 'none';
  return textOf(data) !== '' ? 'flex' : 'block';
}

class BoxLayer extends OverlayLayer<BoxRecord> {
  readonly _boxes = new Map<string, BoxRecord>();

  constructor() {
    super({ tag: 'div', className: 'box-layer', place: 'last' });
  }

  protected tools(): Iterable<BoxRecord> {
    return this._boxes.values();
  }

  protected layoutTool(record: BoxRecord, view: ChartView | null): void {
    this.updateBoxPosition(record, view);
  }

  createBox(chartId: string, boxId: string, data: unknown): void {
    const fields = asObject(data);
    if (!fields) {
      console.warn(`create_box "${boxId}": no "data" object; ignored`);
      warnAboutCommand(`create_box "${boxId}": no "data" object; ignored`);
      return;
    }
    const boxData = { ...fields } as BoxData;
    const problem = boxDataProblem(boxData);
    if (problem) {
      console.warn(`create_box "${boxId}": ${problem}; ignored`);
      warnAboutCommand(`create_box "${boxId}": ${problem}; ignored`);
      return;
    }
    if (!this._containers.has(chartId)) return;
    // A repeated id replaces the earlier box rather than leaving its element behind unreachable.
    this.removeBox(boxId);

    const element = document.createElement('div');
    element.id = `box-${boxId}`;
    element.className = 'gpu-layer overlay-box';
    if (nonEmpty(boxData.color)) setStyle(element, 'background-color', colourOr(boxData.color, null, 'box colour'));
    setStyle(element, 'border', borderOf(boxData));
    setStyle(element, 'color', colourOr(boxData.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
    element.textContent = textOf(boxData);
    setStyle(element, 'display', displayOf(boxData));

    const record: BoxRecord = { id: boxId, chartId, data: boxData, element, placed: false };
    this.attach(chartId, element);
    this._boxes.set(boxId, record);
    this.updateBoxPosition(record);
  }

  updateBox(boxId: string, patch: unknown): void {
    const record = this._boxes.get(boxId);
    if (!record) return;
    const changes = asObject(patch);
    if (!changes) {
      console.warn(`update_box "${boxId}": no "data" object; ignored`);
      warnAboutCommand(`update_box "${boxId}": no "data" object; ignored`);
      return;
    }
    const problem = boxDataProblem({ ...record.data, ...changes } as BoxData);
    if (problem) {
      console.warn(`update_box "${boxId}": ${problem}; ignored`);
      warnAboutCommand(`update_box "${boxId}": ${problem}; ignored`);
      return;
    }
    const { data, element } = record;
    Object.assign(data, changes);
    if (nonEmpty(changes.color)) setStyle(element, 'background-color', colourOr(changes.color, null, 'box colour'));
    // A colour change alone leaves the border as it was, even one that followed the old fill.
    if (nonEmpty(changes.border_color) || given(changes.border_width) || nonEmpty(changes.border_style)) {
      setStyle(element, 'border', borderOf(data));
    }
    if ('visible' in changes) setStyle(element, 'display', displayOf(data));
    if ('text' in changes) {
      element.textContent = textOf(data);
      setStyle(element, 'color', colourOr(data.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
      setStyle(element, 'display', displayOf(data));
    }
    if (nonEmpty(changes.text_color)) setStyle(element, 'color', colourOr(changes.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
    this.updateBoxPosition(record);
  }

  removeBox(boxId: string): void {
    const record = this._boxes.get(boxId);
    if (!record) return;
    record.element.remove();
    this._boxes.delete(boxId);
  }

  removeAll(): void {
    for (const record of this._boxes.values()) record.element.remove();
    this._boxes.clear();
  }

  /** Places one box from its times and prices; hides it while its start cannot be placed. */
  updateBoxPosition(record: BoxRecord, view: ChartView | null = this.viewOf(record.chartId)): void {
    const { data, element } = record;
    if (!view) {
      // No chart or reference series: keep the last layout, or stay hidden if there was none.
      if (!record.placed) setStyle(element, 'display', 'none');
      return;
    }
    const x1 = farX(timeX(view, data.start_time), view, NO_CONTAINER_WIDTH);
    let x2 = given(data.end_time) ? farX(timeX(view, data.end_time as number), view, NO_CONTAINER_WIDTH) : null;
    const y1 = priceY(view, topPrice(data));
    const y2 = priceY(view, bottomPrice(data));
    if (x1 === null || y1 === null || y2 === null) {
      setStyle(element, 'display', 'none');
      return;
    }
    setStyle(element, 'display', displayOf(data));
    if (x2 === null) x2 = (view.width ?? 0) + 9999;
    setRect(element, Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
    record.placed = true;
  }
}

export const BoxManager = new BoxLayer();

export const boxActions = {
  create_box: (_chart, command, chartId) => {
    const id = toolIdOf(command);
    if (id !== null) BoxManager.createBox(chartId, id, command.data);
  },
  update_box: (_chart, command) => {
    const id = toolIdOf(command);
    if (id !== null) BoxManager.updateBox(id, command.data);
  },
  remove_box: (_chart, command) => {
    const id = toolIdOf(command);
    if (id !== null) BoxManager.removeBox(id);
  },
  remove_all_boxes: () => BoxManager.removeAll(),
} satisfies ActionTable;

// The grid calls this for each chart as it builds it; main.ts imports boxes, position tools and line
// tools in that order, which is the order their layers are set up in.
chartCreated.add((chartId, _chart, cell) => BoxManager.init(chartId, cell));
overlayRelayout.boxes.add(() => BoxManager.updatePositions());
