// The page's inbound road in node: `handleCommand`, the queue, the dispatcher and the reports, with the
// browser's pieces they use stood in for. Animation frames run when the test says (`runFrames`, which
// counts them: `frame()`), the page's clock moves only when the test moves it (`clock.advance`), the
// host's bridge records every invoke (`pageLogs()` gives the `page_log` ones), the console is recorded
// (`consoleLines`), and the four chart ids name stand-in charts.
//
//   const page = await queueFixture();
//   page.send({ action: 'no_such_action' });     // as the host would: text, then the frames it needs
//   page.pageLogs();                               // [{ level: 'ERROR', message: 'unknown action', ... }]
import { load } from './load.mjs';

export async function queueFixture() {
  const pending = [];
  let frame = 0;
  globalThis.requestAnimationFrame = (callback) => pending.push(callback);

  let now = 0;
  performance.now = () => now;

  const invokes = [];
  globalThis.__HOST__ = {
    invoke: async (cmd, args) => {
      invokes.push({ cmd, args });
      return null;
    },
  };

  const consoleLines = [];
  for (const level of ['warn', 'error', 'info']) {
    console[level] = (...parts) => consoleLines.push({ level, text: parts.map(String).join(' ') });
  }

  const page = await load('core/command-queue.ts', 'core/actions.ts', 'core/state.ts', 'core/chart-ids.ts');
  for (const id of page.CHART_IDS) page.charts.set(id, { id });
  page.CommandQueue.chartsSettled = true;

  const runFrames = () => {
    while (pending.length > 0) {
      frame += 1;
      for (const callback of pending.splice(0)) callback(now);
    }
  };
  return {
    ...page,
    clock: {
      now: () => now,
      advance: (ms) => {
        now += ms;
      },
    },
    frame: () => frame,
    runFrames,
    /** Hands each command to the page as the host does (objects as JSON text), then runs the frames. */
    send(...commands) {
      for (const command of commands) page.handleCommand(typeof command === 'string' ? command : JSON.stringify(command));
      runFrames();
    },
    pageLogs: () => invokes.filter((i) => i.cmd === 'page_log').map((i) => i.args),
    consoleLines,
  };
}
