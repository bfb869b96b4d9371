// A band between two price levels whose fill colour can change segment by segment, drawn on its host
// series' pane. A point's colour belongs to the segment that ends at it; points more than
// SEGMENT_GAP_PX apart on screen are not joined.
import type { IPrimitivePaneRenderer } from 'lightweight-charts';
import { hexToRgba } from './hex-to-rgba';
import {
  DEFAULT_SEGMENT_COLOR,
  PrimitivePaneView,
  SEGMENT_GAP_PX,
  SeriesPrimitive,
  priceY,
  type DrawTarget,
} from './series-primitive';

export interface SegmentedBandPoint {
  time: number;
  top: number;
  bottom: number;
  color?: string;
}

export interface SegmentedBandOptions {
  color?: string;
  opacity?: number;
}

interface BandScreenPoint {
  x: number;
  top: number;
  bottom: number;
  color: string | undefined;
}

const DEFAULT_OPACITY = 0.2;

export class SegmentedBandRenderer implements IPrimitivePaneRenderer {
  constructor(
    private readonly _views: BandScreenPoint[],
    private readonly _options: SegmentedBandOptions,
  ) {}

  hexToRgba(color: unknown, alpha: number): string {
    return hexToRgba(color, alpha);
  }

  draw(target: DrawTarget): void {
    const points = this._views;
    if (points.length < 2) return;
    target.useBitmapCoordinateSpace(({ context: ctx, horizontalPixelRatio, verticalPixelRatio, bitmapSize }) => {
      ctx.scale(horizontalPixelRatio, verticalPixelRatio);
      const alpha = this._options.opacity ?? DEFAULT_OPACITY;
      const fallback = this._options.color || DEFAULT_SEGMENT_COLOR;
      const right = bitmapSize.width / horizontalPixelRatio;
      // Consecutive quadrilaterals of one colour are filled as one path, so no seams show between them.
      let pathColor: string | null = null;
      for (let i = 1; i < points.length; i++) {
        const prev = points[i - 1];
        const cur = points[i];
        if (Math.abs(cur.x - prev.x) > SEGMENT_GAP_PX) continue;
        if ((prev.x < 0 && cur.x < 0) || (prev.x > right && cur.x > right)) continue;
        const color = cur.color || fallback;
        if (color !== pathColor) {
          if (pathColor !== null) ctx.fill();
          ctx.beginPath();
          ctx.fillStyle = this.hexToRgba(color, alpha);
          pathColor = color;
        }
        ctx.moveTo(prev.x, prev.top);
        ctx.lineTo(cur.x, cur.top);
        ctx.lineTo(cur.x, cur.bottom);
        ctx.lineTo(prev.x, prev.bottom);
        ctx.closePath();
      }
      if (pathColor !== null) ctx.fill();
    });
  }

  drawBackground(): void {}
}

export class SegmentedBandPaneView extends PrimitivePaneView<BandScreenPoint, SegmentedBandPrimitive> {
  protected convert(point: Record<string, unknown>, x: number): BandScreenPoint | null {
    // A point needs both levels; one without top or bottom is left out.
    const top = priceY(this.source.series!, point.top);
    const bottom = priceY(this.source.series!, point.bottom);
    if (top === null || bottom === null) return null;
    return { x, top, bottom, color: typeof point.color === 'string' ? point.color : undefined };
  }

  renderer(): SegmentedBandRenderer {
    return new SegmentedBandRenderer(this.views(), this.source.options);
  }
}

export class SegmentedBandPrimitive extends SeriesPrimitive<SegmentedBandPoint, SegmentedBandOptions> {
  readonly _paneViews: readonly [SegmentedBandPaneView] = [new SegmentedBandPaneView(this)];
}
