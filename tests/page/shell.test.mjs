// The page shell: title bar, View menu, panel toggles, window buttons, drag region, stacking.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartBrowser } from './chart-page.mjs';

const ICON_MAXIMIZE = 'M4 4h16v16H4V4zm2 4v10h12V8H6z';
const ICON_RESTORE = 'M4 8h4V4h12v12h-4v4H4V8zm12 0v6h2V6H10v2h6zM6 10v8h8v-8H6z';

const h = chartBrowser();

const holdReady = { frontend_ready: () => new Promise(() => {}) };
const menuOpen = (p) => p.page.$eval('#view-menu-dropdown', (d) => d.classList.contains('visible'));
const isHidden = (p, id) => p.page.$eval('#' + id, (el) => el.classList.contains('hidden'));
const menuItem = (p, label) => p.page.locator('#view-menu-dropdown > .menu-item', { hasText: new RegExp(`^${label}$`) });

// Records every chart's scroll to its latest bar (the "Reset Scale" entry's work) in window.__calls.
async function recordScrolls(p) {
  await p.page.evaluate(() => {
    window.__calls = [];
    for (const [id, chart] of window.__velmora.charts) {
      const timeScale = chart.timeScale();
      const scroll = timeScale.scrollToRealTime.bind(timeScale);
      timeScale.scrollToRealTime = () => {
        window.__calls.push(['scrollToRealTime', id]);
        scroll();
      };
    }
  });
}

const collapsedLegends = (p) =>
  p.page.$$eval('.chart-legend', (legends) => legends.filter((l) => l.classList.contains('collapsed')).length);

test('the View menu opens on "View" and on its arrow, and closes on a click outside it', async () => {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  const steps = [
    ['#view-menu-trigger', true],
    ['#view-menu-trigger .menu-caret', false],
    ['#view-menu-trigger .menu-caret', true],
    ['#view-menu-dropdown .menu-separator', true],
    ['#chart-container', false],
    ['#view-menu-trigger', true],
    ['.app-title', false],
  ];
  for (const [selector, open] of steps) {
    await p.page.click(selector);
    assert.equal(await menuOpen(p), open, `after a click on ${selector}`);
  }
  await p.close();
});

test('the View menu entries toggle the panels and leave the menu open', async () => {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  await recordScrolls(p);
  await p.page.click('#view-menu-trigger');
  const panels = [
    ['Execution', 'trade-panel'],
    ['Positions', 'positions-panel'],
    ['Info Panel', 'info-panel'],
  ];
  for (const [label, id] of panels) {
    for (const hiddenAfter of [false, true]) {
      await menuItem(p, label).click();
      assert.equal(await isHidden(p, id), hiddenAfter, `${label} -> ${id}`);
      assert.equal(await menuOpen(p), true, `the menu stays open after ${label}`);
    }
  }
  assert.equal(await collapsedLegends(p), 0);
  await menuItem(p, 'Legend').click();
  assert.equal(await collapsedLegends(p), 4, 'Legend collapses the four legends');
  await menuItem(p, 'Legend').click();
  assert.equal(await collapsedLegends(p), 0, 'and expands them again');
  assert.deepEqual(await p.page.evaluate(() => window.__calls), []);
  await menuItem(p, 'Reset Scale').click();
  assert.deepEqual(
    await p.page.evaluate(() => window.__calls),
    ['chart-0', 'chart-1', 'chart-2', 'chart-3'].map((id) => ['scrollToRealTime', id]),
  );
  assert.equal(await menuOpen(p), true);
  // An id that names no element does nothing.
  await p.page.evaluate(() => window.__velmora.togglePanel('no-such-panel'));
  await p.page.click('#chart-container');
  assert.equal(await menuOpen(p), false);
  assert.deepEqual(p.pageErrors, []);
  await p.close();
});

test('the Layouts submenu shows on hover with five layouts and their preview icons', async () => {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  await p.page.click('#view-menu-trigger');
  assert.equal(await p.page.isVisible('.submenu'), false);
  await p.page.hover('.has-submenu');
  assert.equal(await p.page.isVisible('.submenu'), true);
  const entries = await p.page.$$eval('.submenu .menu-item', (items) =>
    items.map((item) => ({
      label: item.textContent.trim(),
      preview: item.querySelector('.layout-preview').className,
      blocks: item.querySelectorAll('.layout-preview > *').length,
      previewFirst: item.firstElementChild.classList.contains('layout-preview'),
    })),
  );
  assert.deepEqual(entries, [
    { label: 'Single Chart', preview: 'layout-preview p-single', blocks: 1, previewFirst: true },
    { label: '2x1 Vertical', preview: 'layout-preview p-2x1', blocks: 2, previewFirst: true },
    { label: '1x2 Horizontal', preview: 'layout-preview p-1x2', blocks: 2, previewFirst: true },
    { label: '1 Top + 2 Bottom', preview: 'layout-preview p-1p2', blocks: 3, previewFirst: true },
    { label: '2x2 Grid', preview: 'layout-preview p-2x2', blocks: 4, previewFirst: true },
  ]);
  // The 1 + 2 preview: the first block spans the top row.
  const [top, left, right] = await p.page.$$eval('.p-1p2 > *', (blocks) => blocks.map((b) => b.getBoundingClientRect().toJSON()));
  assert.ok(top.width > left.width && left.top > top.top && left.top === right.top && right.left > left.left);
  for (const [label, layout] of [
    ['2x2 Grid', '2x2'],
    ['1 Top + 2 Bottom', '1p2'],
    ['Single Chart', 'single'],
  ]) {
    // The menu closes after a layout was chosen; it is opened again for the next.
    if (!(await menuOpen(p))) await p.page.click('#view-menu-trigger');
    await p.page.hover('.has-submenu');
    await p.page.locator('.submenu .menu-item', { hasText: label }).click();
    const state = await p.page.evaluate(() => ({
      container: document.getElementById('chart-container').className,
      marked: [...document.querySelectorAll('.submenu .menu-item.active')].map((e) => e.dataset.layout),
      open: document.getElementById('view-menu-dropdown').classList.contains('visible'),
    }));
    assert.deepEqual(state, { container: `layout-${layout}`, marked: [layout], open: false }, label);
  }
  await p.close();
});

test('the window buttons call the window operations; the maximize icon follows the window', async () => {
  const p = await h.newPage();
  await p.page.waitForSelector('#loading', { state: 'detached' });
  const icon = () => p.page.getAttribute('#titlebar-maximize path', 'd');
  assert.equal(await icon(), ICON_MAXIMIZE);

  await p.page.click('#titlebar-minimize');
  await p.page.click('#titlebar-maximize');
  await p.page.waitForFunction((d) => document.querySelector('#titlebar-maximize path').getAttribute('d') === d, ICON_RESTORE);
  // The system restores the window: the icon follows.
  await p.setMaximized(false);
  await p.page.waitForFunction((d) => document.querySelector('#titlebar-maximize path').getAttribute('d') === d, ICON_MAXIMIZE);
  p.failInvoke('window.close', 'close refused');
  await p.page.click('#titlebar-close');
  await p.page.waitForFunction(() => true);
  await p.send();

  const ops = p
    .invokes()
    .filter((i) => i.cmd.startsWith('window.') && i.cmd !== 'window.isMaximized')
    .map((i) => i.cmd);
  assert.deepEqual(ops, ['window.minimize', 'window.toggleMaximize', 'window.close']);
  const logs = p.consoleMessages.map((m) => m.text);
  for (const line of [
    'Setting up window controls...',
    'App window handle retrieved: main',
    'Minimize clicked',
    'Toggle Maximize clicked',
    'Window close requested',
  ]) {
    assert.ok(logs.includes(line), line);
  }
  assert.ok(
    p.consoleMessages.some(
      (m) => m.type === 'error' && m.text.startsWith('Failed to close window:') && m.text.includes('close refused'),
    ),
  );
  await p.close();
});

test('the title bar stays in front of the loading screen and carries the drag region', async () => {
  const p = await h.newPage({ answers: holdReady });
  const layers = await p.page.evaluate(() => {
    const z = (sel) => Number(getComputedStyle(document.querySelector(sel)).zIndex);
    const trigger = document.getElementById('view-menu-trigger').getBoundingClientRect();
    const hit = document.elementFromPoint(trigger.x + trigger.width / 2, trigger.y + trigger.height / 2);
    return {
      titlebar: z('#titlebar'),
      loading: z('#loading'),
      dropdown: z('#view-menu-dropdown'),
      submenu: z('.submenu'),
      hitTrigger: document.getElementById('view-menu-trigger').contains(hit),
      drag: [...document.querySelectorAll('[data-host-drag-region]')].map((el) => el.id || el.className),
    };
  });
  assert.deepEqual(layers, {
    titlebar: 10001,
    loading: 9999,
    dropdown: 10000,
    submenu: 10001,
    hitTrigger: true,
    drag: ['titlebar', 'titlebar-left', 'app-title'],
  });
  // The menu works while the loader still covers the workspace.
  await p.page.click('#view-menu-trigger');
  assert.equal(await menuOpen(p), true);
  await p.close();
});

test('the document shell: title, search box, hidden panels, the page’s own fonts with swap display', async () => {
  const p = await h.newPage({ answers: holdReady });
  const shell = await p.page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    appTitle:
      getComputedStyle(document.querySelector('.app-title')).textTransform +
      ' ' +
      document.querySelector('.app-title').textContent,
    search: ['placeholder', 'autocomplete'].map((a) => document.getElementById('indicator-search-input').getAttribute(a)),
    results: document.getElementById('indicator-search-results').className,
    hidden: ['trade-panel', 'info-panel', 'positions-panel'].map((id) =>
      document.getElementById(id).classList.contains('hidden'),
    ),
    loaderText: document.querySelector('#loading .loading-text').textContent,
    links: [...document.querySelectorAll('link[href]')].map((l) => new URL(l.href).origin),
    faces: [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.display}`).sort(),
    fontMain: getComputedStyle(document.body).fontFamily,
  }));
  assert.equal(shell.title, 'Initializing...');
  assert.equal(shell.lang, 'en');
  assert.equal(shell.appTitle, 'uppercase Velmora');
  assert.deepEqual(shell.search, ['Indicators...', 'off']);
  assert.equal(shell.results, 'indicator-search-results hidden');
  assert.deepEqual(shell.hidden, [true, true, true]);
  assert.equal(shell.loaderText, 'Connecting to Backend...');
  // Nothing is linked from another origin; the faces are the page's own.
  assert.deepEqual(
    shell.links.filter((origin) => origin !== new URL(p.page.url()).origin && origin !== 'null'),
    [],
  );
  assert.deepEqual(shell.faces, [
    'Inter 400 swap',
    'Inter 500 swap',
    'Inter 600 swap',
    'Inter 700 swap',
    'JetBrains Mono 400 swap',
    'JetBrains Mono 600 swap',
  ]);
  assert.match(shell.fontMain, /^Inter, -apple-system/);
  await p.close();
});
