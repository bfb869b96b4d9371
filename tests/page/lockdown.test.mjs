// The page keeps to its own origin: its Content Security Policy stops fetches, images, styles and
// frames from elsewhere, and colours that are not colours are never applied (a url() in a style would
// load it).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { sharedChartPage } from './chart-page.mjs';
import { bar, chartWithBars } from './overlay-fixture.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
let hits = [];
let foreign;
before(async () => {
  const server = createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' }).end('x');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  foreign = server;
  p = await h.page();
  await chartWithBars(p);
});
after(async () => {
  foreign?.close();
});

// Another origin: the same loopback address on another port.
const elsewhere = (path) => `http://127.0.0.1:${foreign.address().port}${path}`;

test('nothing is fetched, loaded or framed from another origin', async () => {
  hits = [];
  const outcome = await p.page.evaluate(
    async (urls) => {
      const fetched = await fetch(urls.fetch).then(
        () => 'fetched',
        () => 'refused',
      );
      const own = await fetch('terminal.css').then(
        (r) => r.status,
        () => 'refused',
      );
      const img = document.createElement('img');
      img.src = urls.img;
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = urls.style;
      const frame = document.createElement('iframe');
      frame.src = urls.frame;
      const styled = document.createElement('div');
      styled.style.width = '10px';
      styled.style.height = '10px';
      styled.style.background = `url(${urls.background})`;
      document.body.append(img, link, frame, styled);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      img.remove();
      link.remove();
      frame.remove();
      styled.remove();
      return { fetched, own };
    },
    {
      fetch: elsewhere('/fetch'),
      img: elsewhere('/img'),
      style: elsewhere('/style'),
      frame: elsewhere('/frame'),
      background: elsewhere('/background'),
    },
  );
  assert.deepEqual(outcome, { fetched: 'refused', own: 200 });
  assert.deepEqual(hits, []);
});

test('colours that are not colours are not applied; colours are', async () => {
  hits = [];
  const hostile = [
    `url(${elsewhere('/colour')})`,
    `red;background:url(${elsewhere('/colour')})`,
    `image-set("${elsewhere('/colour')}" 1x)`,
    'expression(alert(1))',
    'not-a-colour',
  ];
  const boxStyle = (id) =>
    p.page.evaluate((id) => {
      const el = document.getElementById(`box-${id}`);
      return { background: el.style.backgroundColor, border: el.style.border, color: el.style.color };
    }, id);
  for (const [i, colour] of hostile.entries()) {
    await p.send(
      {
        action: 'create_box',
        chartId: 'chart-0',
        id: `hostile-${i}`,
        data: { start_time: bar(2), end_time: bar(8), top_price: 110, bottom_price: 95, color: colour, text_color: colour },
      },
      { action: 'create_line_series', chartId: 'chart-0', id: `hostile-line-${i}`, options: { color: colour }, name: `H${i}` },
    );
    const seen = await boxStyle(`hostile-${i}`);
    assert.equal(seen.background, '', colour);
    assert.equal(seen.color, 'rgb(255, 255, 255)', colour); // the default text colour instead
    assert.ok(!seen.border.includes('url'), colour);
  }
  const marks = await p.page.evaluate(() => [...document.querySelectorAll('.legend-color')].map((m) => m.style.background));
  assert.ok(
    marks.every((m) => !m.includes('url') && !m.includes('image')),
    JSON.stringify(marks),
  );

  await p.send({
    action: 'create_box',
    chartId: 'chart-0',
    id: 'fine',
    data: {
      start_time: bar(2),
      end_time: bar(8),
      top_price: 110,
      bottom_price: 95,
      color: 'rgba(0, 0, 255, 0.3)',
      text_color: '#abcdef',
    },
  });
  assert.deepEqual(await boxStyle('fine'), {
    background: 'rgba(0, 0, 255, 0.3)',
    border: '1px solid rgba(0, 0, 255, 0.3)',
    color: 'rgb(171, 205, 239)',
  });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(hits, []);
});
