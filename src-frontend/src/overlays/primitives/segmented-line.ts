// A line whose colour can change from one segment to the next, drawn on its host series' pane. A
// point's colour belongs to the segment that ends at it; points more than SEGMENT_GAP_PX apart on
// screen are not joined.
import type { IPrimitivePaneRenderer } from 'lightweight-charts';
import {
  DEFAULT_SEGMENT_COLOR,
  PrimitivePaneView,
  SEGMENT_GAP_PX,
  SeriesPrimitive,
  priceY,
  type DrawTarget,
} from './series-primitive';

export interface SegmentedLinePoint {
  time: number;
  value?: number | null;
  color?: string;
}

export interface SegmentedLineOptions {
  color?: string;
  width?: number;
}

interface LineScreenPoint {
  x: number;
  y: number;
  color: string | undefined;
}

export class SegmentedLineRenderer implements IPrimitivePaneRenderer {
  constructor(
    private readonly _views: LineScreenPoint[],
    private readonly _options: SegmentedLineOptions,
    private readonly _onTooFewPoints: (count: number) => void,
  ) {}

  draw(target: DrawTarget): void {
    const points = this._views;
    if (points.length === 0) return;
    target.useBitmapCoordinateSpace(({ context: ctx, horizontalPixelRatio, verticalPixelRatio, bitmapSize }) => {
      ctx.scale(horizontalPixelRatio, verticalPixelRatio);
      const width = this._options.width || 2;
      ctx.lineWidth = width;
      ctx.lineJoin = 'round';
      if (points.length < 2) {
        this._onTooFewPoints(points.length);
        return;
      }
      const fallback = this._options.color || DEFAULT_SEGMENT_COLOR;
      const right = bitmapSize.width / horizontalPixelRatio + width;
      const left = -width;
      // Consecutive segments of one colour share a path; a colour change strokes it and starts the next.
      let pathColor: string | null = null;
      let pathEnd = -1;
      for (let i = 1; i < points.length; i++) {
        const prev = points[i - 1];
        const cur = points[i];
        if (Math.abs(cur.x - prev.x) > SEGMENT_GAP_PX) continue;
        if ((prev.x < left && cur.x < left) || (prev.x > right && cur.x > right)) continue;
        const color = cur.color || fallback;
        if (color !== pathColor) {
          if (pathColor !== null) ctx.stroke();
          ctx.beginPath();
          ctx.strokeStyle = color;
          pathColor = color;
          pathEnd = -1;
        }
        if (pathEnd !== i - 1) ctx.moveTo(prev.x, prev.y);
        ctx.lineTo(cur.x, cur.y);
        pathEnd = i;
      }
      if (pathColor !== null) ctx.stroke();
    });
  }

  drawBackground(): void {}
}

export class SegmentedLinePaneView extends PrimitivePaneView<LineScreenPoint, SegmentedLinePrimitive> {
  protected convert(point: Record<string, unknown>, x: number): LineScreenPoint | null {
    const y = priceY(this.source.series!, point.value);
    return y === null ? null : { x, y, color: typeof point.color === 'string' ? point.color : undefined };
  }

  renderer(): SegmentedLineRenderer {
    return new SegmentedLineRenderer(this.views(), this.source.options, (count) => this.source.reportTooFewPoints(count));
  }
}

export class SegmentedLinePrimitive extends SeriesPrimitive<SegmentedLinePoint, SegmentedLineOptions> {
  readonly _paneViews: readonly [SegmentedLinePaneView] = [new SegmentedLinePaneView(this)];
  private _tooFewReported = false;

  /** Logs a line that cannot be drawn once per data set, not on every repaint. */
  reportTooFewPoints(count: number): void {
    if (this._tooFewReported) return;
    this._tooFewReported = true;
    console.log('SegmentedLine: Not enough points', count);
  }

  protected override onDataSet(): void {
    this._tooFewReported = false;
  }
}
