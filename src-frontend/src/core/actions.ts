// The page's whole inbound vocabulary. `ActionName` is the one list of action names; each module
// registers the handlers it owns with `registerActions`, and the dispatcher looks them up in
// `CommandHandlers`.
import type { IChartApi } from 'lightweight-charts';

export const ACTION_NAMES = [
  'ensurePaneLayout',
  'configure_chart',
  'set_layout',
  'create_line_series',
  'create_area_series',
  'create_segmented_line',
  'create_segmented_band',
  'create_candlestick_series',
  'create_histogram_series',
  'set_series_data',
  'set_volume_data',
  'update_volume_data',
  'update_series_data',
  'update_series_options',
  'remove_series',
  'clear_all_series',
  'fit_content',
  'set_visible_range',
  'create_position',
  'update_position',
  'remove_position',
  'create_box',
  'update_box',
  'remove_box',
  'create_line_tool',
  'update_line_tool',
  'remove_line_tool',
  'add_marker',
  'add_markers_bulk',
  'remove_marker',
  'update_marker',
  'remove_all_markers',
  'remove_all_positions',
  'remove_all_boxes',
  'remove_all_line_tools',
  'create_price_line',
  'remove_price_line',
  'update_price_line',
  'set_watermark',
  'set_tooltip',
  'configure_price_scale',
  'set_sync',
  'set_crosshair_mode',
  'set_timezone',
  'hide_loading',
  'show_notification',
  'set_info_panel_visibility',
  'set_legend_visibility',
  'update_positions',
  'update_history',
  'set_trading_visibility',
  'update_info_panel',
  'take_screenshot',
  'take_window_screenshot',
  'remove_indicator',
  'open_indicator_settings',
  'register_indicator_metadata',
  'update_indicator',
  'set_available_indicators',
] as const;

export type ActionName = (typeof ACTION_NAMES)[number];

/** Actions that run even when the command's chart does not exist. */
export const CHARTLESS_ACTIONS: ReadonlySet<string> = new Set<ActionName>(['set_layout', 'show_notification', 'hide_loading']);

/**
 * The inbound envelope. Every action reads its own fields from it; the typed interfaces of each
 * action's fields live with the module that owns the action.
 */
export interface Command {
  action: string;
  chartId?: string;
  id?: unknown;
  seriesId?: unknown;
  series_id?: unknown;
  data?: unknown;
  options?: unknown;
  [field: string]: unknown;
}

/** Called as handler(chart, command, chartId); `chart` is undefined only for the chart-less actions. */
export type Handler = (chart: IChartApi | undefined, command: Command, chartId: string) => void;

export const CommandHandlers: Partial<Record<ActionName, Handler>> = {};

export function registerActions(handlers: Partial<Record<ActionName, Handler>>): void {
  Object.assign(CommandHandlers, handlers);
}

/** The series id of a command: the first of `id`, `seriesId`, `series_id` that is a non-empty string. */
export function getSeriesId(command: Command): string | undefined {
  for (const value of [command.id, command.seriesId, command.series_id]) {
    if (typeof value === 'string' && value !== '') return value;
  }
  return undefined;
}
