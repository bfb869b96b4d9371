// What the Chromium benches share: the chart library's standalone build for a bare page, the page-side
// helpers (bench/bars.mjs's walk, a wait of n frames), and the two pages side by side in one browser.
import { readFileSync } from 'node:fs';
import { history, STEP, T0 } from './bars.mjs';

export const library = readFileSync(
  new URL('../src-frontend/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js', import.meta.url),
  'utf8',
);

/** Page-side helpers: T0, STEP, history(n), frames(n), and whatever `extra` script a bench adds. */
export const pageHelpers = (extra = '') => `
  var T0 = ${T0}, STEP = ${STEP};
  ${history.toString()}
  function frames(n) { return new Promise(function (r) { var f = function () { if (--n <= 0) r(); else requestAnimationFrame(f); }; requestAnimationFrame(f); }); }
  ${extra}
`;

export const fmt = (x, digits = 0) => x.toLocaleString('en-GB', { maximumFractionDigits: digits, minimumFractionDigits: digits });
export const verdict = (ok, text) => (ok ? 'met' : `gap: ${text}`);

/** A page of Velmora in harness `h` with `helpers` loaded. */
export async function velmoraPage(h, helpers) {
  const p = await h.newPage();
  // The page's content policy allows no inline script: the helpers come in through the debugger.
  await p.page.evaluate(helpers);
  return p;
}

/** A bare page in the same browser: the chart library alone, with `helpers` loaded. */
export async function barePage(h, helpers) {
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.setContent(
    '<!DOCTYPE html><html><body style="margin:0;background:#1e2230"><div id="c" style="height:100vh"></div></body></html>',
  );
  await page.addScriptTag({ content: library });
  await page.addScriptTag({ content: helpers });
  return { context, page };
}
