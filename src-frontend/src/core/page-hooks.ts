// The hooks core owns for later layers (see hooks.ts). Add a hook here when core work must reach a
// module in overlays/ or ui/; the later module registers on it when it loads.
import type { IChartApi } from 'lightweight-charts';
import { Hook, Slot } from './hooks';
import type { PageSeries } from './state';

/** Called by initCharts once the chart cells exist (window controls, view menu, draggable panels). */
export const chartsBuilt = new Hook<[]>();

/**
 * Called by initCharts for each chart right after it is created in its cell, before the next chart:
 * the legend and the floating tooltip put their elements into the cell, the crosshair read-out
 * subscribes, and the overlay managers set up their layers (in the order main.ts imports them).
 */
export const chartCreated = new Hook<[chartId: string, chart: IChartApi, cell: HTMLElement]>();

/** Called after new data re-lays out a chart: boxes, then position tools, then line tools. */
export const overlayRelayout = {
  boxes: new Hook<[]>(),
  positions: new Hook<[]>(),
  lineTools: new Hook<[]>(),
  callAll(): void {
    this.boxes.call();
    this.positions.call();
    this.lineTools.call();
  },
};

export type LegendKind = 'line' | 'area' | 'candle' | 'histogram';

export type AddLegendItem = (
  chartId: string,
  seriesId: string,
  name?: string | null,
  color?: string | null,
  kind?: LegendKind | null,
  indicatorId?: string | null,
  humanName?: string | null,
  indicatorTypeName?: string | null,
) => void;

/** The legend's entry point for a new or renamed series; set by the legend module. */
export const addLegendItemSlot = new Slot<AddLegendItem>();

/** Hides the loading screen (the loader module sets it); `set_layout` calls it after switching. */
export const hideLoaderSlot = new Slot<() => void>();

/**
 * The synchronisation manager's frame step: runs at most once per animation frame after it mirrored a
 * range or crosshair change onto other charts (`SyncManager.triggerRedraw`).
 */
export const syncFrame = new Hook<[]>();

/** Called by start-up right after the charts are built (the positions panel wires its tabs). */
export const startupPanels = new Hook<[]>();

/** Called after `set_timezone` changed the zone the time labels are in (the zone badges show it). */
export const timeZoneChanged = new Hook<[zone: string]>();

/**
 * Called after a series entered the registry (and its chart): the legend's last values follow its data.
 */
export const seriesAdded = new Hook<[chartId: string, seriesId: string, series: PageSeries]>();

/**
 * Called after a series left the registry and its chart (`remove_series`, `clear_all_series`): the
 * legend drops the series' row.
 */
/** A windowed chart's library data was rewritten (another window or level): markers follow it. */
export const windowChanged = new Hook<[chartId: string]>();

export const seriesRemoved = new Hook<[chartId: string, seriesId: string]>();

/**
 * Called by start-up once the page listens for commands, before it tells the host that it is ready:
 * the feed-closed notice subscribes to the host's end-of-input event here.
 */
export const hostListening = new Hook<[]>();

/**
 * Called after a series' whole data was replaced or rebuilt: set_series_data, prepend, timeframe switch.
 */
export const seriesDataReplaced = new Hook<[chartId: string, seriesId: string]>();

/** Called after a chart's timeframe changed (by its menu or `set_timeframe`): the legend title and the menu follow. */
export const timeframeChanged = new Hook<[chartId: string, timeframe: string]>();

/** Called after `set_timeframes` set a chart's Timeframe menu entries, or `set_symbols` its Symbol box's completions. */
export const chartHeaderChanged = new Hook<[chartId: string]>();

/** The host says this window is a read-only viewer (`velmora attach --read-only`): it cannot trade. */
export const viewerReadOnly = new Hook<[]>();

/**
 * Called for every tick `update_series_data` put into a series' store (not an older point it ignored):
 * price alerts watch for crossings here.
 */
export const seriesTicked = new Hook<[chartId: string, seriesId: string, time: number, value: number]>();

/** Shows a notification card (the notifications module sets it): alerts that fired say so with it. */
export const notifySlot = new Slot<(message: string, type: string) => void>();

/**
 * Paints a chart's overlay drawings onto a capture of it (`take_screenshot`); `scale` is the capture's
 * pixels per CSS pixel of the chart's cell. Set by the drawings' layer.
 */
export const paintDrawingsSlot = new Slot<(chartId: string, context: CanvasRenderingContext2D, scale: number) => void>();
