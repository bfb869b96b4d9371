// The page's whole inbound vocabulary. The action names and their field checks are generated from the
// protocol catalogue (protocol.generated.ts); each feature module exports an `ActionTable` of the
// handlers it owns, main.ts composes them into one complete table and installs it in `CommandHandlers`,
// where the dispatcher looks them up.
import type { IChartApi } from 'lightweight-charts';
import { isNonEmptyString } from './checks';
import { ACTION_NAMES, ACTION_CHECKS, type ActionName } from './protocol.generated';

export { ACTION_NAMES, type ActionName, type CommandMap } from './protocol.generated';

/** Actions that run even when the command's chart does not exist. */
export const CHARTLESS_ACTIONS: ReadonlySet<string> = new Set<ActionName>(
  ACTION_NAMES.filter((name) => ACTION_CHECKS[name].target === 'none'),
);

/**
 * The inbound envelope. Every action reads its own fields from it; `CommandMap` has the typed fields
 * of each action, as the catalogue describes them.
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

/** The handlers one module owns. */
export type ActionTable = Partial<Record<ActionName, Handler>>;

export const CommandHandlers: ActionTable = {};

/** Installs the page's handlers: one for every action of the catalogue, no other. */
export function installActionTable(table: Record<ActionName, Handler>): void {
  Object.assign(CommandHandlers, table);
}

/** The series id of a command: the first of `id`, `seriesId`, `series_id` that is a non-empty string. */
export function getSeriesId(command: Pick<Command, 'id' | 'seriesId' | 'series_id'>): string | undefined {
  for (const value of [command.id, command.seriesId, command.series_id]) {
    if (isNonEmptyString(value)) return value;
  }
  return undefined;
}
