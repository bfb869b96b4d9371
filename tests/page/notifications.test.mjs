// Notifications (the show_notification command and the page's own showNotification) and the loader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartBrowser } from './chart-page.mjs';

const h = chartBrowser();

// Cards live a minute unless a test is about their timing, so a slow machine never loses one.
const LONG = 60_000;
const note = (data) => ({ action: 'show_notification', data: { duration: LONG, ...data } });
const pageNote = (p, ...args) => p.page.evaluate((a) => window.__velmora.showNotification(...a), args);

async function stackOf(p) {
  return p.page.$eval('#notification-container', (stack) => {
    const s = getComputedStyle(stack);
    const i = stack.style;
    const cards = [...stack.children].map((c) => ({ text: c.textContent, top: c.getBoundingClientRect().top }));
    return {
      // The sides the stack is placed from (its offsets follow the plot area: tests/page/docking.test.mjs).
      corner: ['top', 'right', 'bottom', 'left'].filter((side) => /^\d+px$/.test(i[side])).join(' '),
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
  await pageNote(p, 'from the page', 'success', LONG);
  await p.send(note({ message: 'third' }));
  const stack = await stackOf(p);
  assert.equal(stack.direction, 'column-reverse');
  assert.equal(stack.corner, 'bottom left');
  assert.deepEqual([stack.position, stack.zIndex, stack.pointerEvents, stack.gap], ['fixed', '10000', 'none', '10px']);
  assert.deepEqual(
    stack.cards.map((c) => c.text),
    ['first', 'from the page', 'third'],
  );
  assert.ok(stack.cards[2].top < stack.cards[1].top && stack.cards[1].top < stack.cards[0].top, 'newest card on top');
  await p.close();
});

test('the first creator fixes the stack: the page places it top right, newest at the bottom', async () => {
  const p = await h.newPage();
  await pageNote(p, 'from the page', 'info', LONG);
  await p.send(note({ message: 'from the command' }));
  const stack = await stackOf(p);
  assert.equal(stack.direction, 'column');
  assert.equal(stack.corner, 'top right');
  assert.deepEqual(
    stack.cards.map((c) => c.text),
    ['from the page', 'from the command'],
  );
  assert.ok(stack.cards[1].top > stack.cards[0].top, 'newest card at the bottom');
  await p.close();
});

test('cards take their type colours, a caller text colour, and show markup as typed', async () => {
  const p = await h.newPage();
  const hostile = '<img src=x onerror="window.__injected=1"><b>bold</b> & </div>';
  const cases = [
    [
      { message: 'ok', type: 'success' },
      'notification notification-success',
      'rgba(46, 189, 133, 0.15)',
      'rgb(46, 189, 133)',
      'rgb(46, 189, 133)',
    ],
    [
      { message: 'bad', type: 'error' },
      'notification notification-error',
      'rgba(246, 70, 93, 0.15)',
      'rgb(246, 70, 93)',
      'rgb(246, 70, 93)',
    ],
    [
      { message: 'hmm', type: 'warning' },
      'notification notification-warning',
      'rgba(255, 152, 0, 0.15)',
      'rgb(255, 152, 0)',
      'rgb(255, 152, 0)',
    ],
    [{ message: 'fyi' }, 'notification notification-info', 'rgba(40, 40, 40, 0.95)', 'rgb(85, 85, 85)', 'rgb(255, 255, 255)'],
    [
      { message: 'odd', type: 'shiny' },
      'notification notification-shiny',
      'rgba(40, 40, 40, 0.95)',
      'rgb(85, 85, 85)',
      'rgb(255, 255, 255)',
    ],
    [
      { message: 'blue', type: 'error', text_color: '#0000ff' },
      'notification notification-error',
      'rgba(246, 70, 93, 0.15)',
      'rgb(246, 70, 93)',
      'rgb(0, 0, 255)',
    ],
    [
      { message: hostile, type: '" onmouseover="x' },
      'notification notification-onmouseoverx',
      'rgba(40, 40, 40, 0.95)',
      'rgb(85, 85, 85)',
      'rgb(255, 255, 255)',
    ],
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
        common: [s.paddingTop, s.paddingLeft, s.borderTopLeftRadius, s.fontSize, s.fontWeight, s.maxWidth, s.pointerEvents].join(
          ' ',
        ),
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
      common: '12px 16px 4px 13px 500 min(350px, 100%) auto',
    });
  });
  assert.equal(await p.page.evaluate(() => window.__injected), undefined);
  await p.close();
});

test('a card stays for its duration (0 means 3000 ms), entering and leaving with 0.3 s motions', async () => {
  const p = await h.newPage();
  await p.page.evaluate(() => {
    window.__cards = {};
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (!n.classList?.contains('notification')) continue;
          const entry = n.getAnimations().map((a) => [a.animationName, a.effect.getTiming().duration]);
          window.__cards[n.textContent] = { entry };
        }
        for (const n of r.removedNodes) {
          if (!n.classList?.contains('notification')) continue;
          Object.assign(window.__cards[n.textContent], { removed: performance.now(), exit: n.style.animationName });
        }
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
  const sentAt = await p.page.evaluate(() => performance.now());
  await p.send(
    { action: 'show_notification', data: { message: 'zero', duration: 0 } },
    { action: 'show_notification', data: { message: 'short', duration: 400 } },
  );
  await p.page.waitForFunction(() => window.__cards.zero?.removed !== undefined, undefined, { timeout: 60_000 });
  const cards = await p.page.evaluate(() => window.__cards);
  for (const [name, lasted] of [
    ['short', 700],
    ['zero', 3300],
  ]) {
    const card = cards[name];
    assert.deepEqual(card.entry, [['slideIn', 300]], name);
    assert.equal(card.exit, 'slideOut', name);
    // Timers never fire early: the card left no sooner than its duration plus the 300 ms exit
    // after the command was sent.
    assert.ok(card.removed - sentAt >= lasted, `${name} left ${card.removed - sentAt} ms after it was sent`);
  }
  assert.ok(cards.short.removed < cards.zero.removed);
  await p.close();
});

test('show_notification without a data object is refused; the queue goes on', async () => {
  const p = await h.newPage();
  await p.send({ action: 'show_notification' }, note({ message: 'after' }));
  assert.ok(p.consoleMessages.some((m) => m.type === 'warning' && m.text === 'show_notification: no "data" (required); ignored'));
  assert.deepEqual(await p.page.$$eval('.notification', (els) => els.map((e) => e.textContent)), ['after']);
  await p.close();
});

test('hide_loading hides the loader at once, removes it 500 ms later, and repeats harmlessly', async () => {
  const p = await h.newPage({ answers: { frontend_ready: () => new Promise(() => {}) } });
  await p.page.evaluate(() => {
    const loading = document.getElementById('loading');
    window.__loader = { zIndex: getComputedStyle(loading).zIndex };
    new MutationObserver(() => {
      if (loading.style.opacity === '0' && window.__loader.hidden === undefined) window.__loader.hidden = performance.now();
      if (!loading.isConnected && window.__loader.removed === undefined) window.__loader.removed = performance.now();
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  await p.send({ action: 'hide_loading', chartId: 'chart-7' });
  await p.page.waitForSelector('#loading', { state: 'detached' });
  const loader = await p.page.evaluate(() => window.__loader);
  assert.equal(loader.zIndex, '9999');
  assert.ok(loader.removed - loader.hidden >= 495, `removed ${loader.removed - loader.hidden} ms after hiding`);
  await p.send({ action: 'hide_loading' }, { action: 'hide_loading' });
  await p.page.evaluate(() => window.__velmora.hideLoader());
  assert.deepEqual(
    p.consoleMessages.filter((m) => m.text.startsWith('Error executing')),
    [],
  );
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});

test('the end of the host’s input shows one lasting notice; the page still takes commands', async () => {
  const p = await h.newPage();
  assert.equal(await p.page.$('#input-closed-notice'), null);
  await p.page.evaluate(() => {
    window.__harness.emit('input_closed', {});
    window.__harness.emit('input_closed', {});
  });
  // Still there well after a notification card would have gone.
  await p.page.waitForTimeout(3500);
  const notice = await p.page.$$eval('#input-closed-notice', (nodes) =>
    nodes.map((n) => ({ text: n.textContent, role: n.getAttribute('role'), shown: n.getBoundingClientRect().height > 0 })),
  );
  assert.deepEqual(notice, [
    {
      text: 'Feed closed: the controlling program has gone. This window receives no more commands.',
      role: 'status',
      shown: true,
    },
  ]);
  await p.send(note({ message: 'after' }));
  assert.deepEqual(
    (await stackOf(p)).cards.map((c) => c.text),
    ['after'],
  );
  await p.close();
});

test('a notification shown again under its id updates its card in place; other ids and none add cards', async () => {
  const p = await h.newPage();
  await p.send(note({ message: 'lost the link', type: 'warning', id: 'link' }));
  await p.send(note({ message: 'unrelated' }));
  await p.send(note({ message: 'still lost, other cause', type: 'warning', id: 'link' }));
  await p.send(note({ message: 'back', type: 'success', id: 'link' }));
  await p.send(note({ message: 'another id', id: 'other' }));
  const stack = await stackOf(p);
  assert.deepEqual(
    stack.cards.map((c) => c.text),
    ['back', 'unrelated', 'another id'],
  );
  const classes = await p.page.$eval('#notification-container', (s) => s.children[0].className);
  assert.match(classes, /notification-success/);
  // The updated card keeps the time it was last given (300 ms), not the earlier minute.
  await p.send(note({ message: 'back', type: 'success', id: 'link', duration: 300 }));
  await p.page.waitForFunction(() => document.getElementById('notification-container').childElementCount === 2, null, {
    timeout: 5000,
  });
  await p.close();
});
