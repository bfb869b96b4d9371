// Boxes: filled rectangles between two times and two prices, with an optional border and a centred
// one-line text, laid over the chart as elements of the box layer.
import { colourOr, quietColourOr } from '../core/colour';
import { given, isFiniteNumber, isNonEmptyString } from '../core/checks';
import { overlayRelayout } from '../core/page-hooks';
import { badNumberField, farX, priceY, setRect, setStyle, timeX, type ChartView } from './overlay-layer';
import { OverlayManager } from './overlay-manager';
import type { CommandMap } from '../core/actions';

/** A box's fields, as create_box gives them. */
export type BoxData = CommandMap['create_box']['data'];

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
  if (!isFiniteNumber(topPrice(data))) {
    return '"top_price" (or "start_price") is missing or not a number';
  }
  if (!isFiniteNumber(bottomPrice(data))) {
    return '"bottom_price" (or "end_price") is missing or not a number';
  }
  return null;
}

/** The CSS border of a box: width, style and colour (`border_color`, else `color`). */
function borderOf(data: BoxData): string {
  // Without a border colour the border takes the fill's, whose refusal the fill has already reported.
  const colour = isNonEmptyString(data.border_color)
    ? colourOr(data.border_color, '', 'box border colour')
    : quietColourOr(data.color, '');
  if (!colour) return 'none';
  const width = typeof data.border_width === 'number' ? data.border_width : BOX_DEFAULTS.borderWidth;
  const style = isNonEmptyString(data.border_style) ? data.border_style : BOX_DEFAULTS.borderStyle;
  return `${width}px ${style} ${colour}`;
}

/** "none" when hidden, "flex" (centres the text) with a text, else "block". */
function displayOf(data: BoxData): string {
  if (data.visible === false) return 'none';
  return textOf(data) !== '' ? 'flex' : 'block';
}

const BOX_ACTIONS = {
  create: 'create_box',
  update: 'update_box',
  remove: 'remove_box',
  removeAll: 'remove_all_boxes',
} as const;

class BoxLayer extends OverlayManager<BoxRecord, typeof BOX_ACTIONS> {
  constructor() {
    super({ tag: 'div', className: 'box-layer', place: 'last' }, { actions: BOX_ACTIONS, repeatedId: 'replace' });
  }

  /** The registry, by box id. */
  get _boxes(): ReadonlyMap<string, BoxRecord> {
    return this.records;
  }

  protected dataProblem(data: BoxData): string | null {
    return boxDataProblem(data);
  }

  protected build(chartId: string, boxId: string, data: BoxData): BoxRecord {
    const element = document.createElement('div');
    element.id = `box-${boxId}`;
    element.className = 'gpu-layer overlay-box';
    if (isNonEmptyString(data.color)) setStyle(element, 'background-color', colourOr(data.color, null, 'box colour'));
    setStyle(element, 'border', borderOf(data));
    setStyle(element, 'color', colourOr(data.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
    element.textContent = textOf(data);
    setStyle(element, 'display', displayOf(data));
    return { id: boxId, chartId, data, element, placed: false };
  }

  protected restyle(record: BoxRecord, changes: Partial<BoxData>): void {
    const { data, element } = record;
    if (isNonEmptyString(changes.color)) setStyle(element, 'background-color', colourOr(changes.color, null, 'box colour'));
    // A colour change alone leaves the border as it was, even one that followed the old fill.
    if (isNonEmptyString(changes.border_color) || given(changes.border_width) || isNonEmptyString(changes.border_style)) {
      setStyle(element, 'border', borderOf(data));
    }
    if ('visible' in changes) setStyle(element, 'display', displayOf(data));
    if ('text' in changes) {
      element.textContent = textOf(data);
      setStyle(element, 'color', colourOr(data.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
      setStyle(element, 'display', displayOf(data));
    }
    if (isNonEmptyString(changes.text_color))
      setStyle(element, 'color', colourOr(changes.text_color, BOX_DEFAULTS.textColor, 'box text colour'));
  }

  protected layoutTool(record: BoxRecord, view: ChartView | null): void {
    this.updateBoxPosition(record, view);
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

export const boxActions = BoxManager.actions();

// main.ts imports boxes, position tools and line tools in that order, which is the order their layers
// are set up in.
BoxManager.hookUp(overlayRelayout.boxes);
