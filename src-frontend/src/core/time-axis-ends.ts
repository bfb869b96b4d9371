// Time-axis labels at the ends of the axis. The chart library centres each tick's label on its tick,
// and while a chart can scroll it lets a label that overhangs either end of the axis be clipped there
// ("20" left of "2024", "24 D" of "24 Dec"). A chart's tick formatter from here gives such a tick an
// empty label instead (the tick keeps its place, so its neighbours do not move). The library keeps a
// formatted label by its time until the chart's options change, so once a frame after the view moved
// or the chart was resized, a label formatted whole that now overhangs an end (or one left out that now
// fits) has the chart format its labels again.
import type { IChartApi, Time } from 'lightweight-charts';
import { oncePerFrame } from './frame';

/** Pixels a label keeps clear of each end of the axis: glyphs touching the edge read as cut. */
export const EDGE_MARGIN = 2;

/**
 * Whether a label `width` pixels wide, centred on `x`, lies whole on an axis `axisWidth` pixels wide.
 * A time the chart cannot place (`x` null) is left alone.
 */
export function wholeOnAxis(x: number | null, width: number, axisWidth: number): boolean {
  if (x === null) return true;
  const left = x - width / 2;
  return left >= EDGE_MARGIN && left + width <= axisWidth - EDGE_MARGIN;
}

/** The width in pixels of `text` drawn in the CSS `font`. */
export type MeasureText = (text: string, font: string) => number;
/** The label of a tick, by the kind of tick mark the library asks for. */
export type TickLabel = (time: Time, tickMarkType?: number) => string;

interface Formatted {
  time: Time;
  text: string;
  whole: boolean;
}

/** Labels remembered per chart: the library keeps a few dozen per kind of tick; more are of times gone by. */
const REMEMBERED = 400;
const LIBRARY_FONT_SIZE = 12;
const LIBRARY_FONT_FAMILY = "-apple-system, BlinkMacSystemFont, 'Trebuchet MS', Roboto, Ubuntu, sans-serif";

function timeKey(time: Time): string {
  return typeof time === 'object' && time !== null ? `${time.year}-${time.month}-${time.day}` : String(time);
}

/** The font of the chart's axis labels; bold, as the library draws the labels of the coarsest ticks. */
function axisFont(chart: IChartApi): string {
  const layout = chart.options().layout;
  return `bold ${layout?.fontSize ?? LIBRARY_FONT_SIZE}px ${layout?.fontFamily ?? LIBRARY_FONT_FAMILY}`;
}

/** One chart's tick labels, kept whole at the ends of its time axis. */
export class TimeAxisEnds {
  /** The chart's `timeScale.tickMarkFormatter`. */
  readonly formatter: (time: Time, tickMarkType: number) => string;
  private readonly formatted = new Map<string, Formatted>();
  private font: string | null = null;
  private watching = false;

  constructor(
    private readonly chart: IChartApi,
    private readonly label: TickLabel,
    private readonly measure: MeasureText,
  ) {
    this.formatter = (time, tickMarkType) => this.format(time, tickMarkType);
  }

  private fits(time: Time, text: string): boolean {
    this.font ??= axisFont(this.chart);
    const scale = this.chart.timeScale();
    return wholeOnAxis(scale.timeToCoordinate(time), this.measure(text, this.font), scale.width());
  }

  private format(time: Time, tickMarkType: number): string {
    const text = this.label(time, tickMarkType);
    if (text === '') return text;
    const whole = this.fits(time, text);
    const key = timeKey(time);
    this.formatted.delete(key);
    if (this.formatted.size >= REMEMBERED) this.formatted.delete(this.formatted.keys().next().value as string);
    this.formatted.set(key, { time, text, whole });
    return whole ? text : '';
  }

  /**
   * Looks at the labels formatted so far where the view is now; when one of them would now be cut, or
   * one left out would now fit, the chart formats its labels again. True when it had to.
   */
  check(): boolean {
    this.font = axisFont(this.chart);
    let stale = false;
    for (const entry of this.formatted.values()) {
      if (this.fits(entry.time, entry.text) !== entry.whole) {
        stale = true;
        break;
      }
    }
    if (!stale) return false;
    this.formatted.clear();
    // Options with the formatter make the library drop the labels it keeps and ask again.
    this.chart.applyOptions({ timeScale: { tickMarkFormatter: this.formatter } });
    return true;
  }

  /** Checks once a frame after the chart's view moved or its size changed. */
  watch(): void {
    if (this.watching) return;
    this.watching = true;
    const check = oncePerFrame(() => this.check());
    this.chart.timeScale().subscribeVisibleLogicalRangeChange(() => check());
    this.chart.timeScale().subscribeSizeChange(() => check());
  }
}

let context: CanvasRenderingContext2D | null | undefined;
const widths = new Map<string, number>();
const WIDTHS_KEPT = 2000;

/** Text widths as the page's canvas measures them (the charts draw on canvases with the same fonts). */
export function measureText(text: string, font: string): number {
  const key = `${font}|${text}`;
  let width = widths.get(key);
  if (width !== undefined) return width;
  if (context === undefined) context = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  if (context) {
    context.font = font;
    width = context.measureText(text).width;
  } else {
    // No canvas to measure with: a generous guess from the font size.
    const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1] ?? LIBRARY_FONT_SIZE);
    width = text.length * size * 0.7;
  }
  if (widths.size >= WIDTHS_KEPT) widths.clear();
  widths.set(key, width);
  return width;
}
