// Page start-up (bridge search, standalone mode, frontend_ready) and the page's error reporting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartBrowser } from './chart-page.mjs';

// Runs `content` as a script of the page's own (the content policy refuses inline scripts), served
// from a path of the page's origin.
let scripts = 0;
async function runPageScript(p, content) {
  const path = `/__test-script-${++scripts}.js`;
  await p.page.route(`**${path}`, (route) => route.fulfill({ body: content, contentType: 'text/javascript' }));
  await p.page.addScriptTag({ url: path }).catch(() => {
    // A script that throws rejects addScriptTag: the page's error hooks have seen it.
  });
}

const h = chartBrowser();

// Keeps start-up waiting on frontend_ready, so the loader stays in place.
const holdReady = { frontend_ready: () => new Promise(() => {}) };

// Notes, from before the page's scripts, when the loader's text changes and when the loader leaves.
function watchLoader() {
  window.__loaderLog = [];
  new MutationObserver(() => {
    const text = document.querySelector('#loading .loading-text')?.textContent ?? null;
    const last = window.__loaderLog[window.__loaderLog.length - 1];
    if (!last || last.text !== text) window.__loaderLog.push({ text, at: performance.now() });
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

test('standalone: "Connecting to Backend..." for the 2.5 s search, then no loader and four empty charts', async () => {
  const p = await h.newPage({ bridge: false, beforeLoad: watchLoader });
  await p.page.waitForSelector('#loading', { state: 'detached', timeout: 20_000 });
  const log = await p.page.evaluate(() => window.__loaderLog);
  const connecting = log.find((e) => e.text === 'Connecting to Backend...');
  assert.ok(connecting, JSON.stringify(log));
  assert.equal(log[log.length - 1].text, null);
  // 50 waits of 50 ms, then the loader's 500 ms on its way out.
  assert.ok(log[log.length - 1].at - connecting.at >= 2950, JSON.stringify(log));

  const state = await p.page.evaluate(() => ({
    host: typeof window.__HOST__,
    isReady: window.__velmora.isReady,
    charts: [...window.__velmora.charts.keys()],
    series: window.__velmora.seriesMap.size,
  }));
  assert.deepEqual(state, { host: 'undefined', isReady: false, charts: ['chart-0', 'chart-1', 'chart-2', 'chart-3'], series: 0 });
  assert.ok(p.consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith('No bridge found')));
  // No bridge at the time the grid was built: the View menu stays closed.
  await p.page.click('#view-menu-trigger');
  assert.equal(await p.page.$eval('#view-menu-dropdown', (d) => d.classList.contains('visible')), false);
  await p.close();
});

test('a bridge that appears during the search is found: subscription, then frontend_ready', async () => {
  const p = await h.newPage({
    bridge: false,
    beforeLoad: () => {
      window.__calls = [];
      setTimeout(() => {
        window.__HOST__ = {
          invoke: async (cmd, args) => void window.__calls.push(['invoke', cmd, args ?? null]),
          listen: async (event) => void window.__calls.push(['listen', event]),
        };
      }, 400);
    },
  });
  await p.page.waitForSelector('#loading', { state: 'detached', timeout: 20_000 });
  assert.deepEqual(await p.page.evaluate(() => [window.__velmora.isReady, window.__calls]), [
    true,
    [
      ['listen', 'command'],
      ['listen', 'bulk'],
      ['listen', 'input_closed'],
      ['invoke', 'frontend_ready', null],
    ],
  ]);
  await p.close();
});

test('a failed frontend_ready is logged and start-up still removes the loader', async () => {
  const p = await h.newPage({
    answers: {
      frontend_ready: () => {
        throw new Error('host not ready');
      },
    },
  });
  await p.page.waitForSelector('#loading', { state: 'detached' });
  const logged = p.consoleMessages.filter((m) => m.type === 'error' && m.text.includes('frontend_ready'));
  assert.equal(logged.length, 1);
  assert.match(logged[0].text, /host not ready/);
  await p.close();
});

test('script errors and unhandled rejections go out as "js_error"', async () => {
  const p = await h.newPage({ answers: holdReady });
  const cases = [
    {
      script: 'throw new Error("boom <b>x</b>")',
      expect: (d) => {
        assert.match(d.message, /boom <b>x<\/b>/);
        assert.equal(typeof d.url, 'string');
        assert.ok(Number.isInteger(d.line) && d.line >= 1);
        assert.ok(Number.isInteger(d.col) && d.col >= 1);
        assert.match(d.stack, /boom/);
      },
      console: 'Global Error:',
    },
    {
      script: 'Promise.reject(new Error("nope"))',
      expect: (d) => {
        assert.equal(d.message, 'Unhandled Rejection: Error: nope');
        assert.match(d.stack, /nope/);
        assert.deepEqual(Object.keys(d).sort(), ['message', 'stack']);
      },
      console: 'Unhandled Rejection:',
    },
    {
      script: 'Promise.reject({ code: 5 })',
      expect: (d) => assert.deepEqual(d, { message: 'Unhandled Rejection: {"code":5}', stack: '' }),
      console: 'Unhandled Rejection:',
    },
  ];
  for (const c of cases) {
    const before = p.emitted('js_error').length;
    await runPageScript(p, c.script);
    await p.page.waitForFunction(() => true);
    const deadline = Date.now() + 60_000;
    while (p.emitted('js_error').length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    const sent = p.emitted('js_error').slice(before);
    assert.equal(sent.length, 1, c.script + ' ' + JSON.stringify(sent));
    c.expect(sent[0].data);
    assert.ok(
      p.consoleMessages.some((m) => m.type === 'error' && m.text.startsWith(c.console)),
      c.console,
    );
  }
  // Only the script error is written on the loader, as text.
  const blocks = await p.page.$$eval('#loading > div:not(.loading-text):not(.loader-spinner)', (els) =>
    els.map((el) => ({ text: el.innerText, elements: el.querySelectorAll('b').length, color: el.style.color })),
  );
  assert.equal(blocks.length, 1);
  assert.match(blocks[0].text, /^Error: .*boom <b>x<\/b>\nLine: \d+:\d+$/);
  assert.equal(blocks[0].elements, 0);
  assert.equal(blocks[0].color, 'red');
  await p.close();
});

test('the content policy runs no inline script, only scripts from the page itself', async () => {
  const p = await h.newPage();
  await assert.rejects(p.page.addScriptTag({ content: 'window.__inline = 1' }), /Content Security Policy/);
  await runPageScript(p, 'window.__served = 1');
  assert.deepEqual(await p.page.evaluate(() => [window.__inline, window.__served]), [undefined, 1]);
  await p.close();
});

test('a failed error report is logged and not reported again', async () => {
  const p = await h.newPage();
  p.failInvoke('emit_to_backend', 'pipe closed');
  await runPageScript(p, 'throw new Error("lost")');
  const deadline = Date.now() + 60_000;
  const failed = () => p.consoleMessages.filter((m) => m.type === 'error' && m.text.startsWith('Error reporting failed:'));
  while (failed().length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.equal(failed().length, 1);
  assert.match(failed()[0].text, /pipe closed/);
  await p.send();
  assert.equal(p.invokes('emit_to_backend').length, 1);
  await p.close();
});

test('the browser context menu never opens', async () => {
  const p = await h.newPage();
  const prevented = await p.page.evaluate(() => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('chart-container').dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(prevented, true);
  await p.close();
});

test('on a reloaded page, commands wait for a late frontend_ready answer and are counted, not refused', async () => {
  // A starved machine: the host answers 800 ms late that the page was loaded again after a crash.
  const late = { frontend_ready: () => new Promise((resolve) => setTimeout(() => resolve({ reloaded: 'crashed' }), 800)) };
  const p = await h.newPage({ answers: late });
  const update = (i) => ({ action: 'update_series_data', id: 'main', data: { time: 1700000000 + 60 * i, value: 1 } });
  await p.send(update(0), update(1), update(2));
  await p.send({ action: 'create_line_series', id: 'main', options: {} });
  const logs = p.invokes('page_log').map((i) => i.args);
  assert.deepEqual(
    logs.map((l) => l.level),
    ['INFO'],
    JSON.stringify(logs),
  );
  assert.match(logs[0].message, /^3 command\(s\) meant for the page before it was loaded again \(crashed\)/);
});
