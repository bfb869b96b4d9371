// Line tools: trend lines, rays and Fibonacci retracements drawn in SVG from the chart's coordinates.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { bar, chartWithBars, coords, near, warningsWith } from './overlay-fixture.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
  await chartWithBars(p);
});

const create = (id, data) => ({ action: 'create_line_tool', chartId: 'chart-0', id, data });
const anchors = { start_time: bar(10), start_price: 100, end_time: bar(30), end_price: 110 };

/** The group's children with their attributes, inline filter and text. */
function drawn(id) {
  return p.page.evaluate((id) => {
    const g = document.getElementById(`line-${id}`);
    if (!g) return null;
    return {
      display: g.style.display,
      children: [...g.children].map((el) => {
        const attrs = {};
        for (const a of el.attributes) attrs[a.name] = a.value;
        return { tag: el.tagName, attrs, filter: el.style.filter, text: el.textContent };
      }),
    };
  }, id);
}

function rotation(transform) {
  const m = /^rotate\(([-\d.e]+), ([-\d.e]+), ([-\d.e]+)\)$/.exec(transform);
  return m ? m.slice(1).map(Number) : null;
}

test('a trend line joins its anchors and labels their middle; a right-to-left label is turned', async () => {
  const { x, y } = await coords(p, { times: [bar(10), bar(30)], prices: [100, 110] });
  await p.send(
    create('trend', { ...anchors, type: 'trendline', text: 'up <i>trend</i>', color: 'rgb(255, 0, 0)' }),
    create('backward', {
      type: 'trendline',
      start_time: bar(30),
      start_price: 110,
      end_time: bar(10),
      end_price: 100,
      text: 'back',
    }),
  );
  for (const [id, x1, y1, x2, y2] of [
    ['trend', x[0], y[0], x[1], y[1]],
    ['backward', x[1], y[1], x[0], y[0]],
  ]) {
    const { children } = await drawn(id);
    assert.deepEqual(
      children.map((c) => c.tag),
      ['line', 'text'],
      id,
    );
    const [line, label] = children;
    for (const [name, value] of [
      ['x1', x1],
      ['y1', y1],
      ['x2', x2],
      ['y2', y2],
    ])
      near(assert, Number(line.attrs[name]), value, `${id} ${name}`, 0.01);
    assert.match(line.filter, /drop-shadow/, `${id} glows`);
    const [angle, cx, cy] = rotation(label.attrs.transform);
    near(assert, cx, (x1 + x2) / 2, `${id} label centre x`, 0.01);
    near(assert, cy, (y1 + y2) / 2, `${id} label centre y`, 0.01);
    near(assert, Number(label.attrs.y), (y1 + y2) / 2 - 6, `${id} label 6 px off the line`, 0.01);
    // Both read left to right: the same angle, whichever anchor comes first.
    near(
      assert,
      ((angle % 360) + 360) % 360,
      ((Math.atan2(y[1] - y[0], x[1] - x[0]) * 180) / Math.PI + 360) % 360,
      `${id} angle`,
      0.01,
    );
  }
  const trend = await drawn('trend');
  assert.equal(trend.children[1].text, 'up <i>trend</i>');
  assert.equal(trend.children[0].attrs.stroke, 'rgb(255, 0, 0)');
  const backward = await drawn('backward');
  assert.ok(Math.abs(rotation(backward.children[1].attrs.transform)[0]) > 90, 'the backward label was turned by 180 degrees');
  await p.send({ action: 'remove_all_line_tools' });
});

test('a ray runs 10000 times its anchor span with its label between the anchors; a zero span draws nothing', async () => {
  const { x, y } = await coords(p, { times: [bar(10), bar(30)], prices: [100, 110] });
  await p.send(
    create('ray', { ...anchors, type: 'ray', text: 'ray' }),
    create('dot', { type: 'ray', start_time: bar(10), start_price: 100, end_time: bar(10), end_price: 100, text: 'none' }),
  );
  const [line, label] = (await drawn('ray')).children;
  near(assert, Number(line.attrs.x2), x[0] + 10000 * (x[1] - x[0]), 'ray x2', 0.5);
  near(assert, Number(line.attrs.y2), y[0] + 10000 * (y[1] - y[0]), 'ray y2', 0.5);
  near(assert, Number(label.attrs.x), (x[0] + x[1]) / 2, 'label at the anchors middle', 0.01);
  assert.deepEqual((await drawn('dot')).children, []);
  await p.send({ action: 'remove_all_line_tools' });
});

test('style 1 dashes, 2 dots, "1" is solid; width 0 draws at 2', async () => {
  const cases = [
    { style: 1, width: 3, dash: '5,5', strokeWidth: '3' },
    { style: 2, width: 0, dash: '2,2', strokeWidth: '2' },
    { style: '1', dash: undefined, strokeWidth: '2' },
    { style: 0, width: 1, dash: undefined, strokeWidth: '1' },
  ];
  await p.send(...cases.map((c, i) => create(`style-${i}`, { ...anchors, type: 'trendline', style: c.style, width: c.width })));
  for (const [i, c] of cases.entries()) {
    const [line] = (await drawn(`style-${i}`)).children;
    assert.equal(line.attrs['stroke-dasharray'], c.dash, `style ${JSON.stringify(c.style)}`);
    assert.equal(line.attrs['stroke-width'], c.strokeWidth, `width ${c.width}`);
  }
  await p.send({ action: 'remove_all_line_tools' });
});

const LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const ZONES = [
  'rgba(244,67,54,0.15)',
  'rgba(255,152,0,0.15)',
  'rgba(255,235,59,0.15)',
  'rgba(205,220,57,0.15)',
  'rgba(76,175,80,0.15)',
  'rgba(0,150,136,0.15)',
];

test('a fib draws six zones, then each level line and its price label', async () => {
  const cases = [
    { id: 'fib-up', data: { ...anchors, type: 'fib', color: '#ff00ff', style: 1 } },
    {
      id: 'fib-down',
      data: { type: 'fib', start_time: bar(10), start_price: 110, end_time: bar(30), end_price: 100, extended: true },
    },
    { id: 'fib-back', data: { type: 'fib', start_time: bar(30), start_price: 100, end_time: bar(10), end_price: 110 } },
  ];
  await p.send(...cases.map((c) => create(c.id, c.data)));
  const width = await p.page.evaluate(
    () => document.querySelector('#chart-cell-0 .line-tool-layer').getBoundingClientRect().width,
  );
  for (const { id, data } of cases) {
    const { x, y } = await coords(p, { times: [data.start_time, data.end_time], prices: [data.start_price, data.end_price] });
    const left = Math.min(x[0], x[1]);
    const right = data.extended ? width : Math.max(x[0], x[1]);
    const levelY = LEVELS.map((l) => y[0] + (y[1] - y[0]) * l);
    const { children } = await drawn(id);
    assert.deepEqual(
      children.map((c) => c.tag),
      [...Array(6).fill('rect'), ...Array(7).fill(['line', 'text']).flat()],
      id,
    );
    children.slice(0, 6).forEach((rect, i) => {
      assert.equal(rect.attrs.fill, ZONES[i], `${id} zone ${i}`);
      near(assert, Number(rect.attrs.x), left, `${id} zone x`, 0.01);
      near(assert, Number(rect.attrs.width), right - left, `${id} zone width`, 0.01);
      near(assert, Number(rect.attrs.y), Math.min(levelY[i], levelY[i + 1]), `${id} zone ${i} y`, 0.01);
    });
    LEVELS.forEach((level, i) => {
      const line = children[6 + 2 * i];
      const label = children[7 + 2 * i];
      const colour = level === 0 || level === 1 ? (data.color ?? '#2196F3') : 'rgba(255,255,255,0.4)';
      assert.equal(line.attrs.stroke, colour, `${id} level ${level} colour`);
      assert.equal(line.attrs['stroke-width'], '1');
      assert.equal(line.attrs['stroke-dasharray'], data.style === 1 ? '5,5' : undefined);
      assert.equal(line.filter, '', 'level lines never glow');
      near(assert, Number(line.attrs.y1), levelY[i], `${id} level ${level} y`, 0.01);
      near(assert, Number(line.attrs.x2), right, `${id} level ${level} right`, 0.01);
      const price = data.start_price + (data.end_price - data.start_price) * level;
      assert.equal(label.text, `${level} (${price.toFixed(2)})`);
      assert.equal(label.attrs.fill, colour);
    });
  }
  // From high to low, level 0 prints at the high price.
  assert.equal((await drawn('fib-down')).children[7].text, '0 (110.00)');
  await p.send({ action: 'remove_all_line_tools' });
});

test('an unknown type draws nothing but stays registered; an update to a known type draws it', async () => {
  await p.send(create('later', { ...anchors, type: 'arrow' }));
  assert.deepEqual((await drawn('later')).children, []);
  await p.send({ action: 'update_line_tool', id: 'later', data: { type: 'trendline' } });
  assert.deepEqual(
    (await drawn('later')).children.map((c) => c.tag),
    ['line'],
  );
  await p.send({ action: 'update_line_tool', id: 'later', data: { visible: false } });
  assert.equal((await drawn('later')).display, 'none');
  await p.send({ action: 'remove_all_line_tools' });
});

test('a repeated id replaces the earlier tool; tools without anchors or data are refused', async () => {
  await p.send(create('same', { ...anchors, type: 'trendline' }), create('same', { ...anchors, type: 'fib' }));
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('[id="line-same"]').length), 1);
  assert.equal((await drawn('same')).children.length, 20);
  const cases = [
    { id: 'no-data', data: undefined, warning: 'no "data"' },
    { id: 'no-end', data: { ...anchors, end_time: undefined, type: 'ray' }, warning: '"end_time"' },
    { id: 'text-price', data: { ...anchors, start_price: '100', type: 'ray' }, warning: '"start_price"' },
  ];
  await p.send(...cases.map((c) => create(c.id, c.data)));
  for (const c of cases) {
    assert.equal(await drawn(c.id), null, c.id);
    assert.equal(warningsWith(p, `create_line_tool "${c.id}"`).filter((m) => m.text.includes(c.warning)).length, 1, c.id);
  }
  await p.send({ action: 'remove_all_line_tools' });
  assert.equal(await p.page.evaluate(() => window.__velmora.LineToolManager._tools.size), 0);
});
