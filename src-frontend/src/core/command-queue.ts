// The inbound road: `handleCommand` decodes a command and appends it to `CommandQueue`, which runs
// commands in arrival order inside animation frames, starting new ones only while the frame's budget
// lasts (8 ms, more while a backlog meets long frames). Each command's `action` selects its handler in
// `CommandHandlers`; before the handler runs, the command is checked against the catalogue
// (validate.ts) and refused whole when it does not fit. Every refusal and handler failure is reported
// (report.ts).
//
// Live feeds send many updates of the same point (ticks of the last bar). Before a frame runs its
// commands, an update is dropped when a later update of the same series and time follows with nothing
// in between that touches the series: the chart ends up exactly as if both had run, at the price of one.
// The queue is bounded: over `LIMIT` waiting commands, the listener's promise holds the host back.
import { CHARTLESS_ACTIONS, CommandHandlers, getSeriesId, type Command, type Handler } from './actions';
import { CHART_IDS } from './chart-ids';
import { isFiniteNumber, isObject } from './checks';
import {
  endRecovery,
  leftOutWhileRecovering,
  recovering,
  reportCommandProblem,
  setRunningCommand,
  type ProblemContext,
} from './report';
import { charts, seriesMap } from './state';
import { actionChecks, checkCommand } from './validate';
import { volumeSeriesId } from './series-registry';
import { flushTicks, pendingTicksMs } from './series-feed';

const DEFAULT_CHART_ID = 'chart-0';
const KNOWN_CHART_IDS: ReadonlySet<string> = new Set<string>(CHART_IDS);

function isCommandObject(value: unknown): value is Command {
  return isObject(value);
}

/** The handler registered for an action; names inherited from Object.prototype never count. */
function handlerFor(action: unknown): Handler | undefined {
  if (typeof action !== 'string' || !Object.hasOwn(CommandHandlers, action)) return undefined;
  const handler = (CommandHandlers as Record<string, unknown>)[action];
  return typeof handler === 'function' ? (handler as Handler) : undefined;
}

/** The library series an update changes, for any update command; null for every other command. */
function updatedSeriesOf(command: Command): string | null {
  const seriesId = getSeriesId(command);
  if (seriesId === undefined) return null;
  if (command.action === 'update_series_data') return seriesId;
  if (command.action === 'update_volume_data') return volumeSeriesId(seriesId);
  return null;
}

/** A short text of a value for a diagnostic; one too deep to write out is named by its kind. */
function describe(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = Array.isArray(value) ? 'an array nested too deeply to show' : typeof value;
  }
  return text.length > 80 ? text.slice(0, 80) + '...' : text;
}

const SERIES_CREATES: ReadonlySet<string> = new Set([
  'create_line_series',
  'create_area_series',
  'create_candlestick_series',
  'create_histogram_series',
]);

function missingSeries(command: Command): boolean {
  const seriesId = getSeriesId(command);
  return seriesId !== undefined && !seriesMap.has(seriesId);
}

/** The updates whose points may wait for the end of the queue's run (series-feed.ts). */
const TICK_ACTIONS: ReadonlySet<string> = new Set(['update_series_data', 'update_volume_data']);

/** At most this many warnings of one command are said one by one; the rest are counted. */
const MAX_WARNINGS = 3;

function reportWarnings(warnings: readonly string[], context: ProblemContext): void {
  if (warnings.length === 0) return;
  for (const message of warnings.slice(0, MAX_WARNINGS)) console.warn(message);
  const shown = warnings.slice(0, MAX_WARNINGS);
  const rest = warnings.length - shown.length;
  if (rest > 0) shown[shown.length - 1] += ` (and ${rest} more like this in the command)`;
  for (const message of shown) reportCommandProblem('WARN', message, context);
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function showLoaderError(action: string): void {
  const text = document.querySelector('#loading .loading-text');
  if (text) text.textContent = 'Error: ' + action;
}

/** Fields an update may carry and still be folded: anything else (legend names, say) has side effects. */
const FOLDABLE_FIELDS: ReadonlySet<string> = new Set(['action', 'chartId', 'id', 'seriesId', 'series_id', 'data']);
const PRICE_FIELDS = ['value', 'open', 'high', 'low', 'close'] as const;
const VOLUME_FIELDS = ['open', 'close', 'volume'] as const;

interface Foldable {
  /** The library series the update changes. */
  series: string;
  time: number;
  chartId: unknown;
}

/**
 * What an update of one point changes, when applying it can neither fail nor do anything beyond
 * replacing the series' point at `time`; null for every other command. A plain update with a numeric
 * time and numeric values only ever replaces (or appends) that one point, so of two such updates of the
 * same series and time with nothing in between that touches the series, the first leaves no trace.
 */
export function foldableUpdate(command: unknown): Foldable | null {
  if (!isCommandObject(command)) return null;
  const action = command.action;
  if (action !== 'update_series_data' && action !== 'update_volume_data') return null;
  for (const field of Object.keys(command)) if (!FOLDABLE_FIELDS.has(field)) return null;
  const seriesId = getSeriesId(command);
  const data = command.data;
  if (seriesId === undefined || !isCommandObject(data) || !isFiniteNumber(data.time)) return null;
  const point = data as Record<string, unknown>;
  if (action === 'update_volume_data') {
    if (!VOLUME_FIELDS.every((field) => isFiniteNumber(point[field]))) return null;
    return { series: volumeSeriesId(seriesId), time: data.time, chartId: command.chartId };
  }
  let valued = false;
  for (const field of PRICE_FIELDS) {
    if (point[field] === undefined) continue;
    if (!isFiniteNumber(point[field])) return null;
    valued = true;
  }
  if (!valued) return null;
  return { series: seriesId, time: data.time, chartId: command.chartId };
}

/** Stands in the queue for an update that a later one of the same point made pointless. */
const FOLDED = Symbol('folded');

interface PendingUpdate {
  index: number;
  time: number;
  chartId: unknown;
}

export const CommandQueue = {
  /** Commands in arrival order; those before `head` have run. */
  queue: [] as unknown[],
  head: 0,
  isProcessing: false,
  BUDGET_MS: 8,
  /**
   * While commands wait from frame to frame, a frame may spend this share of the time since the
   * previous frame on them (up to MAX_BUDGET_MS): when painting a large chart takes long, the queue
   * keeps pace instead of getting 8 ms of every long frame.
   */
  BUDGET_SHARE: 0.4,
  MAX_BUDGET_MS: 50,
  /** When the previous frame that ran commands started, while the queue has not run dry since. */
  lastFrameStart: null as number | null,
  /**
   * Above this many waiting commands the `command` listener hands the host a promise that settles once
   * the queue is back under it, and the host delivers nothing more until then.
   */
  LIMIT: 20000,
  /**
   * False until the chart grid has been built. Until then a command for one of the four chart ids
   * waits at the head of the queue; afterwards a command whose chart does not exist can never run
   * and is discarded.
   */
  chartsSettled: false,
  /** How far the queue has been looked through for updates to fold. */
  scanned: 0,
  /** Per library series: its last update since the scan last passed a command that may touch it. */
  lastUpdate: new Map<string, PendingUpdate>(),
  roomWaiters: [] as Array<() => void>,
  /** Updates folded into a later one since the page started (a read-out for benchmarks). */
  foldedCount: 0,

  push(command: unknown): void {
    this.queue.push(command);
    if (!this.isProcessing) {
      this.isProcessing = true;
      requestAnimationFrame(() => this.process());
    }
  },

  /** The number of commands waiting to run. */
  pending(): number {
    return this.queue.length - this.head;
  },

  /** Undefined while the queue is within its limit, else a promise that settles when it is again. */
  room(): Promise<void> | undefined {
    if (this.pending() <= this.LIMIT) return undefined;
    return new Promise((resolve) => this.roomWaiters.push(resolve));
  },

  /**
   * Folds every update among the commands not yet looked at into a later update of the same point:
   * the earlier one is replaced by FOLDED. Any command other than an update of another series ends
   * the run (it may read or change the series), so folding never reorders what a series sees.
   */
  fold(): void {
    const queue = this.queue;
    for (let index = Math.max(this.scanned, this.head); index < queue.length; index++) {
      const command = queue[index];
      // A folded update is as if it had never come.
      if (command === FOLDED) continue;
      const update = foldableUpdate(command);
      if (update === null) {
        // Updates that cannot be folded still touch only their own series.
        const other = isCommandObject(command) ? updatedSeriesOf(command) : null;
        if (other === null) this.lastUpdate.clear();
        else this.lastUpdate.delete(other);
        continue;
      }
      const last = this.lastUpdate.get(update.series);
      if (last && last.index >= this.head && last.time === update.time && last.chartId === update.chartId) {
        queue[last.index] = FOLDED;
        this.foldedCount++;
      }
      this.lastUpdate.set(update.series, { index, time: update.time, chartId: update.chartId });
    }
    this.scanned = queue.length;
  },

  /** The time the frame starting at `start` may spend starting commands. */
  budgetAt(start: number): number {
    const interval = this.lastFrameStart === null ? 0 : start - this.lastFrameStart;
    this.lastFrameStart = start;
    return Math.min(this.MAX_BUDGET_MS, Math.max(this.BUDGET_MS, interval * this.BUDGET_SHARE));
  },

  /**
   * True while the page waits for the host's answer to `frontend_ready`: commands are queued but not
   * run, as the answer says whether they were meant for a page before this one (`release`).
   */
  heldForHost: false,

  /** Runs the queue again after `heldForHost`. */
  release(): void {
    this.heldForHost = false;
    if (this.pending() > 0 && !this.isProcessing) {
      this.isProcessing = true;
      requestAnimationFrame(() => this.process());
    }
  },

  process(): void {
    if (this.heldForHost) {
      this.isProcessing = false;
      return;
    }
    const start = performance.now();
    const budget = this.budgetAt(start);
    this.fold();
    const queue = this.queue;
    while (this.head < queue.length) {
      // The ticks run so far reach the library at the end: their part of the frame counts too.
      if (performance.now() - start + pendingTicksMs() > budget) break;
      const command = queue[this.head];
      if (command === FOLDED) {
        this.head++;
        continue;
      }
      let done = true;
      try {
        done = this.processCommandSync(command);
      } catch (err) {
        // processCommandSync contains handler failures itself; this only guards the queue.
        console.error('Command queue failure:', err);
      }
      if (!done) break;
      queue[this.head++] = undefined;
    }
    // The ticks of this run reach the chart library before the frame paints.
    this.flushTicks();
    this.compact();
    this.releaseRoom();
    if (this.head < this.queue.length) {
      requestAnimationFrame(() => this.process());
      return;
    }
    this.isProcessing = false;
    this.lastFrameStart = null;
  },

  flushTicks(): void {
    try {
      flushTicks();
    } catch (err) {
      console.error('Command queue failure:', err);
    }
  },

  /** Drops the commands that have run from the front of the array once they are many. */
  compact(): void {
    if (this.head === this.queue.length) {
      this.queue = [];
    } else if (this.head >= 1024 && this.head * 2 >= this.queue.length) {
      this.queue = this.queue.slice(this.head);
    } else {
      return;
    }
    // Indices moved: folding starts over from the new front.
    this.head = 0;
    this.scanned = 0;
    this.lastUpdate.clear();
  },

  releaseRoom(): void {
    if (this.roomWaiters.length === 0 || this.pending() > this.LIMIT) return;
    const waiters = this.roomWaiters;
    this.roomWaiters = [];
    for (const resolve of waiters) resolve();
  },

  /** Runs one command. True when it is finished with (ran, failed or discarded), false when it waits. */
  processCommandSync(command: unknown): boolean {
    if (!isCommandObject(command)) {
      console.warn('Unknown command action: not a command object:', command);
      reportCommandProblem('ERROR', `a command must be a JSON object with an "action", not ${describe(command)}`);
      return true;
    }
    const action = command.action;
    const chartId = command.chartId === undefined ? DEFAULT_CHART_ID : command.chartId;

    const handler = handlerFor(action);
    if (!handler) {
      console.warn('Unknown command action:', action);
      if (typeof action === 'string') reportCommandProblem('ERROR', 'unknown action', { action });
      else reportCommandProblem('ERROR', `the command has no string "action" (it has ${describe(action)})`);
      return true;
    }
    const name = action as string;

    const chart = typeof chartId === 'string' ? charts.get(chartId) : undefined;
    if (!chart && !CHARTLESS_ACTIONS.has(name)) {
      const mayStillCome = typeof chartId === 'string' && KNOWN_CHART_IDS.has(chartId) && !this.chartsSettled;
      if (mayStillCome) return false;
      console.warn(`Command "${name}" discarded: no chart with id`, chartId);
      reportCommandProblem('ERROR', `no chart ${describe(chartId)}; the charts are "chart-0" to "chart-3"`, {
        action: name,
      });
      return true;
    }

    const id = typeof chartId === 'string' ? chartId : String(chartId);
    const rules = actionChecks(name);
    // Diagnostics name the chart only for commands that act on one chart.
    const context = {
      action: name,
      chartId: rules === undefined || rules.target === 'chart' ? id : undefined,
      id: command.id ?? command.seriesId ?? command.series_id,
    };
    // The controlling process sends its scene again after a reload: that ends the recovery.
    if (recovering() && SERIES_CREATES.has(name)) endRecovery();
    const warnings: string[] = [];
    const problem = rules === undefined ? undefined : checkCommand(rules, name, command, (message) => warnings.push(message));
    if (problem !== undefined && rules?.seriesId && missingSeries(command) && leftOutWhileRecovering()) return true;
    reportWarnings(warnings, context);
    if (problem !== undefined) {
      const named = typeof context.id === 'string' || typeof context.id === 'number' ? ` "${context.id}"` : '';
      console.warn(`${name}${named}: ${problem}; ignored`);
      reportCommandProblem('ERROR', problem + '; the command was not applied', context);
      return true;
    }
    // A command other than a tick finds every tick before it in the chart library.
    if (!TICK_ACTIONS.has(name)) this.flushTicks();
    setRunningCommand(context);
    try {
      handler(chart, command, id);
    } catch (err) {
      console.error('Error executing ' + name + ' on ' + id + ':', err);
      reportCommandProblem('ERROR', 'failed: ' + errorText(err), context);
      showLoaderError(name);
    } finally {
      setRunningCommand(undefined);
    }
    return true;
  },

  /** True when nothing is queued and no processing frame is outstanding. */
  isIdle(): boolean {
    return this.pending() === 0 && !this.isProcessing;
  },
};

/**
 * Accepts a command as JSON text or as an already decoded object and queues it. Returns a promise
 * while the queue is over its limit: the host waits for it before it delivers more.
 */
export function handleCommand(payload: unknown): Promise<void> | undefined {
  let command = payload;
  if (typeof payload === 'string') {
    try {
      command = JSON.parse(payload);
    } catch (err) {
      const excerpt = payload.length > 200 ? payload.slice(0, 200) + '...' : payload;
      console.warn('Command payload is not JSON, discarded:', (err as Error).message, excerpt);
      reportCommandProblem('ERROR', `the line is not JSON (${(err as Error).message}): ${excerpt}`);
      return CommandQueue.room();
    }
  }
  if (typeof payload !== 'string' || SURROGATE_ESCAPE.test(payload)) repairSurrogates(command);
  CommandQueue.push(command);
  return CommandQueue.room();
}

// ---- lone surrogates --------------------------------------------------------------------------------

/** A surrogate written as a JSON escape: the only way a lone one can come in (the host repairs UTF-8). */
const SURROGATE_ESCAPE = /\\u[dD][89a-fA-F]/;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** Any surrogate: most texts have none, and this test is far cheaper than the replacement. */
const ANY_SURROGATE = /[\ud800-\udfff]/;

function wellFormed(text: string): string {
  return ANY_SURROGATE.test(text) ? text.replace(LONE_SURROGATE, '\ufffd') : text;
}

/**
 * Replaces lone surrogates in every string of a decoded command (values and keys) by U+FFFD, which is
 * what any text of the page would show for them, and says so: nothing the page sends on (log lines,
 * file names) may carry one, as the host cannot write it as UTF-8.
 */
export function repairSurrogates(command: unknown): void {
  if (!isObject(command)) return;
  let repaired = 0;
  const stack: unknown[] = [command];
  while (stack.length > 0) {
    const node = stack.pop();
    if (Array.isArray(node)) {
      for (let i = 0; i < node.length; i++) {
        const item: unknown = node[i];
        if (typeof item === 'string') {
          const fixed = wellFormed(item);
          if (fixed !== item) {
            node[i] = fixed;
            repaired++;
          }
        } else if (typeof item === 'object' && item !== null) stack.push(item);
      }
    } else if (isObject(node)) {
      for (const key of Object.keys(node)) {
        const value = node[key];
        const fixedKey = wellFormed(key);
        let fixed = value;
        if (typeof value === 'string') fixed = wellFormed(value);
        else if (typeof value === 'object' && value !== null) stack.push(value);
        if (fixedKey !== key) {
          delete node[key];
          node[fixedKey] = fixed;
          repaired++;
        } else if (fixed !== value) {
          node[key] = fixed;
          repaired++;
        }
      }
    }
  }
  if (repaired === 0) return;
  const action = typeof command.action === 'string' ? command.action : undefined;
  const target = action === undefined ? undefined : actionChecks(action)?.target;
  reportCommandProblem('WARN', `${repaired} text(s) held a lone surrogate (\\ud800 to \\udfff); each replaced by U+FFFD`, {
    action,
    chartId: target === 'chart' ? (command.chartId ?? DEFAULT_CHART_ID) : undefined,
    id: command.id ?? command.seriesId ?? command.series_id,
  });
}
