// Line tools: trend lines, rays and Fibonacci retracements between two anchors (time, price), drawn
// in the chart's SVG layer. Each tool is one group whose content is redrawn from chart coordinates.
import { quietColourOr, refusedColour } from '../core/colour';
import { overlayRelayout } from '../core/page-hooks';
import { SvgPainter, attr, badNumberField, farX, priceY, setStyle, setText, timeX, type ChartView } from './overlay-layer';
import { OverlayManager } from './overlay-manager';
import type { CommandMap } from '../core/actions';

/** A line tool's fields, as create_line_tool gives them. */
export type LineToolData = CommandMap['create_line_tool']['data'];

export interface LineToolRecord {
  id: string;
  chartId: string;
  data: LineToolData;
  element: SVGGElement;
}

const LINE_DEFAULTS = { color: '#2196F3', width: 2 };

/** The container width used when the chart has no line-tool container. */
const NO_CONTAINER_WIDTH = 2000;

const REQUIRED_NUMBERS = ['start_time', 'start_price', 'end_time', 'end_price'] as const;

const FIB_LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const FIB_ZONE_FILLS = [
  'rgba(244,67,54,0.15)',
  'rgba(255,152,0,0.15)',
  'rgba(255,235,59,0.15)',
  'rgba(205,220,57,0.15)',
  'rgba(76,175,80,0.15)',
  'rgba(0,150,136,0.15)',
];
const FIB_INNER_LEVEL_COLOR = 'rgba(255,255,255,0.4)';

function dashOf(style: unknown): string {
  if (style === 1) return '5,5';
  if (style === 2) return '2,2';
  return '';
}

const LINE_TOOL_ACTIONS = {
  create: 'create_line_tool',
  update: 'update_line_tool',
  remove: 'remove_line_tool',
  removeAll: 'remove_all_line_tools',
} as const;

class LineToolLayer extends OverlayManager<LineToolRecord, typeof LINE_TOOL_ACTIONS> {
  constructor() {
    super({ tag: 'svg', className: 'line-tool-layer', place: 'first' }, { actions: LINE_TOOL_ACTIONS, repeatedId: 'replace' });
  }

  /** The registry, by tool id. */
  get _tools(): ReadonlyMap<string, LineToolRecord> {
    return this.records;
  }

  protected dataProblem(data: LineToolData): string | null {
    return badNumberField(data, REQUIRED_NUMBERS);
  }

  protected build(chartId: string, toolId: string, data: LineToolData): LineToolRecord {
    // A refused colour is said once here; the redraws fall back to the default without a word.
    refusedColour(data.color, 'line tool colour');
    const element = document.createElementNS('http://www.w3.org/2000/svg', 'g');
    element.id = `line-${toolId}`;
    setStyle(element, 'display', data.visible === false ? 'none' : 'block');
    return { id: toolId, chartId, data, element };
  }

  protected restyle(record: LineToolRecord, changes: Partial<LineToolData>): void {
    if ('color' in changes) refusedColour(changes.color, 'line tool colour');
    if ('visible' in changes) setStyle(record.element, 'display', changes.visible === false ? 'none' : 'block');
  }

  protected layoutTool(record: LineToolRecord, view: ChartView | null): void {
    this.updateTool(record, view);
  }

  /** Redraws one tool's group from its anchors; it stays empty while an anchor cannot be placed. */
  updateTool(record: LineToolRecord, view: ChartView | null = this.viewOf(record.chartId)): void {
    if (!view) return;
    const { data } = record;
    const painter = new SvgPainter(record.element);
    try {
      const x1 = farX(timeX(view, data.start_time), view, NO_CONTAINER_WIDTH);
      const x2 = farX(timeX(view, data.end_time), view, NO_CONTAINER_WIDTH);
      const y1 = priceY(view, data.start_price);
      const y2 = priceY(view, data.end_price);
      if (x1 === null || y1 === null || x2 === null || y2 === null) return;
      const color = quietColourOr(data.color, LINE_DEFAULTS.color);
      const width = data.width || LINE_DEFAULTS.width;
      const dash = dashOf(data.style);
      const label = typeof data.text === 'string' ? data.text : '';
      switch (data.type) {
        case 'trendline':
          this.drawSvgLine(painter, x1, y1, x2, y2, color, width, dash, true);
          if (label) this.drawTextLabel(painter, x1, y1, x2, y2, label, color);
          break;
        case 'ray': {
          const dx = x2 - x1;
          const dy = y2 - y1;
          if (dx === 0 && dy === 0) break;
          this.drawSvgLine(painter, x1, y1, x1 + 10000 * dx, y1 + 10000 * dy, color, width, dash, true);
          // The label sits between the anchors, not in the middle of the drawn ray.
          if (label) this.drawTextLabel(painter, x1, y1, x2, y2, label, color);
          break;
        }
        case 'fib':
          this.drawFib(painter, view, data, x1, y1, x2, y2, color, dash);
          break;
        default:
          break;
      }
    } finally {
      painter.finish();
    }
  }

  drawSvgLine(
    painter: SvgPainter,
    x1: number,
    y1: number,
    x2: number,
    y2: number,
    color: string,
    width: number,
    dash: string,
    glow: boolean,
  ): void {
    const line = painter.element('line');
    attr(line, 'x1', x1);
    attr(line, 'y1', y1);
    attr(line, 'x2', x2);
    attr(line, 'y2', y2);
    attr(line, 'stroke', color);
    attr(line, 'stroke-width', width);
    attr(line, 'stroke-dasharray', dash || null);
    setStyle(line, 'filter', glow ? `drop-shadow(0px 0px 3px ${color})` : null);
  }

  /** A label along a segment, at its middle, turned so that it never reads upside down. */
  drawTextLabel(painter: SvgPainter, x1: number, y1: number, x2: number, y2: number, text: string, color: string): void {
    const mx = (x1 + x2) / 2;
    const my = (y1 + y2) / 2;
    let angle = (Math.atan2(y2 - y1, x2 - x1) * 180) / Math.PI;
    if (angle > 90 || angle < -90) angle += 180;
    const label = painter.element('text');
    attr(label, 'x', mx);
    attr(label, 'y', my - 6);
    attr(label, 'fill', color);
    attr(label, 'font-size', '11');
    attr(label, 'font-family', 'sans-serif');
    attr(label, 'font-weight', 'bold');
    attr(label, 'text-anchor', 'middle');
    attr(label, 'transform', `rotate(${angle}, ${mx}, ${my})`);
    setStyle(label, 'text-shadow', '0 0 2px rgba(0,0,0,0.8)');
    setText(label, text);
  }

  /** Six coloured zones, then each level's line and its price label. */
  private drawFib(
    painter: SvgPainter,
    view: ChartView,
    data: LineToolData,
    x1: number,
    y1: number,
    x2: number,
    y2: number,
    color: string,
    dash: string,
  ): void {
    const left = Math.min(x1, x2);
    const right = data.extended === true ? (view.width ?? NO_CONTAINER_WIDTH) : Math.max(x1, x2);
    const levelY = FIB_LEVELS.map((level) => y1 + (y2 - y1) * level);
    for (let i = 0; i < FIB_ZONE_FILLS.length; i += 1) {
      const rect = painter.element('rect');
      attr(rect, 'x', left);
      attr(rect, 'y', Math.min(levelY[i], levelY[i + 1]));
      attr(rect, 'width', Math.abs(right - left));
      attr(rect, 'height', Math.abs(levelY[i + 1] - levelY[i]));
      attr(rect, 'stroke', 'none');
      attr(rect, 'fill', FIB_ZONE_FILLS[i]);
    }
    FIB_LEVELS.forEach((level, i) => {
      const levelColor = level === 0 || level === 1 ? color : FIB_INNER_LEVEL_COLOR;
      const y = levelY[i];
      this.drawSvgLine(painter, left, y, right, y, levelColor, 1, dash, false);
      const price = data.start_price + (data.end_price - data.start_price) * level;
      const text = painter.element('text');
      attr(text, 'x', left + 4);
      attr(text, 'y', y - 4);
      attr(text, 'fill', levelColor);
      attr(text, 'font-size', '10');
      attr(text, 'font-family', 'sans-serif');
      attr(text, 'font-weight', null);
      attr(text, 'text-anchor', null);
      attr(text, 'transform', null);
      setStyle(text, 'text-shadow', null);
      setText(text, `${level} (${price.toFixed(2)})`);
    });
  }
}

export const LineToolManager = new LineToolLayer();

export const lineToolActions = LineToolManager.actions();

LineToolManager.hookUp(overlayRelayout.lineTools);
