// End-to-end helper: runs the real binary with pipes for stdin and stdout.
//
//   const v = await startVelmora({ env, args });  // resolves after "__READY__"
//   v.send(objOrString); await v.waitForLine(pred, ms); v.lines; await v.screenshot(path);
//   v.closeStdin(); await v.close(); v.exited -> { code, signal }
//
// The binary is $VELMORA_BIN (build/velmora when unset); `fixture: true` runs the host built with the
// echo fixture page instead ($VELMORA_FIXTURE_BIN, or velmora-fixture beside $VELMORA_BIN).
import { spawn, execFile } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export function velmoraBin({ fixture = false } = {}) {
  const bin = process.env.VELMORA_BIN ?? join(root, 'build', 'velmora');
  if (!fixture) return bin;
  return process.env.VELMORA_FIXTURE_BIN ?? join(dirname(bin), 'velmora-fixture');
}

// What a test of the real binary cannot run without: the binary, and a display. Without them the
// test fails at once saying what is missing (never a silent pass or skip).
function requireRunnable(bin, env) {
  // A bare name (a wrapper such as strace) is looked up on PATH, as spawn does.
  const candidates = bin.includes('/')
    ? [bin]
    : (process.env.PATH ?? '')
        .split(':')
        .filter(Boolean)
        .map((dir) => join(dir, bin));
  const runnable = candidates.some((path) => {
    try {
      accessSync(path, constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
  if (!runnable) throw new Error(`cannot run: no Velmora binary at ${bin} (build it, or set VELMORA_BIN)`);
  // A test that sets the display itself chooses what it gets.
  const chosen = 'DISPLAY' in env || 'WAYLAND_DISPLAY' in env;
  if (!chosen && !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
    throw new Error('cannot run: no display (DISPLAY unset; ctest runs these tests under xvfb-run)');
  }
}

// Every process started here, until it exits: one a test left running (a failure before its close)
// is killed when the test file's process ends, so no window outlives its test file.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

function matcher(pred) {
  if (typeof pred === 'function') return pred;
  if (pred instanceof RegExp) return (line) => pred.test(line);
  return (line) => line === pred;
}

export async function startVelmora({
  env = {},
  args = [],
  fixture = false,
  bin = velmoraBin({ fixture }),
  readyTimeout = 30000,
  stdio = ['pipe', 'pipe', 'pipe'],
} = {}) {
  requireRunnable(bin, env);
  const startedAt = performance.now();
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio });
  const lines = [];
  const stderr = [];
  const waiters = new Set();
  let seen = 0; // lines consumed by waitForLine so far
  let partial = '';

  running.add(child);
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    });
  });
  child.on('error', (error) => {
    for (const w of waiters) w.reject(error);
  });
  child.stdin?.on('error', () => {}); // a closed window closes the pipe: EPIPE is expected then
  child.stderr?.setEncoding('utf8');
  child.stderr?.on('data', (chunk) => stderr.push(chunk));
  child.stdout?.setEncoding('utf8');
  child.stdout?.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    for (const line of parts) {
      lines.push(line);
      for (const w of [...waiters]) w.check();
    }
  });

  const v = {
    child,
    lines,
    exited,
    startedAt,
    get stderr() {
      return stderr.join('');
    },
    /** Writes one line (an object is JSON-encoded) to stdin. */
    send(line) {
      child.stdin.write((typeof line === 'string' ? line : JSON.stringify(line)) + '\n');
    },
    /** Writes raw bytes or text to stdin, as it is. */
    write(data) {
      child.stdin.write(data);
    },
    /**
     * The next stdout line (after those an earlier waitForLine returned) that matches pred: a string
     * (equal), a RegExp or a function. Rejects after ms milliseconds or when the process exits.
     */
    waitForLine(pred, ms = 10000) {
      const test = matcher(pred);
      return new Promise((resolve, reject) => {
        const waiter = {
          check() {
            while (seen < lines.length) {
              const line = lines[seen++];
              if (test(line)) {
                done();
                resolve(line);
                return;
              }
            }
          },
          reject(error) {
            done();
            reject(error);
          },
        };
        const timer = setTimeout(() => {
          waiter.reject(new Error(`no matching line within ${ms} ms; lines so far:\n${lines.slice(-20).join('\n')}`));
        }, ms);
        const done = () => {
          clearTimeout(timer);
          waiters.delete(waiter);
        };
        exited.then(({ code, signal }) => waiter.reject(new Error(`velmora exited (${code ?? signal}) before a matching line`)));
        waiters.add(waiter);
        waiter.check();
      });
    },
    /** The parsed JSON lines whose action is `action`. */
    actions(action) {
      return lines
        .filter((l) => l.startsWith('{'))
        .map((l) => JSON.parse(l))
        .filter((o) => !action || o.action === action);
    },
    /**
     * Sends `line` every `interval` ms until a stdout line matches pred (for the first command after
     * start-up, when a slow machine may not have the page listening yet).
     */
    async sendUntil(line, pred, { interval = 500, ms = 30000 } = {}) {
      const deadline = performance.now() + ms;
      for (;;) {
        v.send(line);
        try {
          return await v.waitForLine(pred, Math.min(interval, Math.max(1, deadline - performance.now())));
        } catch (error) {
          if (performance.now() >= deadline || v.child.exitCode !== null) throw error;
        }
      }
    },
    /** PNG of the whole X screen. */
    screenshot(path) {
      return new Promise((resolve, reject) => {
        execFile('import', ['-window', 'root', path], (error) => (error ? reject(error) : resolve(path)));
      });
    },
    closeStdin() {
      child.stdin?.end();
    },
    /** Closes the window (SIGTERM), killing the process if it has not ended after ms. */
    async close(ms = 10000) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), ms);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };

  if (stdio[1] === 'pipe') {
    try {
      await v.waitForLine('__READY__', readyTimeout);
    } catch (error) {
      await v.close();
      throw new Error(`${error.message}\nstderr:\n${v.stderr}`);
    }
    v.readyAt = performance.now();
  }
  return v;
}
