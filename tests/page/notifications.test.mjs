// Notifications (the show_notification command and the page's own showNotification) and the loader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const note = (data, extra = {}) => ({ action: 'show_notification', data, ...extra });
const pageNote = (p, ...args) => p.page.evaluate((a) => window.showNotification(...a), args);

async function stackOf(p) {
  return p.page.$eval('#notification-container', (stack) => {
    const s = getComputedStyle(stack);
    const i = stack.style;
    const cards = [...stack.children].map((c) => ({ text: c.textContent, top: c.getBoundingClientRect().top }));
    return {
      corner: [i.top, i.right, i.bottom, i.left].join(' '),
      position: s.position,
      direction: s.flexDirection,
      zIndex: s.zIndex,
      pointerEvents: s.pointerEvents,
      gap: s.rowGap,
      cards,
    };
  });
}

test('the first creator fixes the stack: the command places it bottom left, newest on top', async () => {
  const p = await h.newPage();
  await p.send(note({ message: 'first' }));
  await pageNote(p, 'from the page', 'success');
  await p.send(note({ message: 'third' }));
  const stack = await stackOf(p);
  assert.equal(stack.direction, 'column-reverse');
  assert.match(stack.corner, /^  20px 20px$/);
  assert.deepEqual([stack.position, stack.zIndex, stack.pointerEvents, stack.gap], ['fixed', '10000', 'none', '10px']);
  assert.deepEqual(stack.cards.map((c) => c.text), ['first', 'from the page', 'third']);
  assert.ok(stack.cards[2].top < stack.cards[1].top && stack.cards[1].top < stack.cards[0].top, 'newest card on top');
  await p.close();
});

test('the first creator fixes the stack: the page places it top right, newest at the bottom', async () => {
  const p = await h.newPage();
  await pageNote(p, 'from the page');
  await p.send(note({ message: 'from the command' }));
  const stack = await stackOf(p);
  assert.equal(stack.direction, 'column');
  assert.match(stack.corner, /^20px 20px  $/);
  assert.deepEqual(stack.cards.map((c) => c.text), ['from the page', 'from the command']);
  assert.ok(stack.cards[1].top > stack.cards[0].top, 'newest card at the bottom');
  await p.close();
});

test('cards take their type colours, a caller text colour, and show markup as typed', async () => {
  const p = await h.newPage();
  const hostile = '<img src=x onerror="window.__injected=1"><b>bold</b> & </div>';
  const cases = [
    [{ message: 'ok', type: 'success' }, 'notification notification-success', 'rgba(46, 189, 133, 0.15)', 'rgb(46, 189, 133)', 'rgb(46, 189, 133)'],
    [{ message: 'bad', type: 'error' }, 'notification notification-error', 'rgba(246, 70, 93, 0.15)', 'rgb(246, 70, 93)', 'rgb(246, 70, 93)'],
    [{ message: 'hmm', type: 'warning' }, 'notification notification-warning', 'rgba(255, 152, 0, 0.15)', 'rgb(255, 152, 0)', 'rgb(255, 152, 0)'],
    [{ message: 'fyi' }, 'notification notification-info', 'rgba(40, 40, 40, 0.95)', 'rgb(85, 85, 85)', 'rgb(255, 255, 255)'],
    [{ message: 'odd', type: 'shiny' }, 'notification notification-shiny', 'rgba(40, 40, 40, 0.95)', 'rgb(85, 85, 85)', 'rgb(255, 255, 255)'],
    [{ message: 'blue', type: 'error', text_color: '#0000ff' }, 'notification notification-error', 'rgba(246, 70, 93, 0.15)', 'rgb(246, 70, 93)', 'rgb(0, 0, 255)'],
    [{ message: hostile, type: '" onmouseover="x' }, 'notification notification-onmouseoverx', 'rgba(40, 40, 40, 0.95)', 'rgb(85, 85, 85)', 'rgb(255, 255, 255)'],
    [{ type: 'info' }, 'notification notification-info', 'rgba(40, 40, 40, 0.95)', 'rgb(85, 85, 85)', 'rgb(255, 255, 255)'],
  ];
  await p.send(...cases.map(([data]) => note(data)));
  const cards = await p.page.$$eval('.notification', (els) =>
    els.map((el) => {
      const s = getComputedStyle(el);
      return {
        text: el.textContent,
        elements: el.children.length,
        className: el.className,
        background: s.backgroundColor,
        border: `${s.borderLeftWidth} ${s.borderLeftStyle} ${s.borderLeftColor}`,
        color: s.color,
        common: [s.paddingTop, s.paddingLeft, s.borderTopLeftRadius, s.fontSize, s.fontWeight, s.maxWidth, s.pointerEvents].join(' '),
      };
    }),
  );
  assert.equal(cards.length, cases.length);
  cases.forEach(([data, className, background, border, color], i) => {
    assert.deepEqual(cards[i], {
      text: data.message ?? '',
      elements: 0,
      className,
      background,
      border: `3px solid ${border}`,
      color,
      common: '12px 16px 4px 13px 500 350px auto',
    });
  });
  assert.equal(await p.page.evaluate(() => window.__injected), undefined);
  await p.close();
});

test('a card stays for its duration (0 means 3000 ms), then leaves with its exit motion', async () => {
  const p = await h.newPage();
  await p.page.evaluate(() => {
    window.__gone = {};
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.removedNodes) window.__gone[n.textContent] = { at: performance.now(), animation: n.style.animationName };
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
  const shownAt = await p.page.evaluate(() => performance.now());
  await p.send(note({ message: 'zero', duration: 0 }), note({ message: 'short', duration: 400 }));
  // The entry motion is a defined keyframe animation of 0.3 s.
  const entry = await p.page.$eval('.notification', (c) => c.getAnimations().map((a) => [a.animationName, a.effect.getTiming().duration]));
  assert.deepEqual(entry, [['slideIn', 300]]);
  await p.page.waitForFunction(() => window.__gone.short !== undefined, undefined, { timeout: 20_000 });
  const stillThere = await p.page.$$eval('.notification', (els) => els.map((e) => e.textContent));
  assert.deepEqual(stillThere, ['zero']);
  await p.page.waitForFunction(() => window.__gone.zero !== undefined, undefined, { timeout: 20_000 });
  const gone = await p.page.evaluate(() => window.__gone);
  assert.equal(gone.short.animation, 'slideOut');
  assert.equal(gone.zero.animation, 'slideOut');
  // Timers never fire early: each card lasted at least its duration plus the 300 ms exit.
  assert.ok(gone.short.at - shownAt >= 700, `short card lasted ${gone.short.at - shownAt} ms`);
  assert.ok(gone.zero.at - shownAt >= 3300, `zero-duration card lasted ${gone.zero.at - shownAt} ms`);
  await p.close();
});

test('show_notification without a data object fails in its handler; the queue goes on', async () => {
  const p = await h.newPage();
  await p.send({ action: 'show_notification' }, note({ message: 'after' }));
  assert.ok(p.consoleMessages.some((m) => m.type === 'error' && m.text.startsWith('Error executing show_notification on chart-0:')));
  assert.deepEqual(await p.page.$$eval('.notification', (els) => els.map((e) => e.textContent)), ['after']);
  await p.close();
});

test('hide_loading hides the loader at once, removes it 500 ms later, and repeats harmlessly', async () => {
  const p = await h.newPage({ answers: { frontend_ready: () => new Promise(() => {}) } });
  await p.send({ action: 'hide_loading', chartId: 'chart-7' });
  const state = await p.page.evaluate(() => {
    const loading = document.getElementById('loading');
    return loading && { opacity: loading.style.opacity, zIndex: getComputedStyle(loading).zIndex };
  });
  assert.deepEqual(state, { opacity: '0', zIndex: '9999' });
  await p.page.waitForSelector('#loading', { state: 'detached' });
  await p.send({ action: 'hide_loading' }, { action: 'hide_loading' });
  await p.page.evaluate(() => window.hideLoader());
  assert.deepEqual(p.consoleMessages.filter((m) => m.text.startsWith('Error executing')), []);
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});
