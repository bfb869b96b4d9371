// The commands that put a segmented line or band on a host series. The first command for a host
// attaches the primitive (with that command's options) and hides the host's own drawing while it
// keeps its data, price scale and autoscaling; every later one only replaces the points.
// `set_series_data` also feeds a host's `_segmentedPlugin` (see the series data commands).
import type { SeriesPartialOptionsMap } from 'lightweight-charts';
import { type TypedActionTable, type Command } from '../../core/actions';
import { isObject } from '../../core/checks';
import { commandSeriesId } from '../../core/series-registry';
import { seriesMap, type PageSeries } from '../../core/state';
import { SegmentedBandPrimitive, type SegmentedBandOptions } from './segmented-band';
import { SegmentedLinePrimitive, type SegmentedLineOptions } from './segmented-line';
import { warnAboutCommand } from '../../core/report';

type SegmentedHost = PageSeries & {
  _segmentedPlugin?: SegmentedLinePrimitive;
  _segmentedBandPlugin?: SegmentedBandPrimitive;
};

// Host options that leave only the primitive visible. `areaVisible` is not an option of the chart
// library; it is sent as the controlling process expects and ignored by the library.
const LINE_HOST_OPTIONS = {
  lineWidth: 0,
  lineVisible: false,
  priceLineVisible: false,
  lastValueVisible: false,
  crosshairMarkerVisible: false,
};
const BAND_HOST_OPTIONS = {
  lineWidth: 0,
  priceLineVisible: false,
  lastValueVisible: false,
  lineVisible: false,
  areaVisible: false,
};

function hostOf(command: Command): SegmentedHost | undefined {
  const seriesId = commandSeriesId(command);
  return seriesId === undefined ? undefined : (seriesMap.get(seriesId) as SegmentedHost | undefined);
}

function options<T>(command: Command): T {
  const given = command.options;
  return (isObject(given) ? given : {}) as T;
}

function warnIfNoPoints(command: Command): void {
  if (!Array.isArray(command.data)) {
    warnAboutCommand(`${command.action}: data is not an array of points; the drawing is left empty`);
  }
}

export const segmentedActions = {
  create_segmented_line(_chart, command) {
    const host = hostOf(command);
    if (!host) return;
    warnIfNoPoints(command);
    if (!host._segmentedPlugin) {
      const primitive = new SegmentedLinePrimitive(options<SegmentedLineOptions>(command));
      host.attachPrimitive(primitive);
      host._segmentedPlugin = primitive;
      host.applyOptions(LINE_HOST_OPTIONS as unknown as SeriesPartialOptionsMap['Line']);
    }
    host._segmentedPlugin.setData(command.data);
  },

  create_segmented_band(_chart, command) {
    const host = hostOf(command);
    if (!host) return;
    warnIfNoPoints(command);
    if (!host._segmentedBandPlugin) {
      const primitive = new SegmentedBandPrimitive(options<SegmentedBandOptions>(command));
      host.attachPrimitive(primitive);
      host._segmentedBandPlugin = primitive;
      host.applyOptions(BAND_HOST_OPTIONS as unknown as SeriesPartialOptionsMap['Line']);
    }
    host._segmentedBandPlugin.setData(command.data);
  },
} satisfies TypedActionTable;
