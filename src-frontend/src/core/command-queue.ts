// The inbound road: `handleCommand` decodes a command and appends it to `CommandQueue`, which runs
// commands in arrival order inside animation frames, starting new ones only while the frame's 8 ms
// budget lasts. Each command's `action` selects its handler in `CommandHandlers`; before the handler
// runs, the command is checked against the catalogue (validate.ts) and refused whole when it does not
// fit. Every refusal and handler failure is reported (report.ts).
import { CHARTLESS_ACTIONS, CommandHandlers, type Command, type Handler } from './actions';
import { CHART_IDS } from './chart-grid';
import { reportCommandProblem, setRunningCommand } from './report';
import { charts } from './state';
import { actionSpec, checkCommand } from './validate';

const DEFAULT_CHART_ID = 'chart-0';
const KNOWN_CHART_IDS: ReadonlySet<string> = new Set<string>(CHART_IDS);

function isCommandObject(value: unknown): value is Command {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The handler registered for an action; names inherited from Object.prototype never count. */
function handlerFor(action: unknown): Handler | undefined {
  if (typeof action !== 'string' || !Object.hasOwn(CommandHandlers, action)) return undefined;
  const handler = (CommandHandlers as Record<string, unknown>)[action];
  return typeof handler === 'function' ? (handler as Handler) : undefined;
}

/** A short text of a value for a diagnostic. */
function describe(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > 80 ? text.slice(0, 80) + '...' : text;
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function showLoaderError(action: string): void {
  const text = document.querySelector('#loading .loading-text');
  if (text) text.textContent = 'Error: ' + action;
}

export const CommandQueue = {
  queue: [] as unknown[],
  isProcessing: false,
  BUDGET_MS: 8,
  /**
   * False until the chart grid has been built. Until then a command for one of the four chart ids
   * waits at the head of the queue; afterwards a command whose chart does not exist can never run
   * and is discarded.
   */
  chartsSettled: false,

  push(command: unknown): void {
    this.queue.push(command);
    if (!this.isProcessing) {
      this.isProcessing = true;
      requestAnimationFrame(() => this.process());
    }
  },

  process(): void {
    const start = performance.now();
    while (this.queue.length > 0) {
      if (performance.now() - start > this.BUDGET_MS) {
        requestAnimationFrame(() => this.process());
        return;
      }
      let done = true;
      try {
        done = this.processCommandSync(this.queue[0]);
      } catch (err) {
        // processCommandSync contains handler failures itself; this only guards the queue.
        console.error('Command queue failure:', err);
      }
      if (!done) {
        requestAnimationFrame(() => this.process());
        return;
      }
      this.queue.shift();
    }
    this.isProcessing = false;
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
    const context = { action: name, chartId: id, id: command.id ?? command.seriesId ?? command.series_id };
    const spec = actionSpec(name);
    const problem = spec === undefined ? undefined : checkCommand(spec, name, command);
    if (problem !== undefined) {
      const named = typeof context.id === 'string' || typeof context.id === 'number' ? ` "${context.id}"` : '';
      console.warn(`${name}${named}: ${problem}; ignored`);
      reportCommandProblem('ERROR', problem + '; the command was not applied', context);
      return true;
    }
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
    return this.queue.length === 0 && !this.isProcessing;
  },
};

/** Accepts a command as JSON text or as an already decoded object and queues it. */
export function handleCommand(payload: unknown): void {
  let command = payload;
  if (typeof payload === 'string') {
    try {
      command = JSON.parse(payload);
    } catch (err) {
      const excerpt = payload.length > 200 ? payload.slice(0, 200) + '...' : payload;
      console.warn('Command payload is not JSON, discarded:', (err as Error).message, excerpt);
      reportCommandProblem('ERROR', `the line is not JSON (${(err as Error).message}): ${excerpt}`);
      return;
    }
  }
  CommandQueue.push(command);
}
