// Page test harness: serves the built page ($VELMORA_DIST) on loopback, drives Debian's Chromium
// headless through playwright-core, and installs a fake native bridge (`__HOST__`) before the page's
// own scripts run.
//
//   const h = await startHarness();
//   const p = await h.newPage({ bridge: true });   // bridge: false runs the page standalone
//   await p.send(cmd1, '{"action":...}');           // emitted as `command` events; resolves when the
//                                                   // command queue is idle and two frames passed
//   p.invokes(name?)  p.emitted(action?)  p.failInvoke(cmd, message)  p.consoleMessages  p.page
//   await p.close(); await h.close();
//
// Extras: p.settle() (same wait as send, nothing sent), p.pageErrors (uncaught page errors),
// p.setMaximized(bool) (the fake window changes state and reports a resize), newPage options
// `answers` ({cmd: value or function(args)}: the answer to an invoke; a function may return a
// promise, and one that throws makes the invoke fail with its message), `viewport` and `beforeLoad`
// (a function or script run in the page before the page's own scripts, after the bridge is installed).
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(new URL('../../src-frontend/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // Only loopback resolves: the web-font hosts and anything else fail at once, so nothing waits on
  // the network (and no request needs a round trip through the harness).
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function distDir() {
  const fromEnv = process.env.VELMORA_DIST;
  if (fromEnv) return resolve(fromEnv);
  return fileURLToPath(new URL('../../src-frontend/dist/', import.meta.url));
}

function serve(root) {
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent((req.url ?? '/').split(/[?#]/)[0]);
    if (path === '/' || path === '') path = '/index.html';
    const file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root.endsWith(sep) ? root : root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

// Runs in the page before its scripts. `__harnessInvoke` is a binding into node: it records the
// call and answers { ok, value } or { ok: false, error }.
function installFakeBridge() {
  const listeners = new Map();
  const call = async (cmd, args) => {
    const answer = await window.__harnessInvoke(cmd, args === undefined ? null : args);
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  const invoke = (cmd, args) => call(cmd, args);
  const listen = async (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event)?.delete(handler);
  };

  let maximized = false;
  const resized = new Set();
  const fireResized = () => {
    for (const handler of resized) handler({ event: 'resized', payload: null });
  };
  const appWindow = {
    label: 'main',
    minimize: () => call('window.minimize'),
    toggleMaximize: async () => {
      await call('window.toggleMaximize');
      maximized = !maximized;
      fireResized();
    },
    close: () => call('window.close'),
    isMaximized: async () => {
      await call('window.isMaximized');
      return maximized;
    },
    onResized: async (handler) => {
      resized.add(handler);
      return () => resized.delete(handler);
    },
  };

  window.__harness = {
    listeners,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
    setMaximized(value) {
      maximized = value;
      fireResized();
    },
  };
  window.__HOST__ = {
    invoke,
    listen,
    core: { invoke },
    event: { listen },
    window: { getCurrent: () => appWindow },
  };
}

async function settle(page) {
  await page.waitForFunction(
    () => {
      const q = window.__velmora.CommandQueue;
      return !!q && q.queue.length === 0 && !q.isProcessing;
    },
    undefined,
    { polling: 'raf', timeout: 60_000 },
  );
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

export async function startHarness() {
  // Without a browser or a built page the tests cannot run: say so instead of a launcher's stack.
  if (!existsSync(CHROMIUM)) {
    throw new Error(`cannot run: no Chromium at ${CHROMIUM} (apt install chromium, or set VELMORA_CHROMIUM)`);
  }
  const root = distDir();
  if (!existsSync(join(root, 'index.html'))) {
    throw new Error(`cannot run: no built page in ${root} (npm run build in src-frontend, or set VELMORA_DIST)`);
  }
  const server = await serve(root);
  const origin = `http://127.0.0.1:${server.address().port}`;
  // launch() gives the browser a fresh temporary profile and removes it on close; every page gets
  // a new context of its own on top.
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true }).catch((err) => {
    server.close();
    throw err;
  });
  const pages = new Set();

  async function newPage({ bridge = true, answers = {}, viewport = { width: 1280, height: 800 }, beforeLoad } = {}) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();

    const invokes = [];
    const failures = new Map();
    const consoleMessages = [];
    const pageErrors = [];
    page.on('console', (msg) => consoleMessages.push({ type: msg.type(), text: msg.text() }));
    page.on('pageerror', (err) => pageErrors.push(err));

    if (bridge) {
      await page.exposeFunction('__harnessInvoke', async (cmd, args) => {
        invokes.push({ cmd, args });
        const pending = failures.get(cmd);
        if (pending && pending.length) return { ok: false, error: pending.shift() };
        if (!Object.hasOwn(answers, cmd)) return { ok: true, value: null };
        const answer = answers[cmd];
        if (typeof answer !== 'function') return { ok: true, value: answer };
        try {
          return { ok: true, value: (await answer(args)) ?? null };
        } catch (err) {
          return { ok: false, error: String(err?.message ?? err) };
        }
      });
      await page.addInitScript(installFakeBridge);
    }
    if (beforeLoad) await page.addInitScript(beforeLoad);

    await page.goto(origin + '/index.html', { waitUntil: 'load' });
    if (bridge) {
      await page.waitForFunction(() => (window.__harness?.listeners.get('command')?.size ?? 0) > 0);
      await page.waitForFunction(() => window.__velmora.CommandQueue !== undefined);
      const deadline = Date.now() + 30_000;
      while (!invokes.some((i) => i.cmd === 'frontend_ready')) {
        if (Date.now() > deadline) throw new Error('the page never invoked frontend_ready');
        await new Promise((r) => setTimeout(r, 10));
      }
    }

    const handle = {
      page,
      consoleMessages,
      pageErrors,
      invokes: (name) => (name === undefined ? [...invokes] : invokes.filter((i) => i.cmd === name)),
      emitted: (action) =>
        invokes
          .filter((i) => i.cmd === 'emit_to_backend')
          .map((i) => i.args)
          .filter((a) => action === undefined || a?.action === action),
      failInvoke(cmd, message) {
        if (!failures.has(cmd)) failures.set(cmd, []);
        failures.get(cmd).push(message);
      },
      async send(...commands) {
        const payloads = commands.map((c) => (typeof c === 'string' ? c : JSON.stringify(c)));
        if (payloads.length) {
          await page.evaluate((list) => {
            for (const payload of list) window.__harness.emit('command', payload);
          }, payloads);
        }
        await settle(page);
      },
      settle: () => settle(page),
      setMaximized: (value) => page.evaluate((v) => window.__harness.setMaximized(v), value),
      async close() {
        pages.delete(handle);
        await context.close().catch(() => {});
      },
    };
    pages.add(handle);
    return handle;
  }

  return {
    origin,
    browser,
    newPage,
    async close() {
      for (const p of [...pages]) await p.close();
      await browser.close().catch(() => {});
      await new Promise((r) => {
        server.close(() => r());
        server.closeAllConnections();
      });
    },
  };
}
