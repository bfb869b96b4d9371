// Diagnostics about commands: every warning or error a command causes goes, besides the console line its
// code writes, through the host's `page_log` command to standard output as a log line with the target
// "page".
//
// Rate limit: one diagnostic per key (level, action, chart, id and the kind of message: its text without
// quoted parts and numbers) a second; the repeats in between are
// counted and the next line of that key says how many were left out. At most MAX_PER_SECOND lines a
// second in all; what is left out beyond that is reported in one line when the second is over.
import { bridgePresent, hostInvoke } from './bridge';
import { isFiniteNumber, isNonEmptyString } from './checks';

export type ProblemLevel = 'WARN' | 'ERROR';

export interface ProblemContext {
  action?: unknown;
  chartId?: unknown;
  id?: unknown;
}

const WINDOW_MS = 1000;
export const MAX_PER_SECOND = 20;

interface KeyState {
  sentAt: number;
  suppressed: number;
}

const keys = new Map<string, KeyState>();
let windowStart = 0;
let sentInWindow = 0;
let droppedInWindow = 0;
let flushTimer: ReturnType<typeof setTimeout> | undefined;

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** Text the host can write as UTF-8: a lone surrogate (cut in two by a slice, say) becomes U+FFFD. */
function wellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, '\ufffd');
}

function idText(value: unknown): string | undefined {
  if (isNonEmptyString(value)) return wellFormed(value.length > 200 ? value.slice(0, 200) + '...' : value);
  if (isFiniteNumber(value)) return String(value);
  return undefined;
}

function send(level: ProblemLevel | 'INFO', message: string, context: ProblemContext): void {
  if (!bridgePresent()) return;
  const args: Record<string, unknown> = { level, message: wellFormed(message) };
  const action = idText(context.action);
  const chartId = idText(context.chartId);
  const id = idText(context.id);
  if (action !== undefined) args.action = action;
  if (chartId !== undefined) args.chartId = chartId;
  if (id !== undefined) args.id = id;
  try {
    hostInvoke('page_log', args).catch((err: unknown) => console.error('Diagnostic not delivered:', err));
  } catch {
    // A bridge that fails synchronously has nowhere to report to.
  }
}

function scheduleFlush(now: number): void {
  if (flushTimer !== undefined) return;
  flushTimer = setTimeout(
    () => {
      flushTimer = undefined;
      flush(performance.now());
    },
    Math.max(0, windowStart + WINDOW_MS - now) + 1,
  );
}

/** Ends the current second: reports what the overall limit left out and forgets quiet keys. */
function flush(now: number): void {
  if (now - windowStart < WINDOW_MS) {
    scheduleFlush(now);
    return;
  }
  const dropped = droppedInWindow;
  windowStart = now;
  sentInWindow = 0;
  droppedInWindow = 0;
  if (dropped > 0) {
    sentInWindow = 1;
    send('WARN', `${dropped} page diagnostic(s) left out (more than ${MAX_PER_SECOND} a second)`, {});
  }
  for (const [key, state] of keys) {
    if (state.suppressed > 0) {
      // Repeats nobody has heard of yet: say so now rather than never.
      const [level, action, chartId, id] = JSON.parse(key) as [ProblemLevel, unknown, unknown, unknown];
      send(level, `${state.suppressed} more like this left out in the last second`, { action, chartId, id });
      state.suppressed = 0;
      state.sentAt = now;
    } else if (now - state.sentAt >= WINDOW_MS) {
      keys.delete(key);
    }
  }
}

/** Reports a problem of a command on standard output, within the rate limit. */
export function reportCommandProblem(level: ProblemLevel, message: string, context: ProblemContext = {}): void {
  const now = performance.now();
  if (now - windowStart >= WINDOW_MS) flush(now);
  const kind = message.replace(/"[^"]*"|\d+/g, '').slice(0, 60);
  const key = JSON.stringify([level, idText(context.action), idText(context.chartId), idText(context.id), kind]);
  const state = keys.get(key);
  if (state && now - state.sentAt < WINDOW_MS) {
    state.suppressed += 1;
    scheduleFlush(now);
    return;
  }
  if (sentInWindow >= MAX_PER_SECOND) {
    droppedInWindow += 1;
    scheduleFlush(now);
    return;
  }
  sentInWindow += 1;
  const suppressed = state?.suppressed ?? 0;
  keys.set(key, { sentAt: now, suppressed: 0 });
  send(level, suppressed > 0 ? `${message} (${suppressed} more like this left out)` : message, context);
}

// ---- the command being run ----------------------------------------------------------------------

let running: ProblemContext | undefined;

/** Called by the queue around each handler, so handlers can report without passing the command on. */
export function setRunningCommand(context: ProblemContext | undefined): void {
  running = context;
}

/** Refuses the command being run, before it changed anything. */
export function refuseRunningCommand(message: string): void {
  console.warn(message);
  reportCommandProblem('ERROR', `${message}; the command was not applied`, running ?? {});
}

/**
 * A warning about the command being run (a part of it ignored, a default used): on the page's console
 * as given, and as a log line on standard output.
 */
export function warnAboutCommand(message: string): void {
  console.warn(message);
  const context = running ?? {};
  // The log line names the action and id already: a message that starts with them drops them.
  const action = context.action;
  if (typeof action === 'string' && message.startsWith(action)) {
    message =
      message
        .slice(action.length)
        .replace(/^(?: "[^"]*")?:? ?/, '')
        .trimStart() || message;
  }
  reportCommandProblem('WARN', message, context);
}

// ---- after a reload -----------------------------------------------------------------------------

/**
 * A page loaded again after its web process ended gets, first, the lines that were on their way to
 * the page before it: updates of series and drawings the new page does not have until the
 * controlling process sends its scene again. Until then (the first series created, or RECOVERY_MS at
 * the latest) a command is left out without a diagnostic when what it refers to is missing, and one
 * INFO line counts them at the end.
 */
export const RECOVERY_MS = 5000;

let recovery: { reason: string; left: number; timer: ReturnType<typeof setTimeout> } | undefined;

export function beginRecovery(reason: string): void {
  if (recovery) clearTimeout(recovery.timer);
  recovery = { reason, left: 0, timer: setTimeout(endRecovery, RECOVERY_MS) };
}

export function recovering(): boolean {
  return recovery !== undefined;
}

export function endRecovery(): void {
  if (!recovery) return;
  const { reason, left, timer } = recovery;
  recovery = undefined;
  clearTimeout(timer);
  if (left === 0) return;
  const message = `${left} command(s) meant for the page before it was loaded again (${reason}) referred to series or drawings it did not have yet; left out`;
  console.info(message);
  send('INFO', message, {});
}

/** Counts a command left out while recovering; false when not recovering (the caller reports it). */
export function leftOutWhileRecovering(): boolean {
  if (!recovery) return false;
  recovery.left += 1;
  return true;
}

/** A warning that the command refers to something (a drawing, a line, a marker) the page does not have. */
export function warnAboutMissing(message: string): void {
  if (leftOutWhileRecovering()) return;
  warnAboutCommand(message);
}
