// One page shared by the tests of a file, put back into a known state before each test: no series on
// any chart, layout "single", the start-up time zone and crosshair mode, the time scale's start-up bar
// spacing. Console messages and page errors are read from the start of the current test on.
import { before, after, beforeEach } from 'node:test';
import { startHarness } from './harness.mjs';

export const CHART_IDS = ['chart-0', 'chart-1', 'chart-2', 'chart-3'];

export function sharedChartPage(options = {}) {
  const ctx = {
    h: null,
    p: null,
    messageMark: 0,
    errorMark: 0,
    /** Console messages of the current test. */
    messages() {
      return ctx.p.consoleMessages.slice(ctx.messageMark);
    },
    /** Console errors of the page's own code in the current test (the web-font hosts are out of reach). */
    errors() {
      return ctx.messages()
        .filter((m) => m.type === 'error' && !m.text.startsWith('Failed to load resource'))
        .map((m) => m.text);
    },
    warnings() {
      return ctx.messages().filter((m) => m.type === 'warning').map((m) => m.text);
    },
    pageErrors() {
      return ctx.p.pageErrors.slice(ctx.errorMark);
    },
  };
  before(async () => {
    ctx.h = await startHarness();
    ctx.p = await ctx.h.newPage(options);
  });
  after(async () => {
    await ctx.h?.close();
  });
  beforeEach(async () => {
    await ctx.p.page.setViewportSize(options.viewport ?? { width: 1280, height: 800 });
    await ctx.p.send(
      ...CHART_IDS.flatMap((chartId) => [
        { action: 'clear_all_series', chartId },
        { action: 'set_crosshair_mode', chartId, data: { mode: 0 } },
        { action: 'configure_chart', chartId, data: { timeScale: { barSpacing: 10, rightOffset: 0 } } },
      ]),
      { action: 'set_timezone', data: { timezone: 'Asia/Kolkata' } },
      { action: 'set_layout', layout: 'single' },
    );
    ctx.messageMark = ctx.p.consoleMessages.length;
    ctx.errorMark = ctx.p.pageErrors.length;
  });
  return ctx;
}
