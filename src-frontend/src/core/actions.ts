// The page's whole inbound vocabulary. The action names and their field checks are generated from the
// protocol catalogue (protocol.generated.ts); each feature module exports a `TypedActionTable` of the
// handlers it owns, main.ts composes them into one complete table and installs it in `CommandHandlers`,
// where the dispatcher looks them up.
import type { IChartApi } from 'lightweight-charts';
import { isNonEmptyString } from './checks';
import { ACTION_NAMES, ACTION_CHECKS, type ActionName, type CommandMap } from './protocol.generated';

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

/**
 * The handler of action `A`: its command typed as the catalogue describes it, which the arrival checks
 * (validate.ts) have made true of the fields before the handler runs.
 */
export type ActionHandler<A extends ActionName> = (chart: IChartApi | undefined, command: CommandMap[A], chartId: string) => void;

/** The handlers one module owns, each taking its action's command type. */
export type TypedActionTable = { [A in ActionName]?: ActionHandler<A> };

/**
 * The installed table as the dispatcher sees it: a handler looked up by the command's name and called
 * with the envelope, once the arrival checks have made it the action's command type.
 */
export type ActionTable = Partial<Record<ActionName, Handler>>;

/** The page's whole table: a handler for every action of the catalogue. */
export type CompleteActionTable = { [A in ActionName]: ActionHandler<A> };

export const CommandHandlers: ActionTable = {};

/** The keys that two or more of the tables share. */
type SharedKeys<T extends readonly object[]> = T extends readonly [infer First, ...infer Rest extends readonly object[]]
  ? (keyof First & { [I in keyof Rest]: keyof Rest[I] }[number]) | SharedKeys<Rest>
  : never;

/** Nothing more when no key is shared; otherwise a member no table has, naming the shared keys. */
type NoSharedKeys<T extends readonly object[]> = [SharedKeys<T>] extends [never]
  ? unknown
  : { readonly 'action handled by two tables': SharedKeys<T> };

type Joined<T extends readonly object[]> = T extends readonly [infer First, ...infer Rest extends readonly object[]]
  ? First & Joined<Rest>
  : unknown;

/**
 * The modules' tables joined into one. An action that two tables handle does not compile (the error
 * names it), and, should a table be typed too loosely for the compiler to see it, is refused here.
 */
export function joinActionTables<const T extends readonly TypedActionTable[]>(...tables: T & NoSharedKeys<T>): Joined<T> {
  const joined: TypedActionTable = {};
  for (const table of tables as readonly TypedActionTable[]) {
    for (const [name, handler] of Object.entries(table) as [ActionName, unknown][]) {
      if (Object.hasOwn(joined, name)) throw new Error(`action ${name} is handled by two tables`);
      (joined as Record<string, unknown>)[name] = handler;
    }
  }
  return joined as Joined<T>;
}

/** Installs the page's handlers: one for every action of the catalogue, no other. */
export function installActionTable(table: CompleteActionTable): void {
  Object.assign(CommandHandlers, table);
}

/** The series id of a command: the first of `id`, `seriesId`, `series_id` that is a non-empty string. */
export function getSeriesId(command: Pick<Command, 'id' | 'seriesId' | 'series_id'>): string | undefined {
  for (const value of [command.id, command.seriesId, command.series_id]) {
    if (isNonEmptyString(value)) return value;
  }
  return undefined;
}
