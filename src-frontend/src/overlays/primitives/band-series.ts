// A single-colour band between two price levels, drawn in the pane's background pass beneath the
// series. Where the points thin out by more than about three bar spacings the band breaks into runs.
import type { IPrimitivePaneRenderer } from 'lightweight-charts';
import { PrimitivePaneView, SeriesPrimitive, priceY, type DrawTarget } from './series-primitive';

export interface BandPoint {
  time: number;
  top?: number | null;
  bottom?: number | null;
}

export interface BandOptions {
  color?: string;
}

interface BandScreenPoint {
  x: number;
  top: number | null;
  bottom: number | null;
}

/** Points this far outside the pane (CSS pixels) still take part, so runs reach past the edges. */
const EDGE_MARGIN_PX = 50;
/** At most this many points are looked at to estimate the bar spacing. */
const SPACING_SAMPLE = 20;

export class BandRenderer implements IPrimitivePaneRenderer {
  constructor(
    private readonly _views: BandScreenPoint[],
    private readonly _options: BandOptions,
  ) {}

  draw(): void {}

  drawBackground(target: DrawTarget): void {
    if (this._views.length === 0) return;
    target.useBitmapCoordinateSpace(({ context: ctx, horizontalPixelRatio, verticalPixelRatio, bitmapSize }) => {
      ctx.scale(horizontalPixelRatio, verticalPixelRatio);
      ctx.fillStyle = this._options.color as string;
      const width = bitmapSize.width / horizontalPixelRatio;
      const kept = this._views.filter(
        (p): p is { x: number; top: number; bottom: number } =>
          p.top !== null && p.bottom !== null && p.x > -EDGE_MARGIN_PX && p.x < width + EDGE_MARGIN_PX,
      );
      if (kept.length === 0) return;

      let halfSpacing = 4;
      const steps: number[] = [];
      for (let i = 1; i < Math.min(kept.length, SPACING_SAMPLE); i++) {
        const step = kept[i].x - kept[i - 1].x;
        if (step > 0.5 && step < 200) steps.push(step);
      }
      if (steps.length > 0) halfSpacing = steps.reduce((a, b) => a + b, 0) / steps.length / 2 + 0.5;
      const gap = halfSpacing * 2 * 3;

      let start = 0;
      for (let i = 1; i <= kept.length; i++) {
        if (i === kept.length || kept[i].x - kept[i - 1].x > gap) {
          fillRun(ctx, kept, start, i);
          start = i;
        }
      }
    });
  }
}

/** Fills points [from, to) as one polygon: along the tops, then back along the bottoms. */
function fillRun(
  ctx: CanvasRenderingContext2D,
  points: Array<{ x: number; top: number; bottom: number }>,
  from: number,
  to: number,
): void {
  ctx.beginPath();
  ctx.moveTo(points[from].x, points[from].top);
  for (let i = from + 1; i < to; i++) ctx.lineTo(points[i].x, points[i].top);
  for (let i = to - 1; i >= from; i--) ctx.lineTo(points[i].x, points[i].bottom);
  ctx.closePath();
  ctx.fill();
}

export class BandPaneView extends PrimitivePaneView<BandScreenPoint, BandSeriesPrimitive> {
  protected convert(point: Record<string, unknown>, x: number): BandScreenPoint {
    const series = this.source.series!;
    return { x, top: priceY(series, point.top), bottom: priceY(series, point.bottom) };
  }

  protected override anchors(view: BandScreenPoint): boolean {
    return view.top !== null && view.bottom !== null;
  }

  renderer(): BandRenderer {
    return new BandRenderer(this.views(), this.source.options);
  }
}

export class BandSeriesPrimitive extends SeriesPrimitive<BandPoint, BandOptions> {
  readonly _paneViews: readonly [BandPaneView] = [new BandPaneView(this)];
}
