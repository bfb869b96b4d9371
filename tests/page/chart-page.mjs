// The page tests' fixture. Each test file gets one headless browser serving the built page
// (harness.mjs); pages a test opens are closed after it. Files that share one chart page get it here,
// put back into a known state before each test: no series on any chart, layout "single", the start-up
// time zone and crosshair mode, the time scale's start-up bar spacing. Console messages and page
// errors are read from the start of the current test on.
//
//   const ctx = sharedChartPage();                 // ctx.p: the shared page, reset before each test
//   const ctx = sharedChartPage({ reset: false }); // the file's tests build on each other's state
//   const h = chartBrowser();                      // no shared page
//   await ctx.newPage(options)                     // a page of the test's own (harness options)
//   ctx.h                                          // the harness itself (origin, browser)
//   before(async () => { p = await ctx.page(); ... })  // a file's own set-up on the shared page
//
// A file's own `before` hooks must wait through ctx.page(): node's test runner may start the hooks of
// a file's top level side by side, so the fixture's page need not be open yet when they begin.
import { before, after, beforeEach, afterEach } from 'node:test';
import { startHarness } from './harness.mjs';

export const CHART_IDS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'];

/** The browser of a test file; `newPage` opens a page that is closed when the test ends. */
export function chartBrowser() {
  return browserFixture(undefined);
}

// `shared`: the harness options of the file's shared page; undefined for none.
function browserFixture(shared) {
  const opened = [];
  let started;
  const ready = new Promise((resolve, reject) => {
    started = { resolve, reject };
  });
  ready.catch(() => {}); // the hook's own failure is what the runner reports
  const ctx = {
    h: null,
    p: null,
    async newPage(options) {
      const p = await ctx.h.newPage(options);
      opened.push(p);
      return p;
    },
    /** The shared page, once it is open. */
    page: () => ready.then(() => ctx.p),
  };
  before(async () => {
    try {
      ctx.h = await startHarness();
      if (shared) ctx.p = await ctx.h.newPage(shared);
      started.resolve();
    } catch (err) {
      started.reject(err);
      throw err;
    }
  });
  afterEach(async () => {
    for (const p of opened.splice(0)) await p.close();
  });
  after(async () => {
    await ctx.h?.close();
  });
  return ctx;
}

/** One chart page for the tests of a file (harness page options), reset before each test unless `reset` is false. */
export function sharedChartPage({ reset = true, ...options } = {}) {
  const ctx = Object.assign(browserFixture(options), {
    messageMark: 0,
    errorMark: 0,
    /** Console messages of the current test. */
    messages() {
      return ctx.p.consoleMessages.slice(ctx.messageMark);
    },
    /** Console errors of the page's own code in the current test (the web-font hosts are out of reach). */
    errors() {
      return ctx
        .messages()
        .filter((m) => m.type === 'error' && !m.text.startsWith('Failed to load resource'))
        .map((m) => m.text);
    },
    warnings() {
      return ctx
        .messages()
        .filter((m) => m.type === 'warning')
        .map((m) => m.text);
    },
    pageErrors() {
      return ctx.p.pageErrors.slice(ctx.errorMark);
    },
  });
  beforeEach(async () => {
    if (reset) await resetChartPage(ctx.p, options.viewport);
    ctx.messageMark = ctx.p.consoleMessages.length;
    ctx.errorMark = ctx.p.pageErrors.length;
  });
  return ctx;
}

/** Puts a chart page back into its start-up state (see the top of this file). */
export async function resetChartPage(p, viewport = { width: 1280, height: 800 }) {
  await p.page.setViewportSize(viewport);
  await p.send(
    ...CHART_IDS.flatMap((chartId) => [
      { action: 'clear_all_series', chartId },
      { action: 'set_crosshair_mode', chartId, data: { mode: 0 } },
      { action: 'configure_chart', chartId, data: { timeScale: { barSpacing: 10, rightOffset: 0 } } },
    ]),
    { action: 'set_timezone', data: { timezone: 'Asia/Kolkata' } },
    { action: 'set_layout', layout: 'single' },
  );
}
