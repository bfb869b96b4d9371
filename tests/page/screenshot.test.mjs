// take_screenshot: a PNG data URL of the chart library's capture, with the given or a time-stamped name.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { rgbaOf } from './png.mjs';
import { T0 } from '../shared/bars.mjs';

// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
});

const PREFIX = 'data:image/png;base64,';

/** Width and height from the PNG's IHDR chunk. */
function pngSize(dataUrl) {
  assert.ok(dataUrl.startsWith(PREFIX), dataUrl.slice(0, 40));
  const png = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

test('names: given names pass through, otherwise chart_<id>_<ms>.png', async () => {
  const cases = [
    [{ action: 'take_screenshot' }, 'chart-0', /^chart_chart-0_(\d+)\.png$/],
    [{ action: 'take_screenshot', filename: '' }, 'chart-0', /^chart_chart-0_(\d+)\.png$/],
    [{ action: 'take_screenshot', chartId: 'chart-2' }, 'chart-2', /^chart_chart-2_(\d+)\.png$/],
    [{ action: 'take_screenshot', filename: 'report.jpg' }, 'chart-0', /^report\.jpg$/],
    [{ action: 'take_screenshot', chartId: 'chart-1', filename: '../x <y>.png' }, 'chart-1', /^\.\.\/x <y>\.png$/],
  ];
  for (const [command, chartId, name] of cases) {
    const before = Date.now();
    await p.send(command);
    const after = Date.now();
    const sent = p.emitted('screenshot').at(-1);
    assert.equal(sent.data.chartId, chartId);
    const match = name.exec(sent.data.filename);
    assert.ok(match, sent.data.filename);
    if (match[1]) assert.ok(Number(match[1]) >= before - 5 && Number(match[1]) <= after + 5, match[1]);
    assert.deepEqual(Object.keys(sent.data).sort(), ['base64', 'chartId', 'filename']);
    pngSize(sent.data.base64);
  }
});

test('two requests give two messages, each with its own time-stamped name', async () => {
  const before = p.emitted('screenshot').length;
  await p.send({ action: 'take_screenshot', chartId: 'chart-3' }, { action: 'take_screenshot', chartId: 'chart-3' });
  const sent = p.emitted('screenshot').slice(before);
  assert.equal(sent.length, 2);
  for (const message of sent) assert.match(message.data.filename, /^chart_chart-3_\d+\.png$/);
});

test('a chart whose cell the layout hides is captured at a real size', async () => {
  await p.send({ action: 'take_screenshot', chartId: 'chart-2' });
  const shot = p.emitted('screenshot').at(-1);
  assert.equal(shot.data.chartId, 'chart-2');
  const size = pngSize(shot.data.base64);
  assert.ok(size.width > 0 && size.height > 0, JSON.stringify(size));
});

test('the capture shows the candles that were sent', async () => {
  const bars = Array.from({ length: 40 }, (_, i) => {
    const open = 100 + Math.sin(i / 3) * 10;
    return { time: T0 + i * 60, open, high: open + 4, low: open - 4, close: open + (i % 2 ? 3 : -3) };
  });
  await p.send(
    {
      action: 'create_candlestick_series',
      chartId: 'chart-0',
      id: 'shot-main',
      options: { upColor: '#00ff00', downColor: '#ff0000', wickVisible: false, borderVisible: false },
    },
    { action: 'set_series_data', chartId: 'chart-0', id: 'shot-main', data: bars },
    { action: 'take_screenshot', chartId: 'chart-0' },
  );
  const visible = p.emitted('screenshot').at(-1);
  assert.equal(visible.data.chartId, 'chart-0');
  // The capture of chart-0 holds candle colours.
  const { data } = await rgbaOf(p.page, visible.data.base64);
  let green = 0;
  let red = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] < 40 && data[i + 1] > 220 && data[i + 2] < 40) green++;
    if (data[i] > 220 && data[i + 1] < 40 && data[i + 2] < 40) red++;
  }
  const colours = { green, red };
  assert.ok(colours.green > 50 && colours.red > 50, JSON.stringify(colours));
});

test('take_window_screenshot asks the host for a capture of the window under the given or a time-stamped name', async () => {
  const cases = [
    [{ action: 'take_window_screenshot', filename: 'whole.png' }, /^whole\.png$/],
    [{ action: 'take_window_screenshot' }, /^window_\d+\.png$/],
    [{ action: 'take_window_screenshot', filename: 7 }, /^window_\d+\.png$/],
  ];
  for (const [command, name] of cases) {
    const before = p.invokes('window_screenshot').length;
    const shots = p.emitted('screenshot').length;
    await p.send(command);
    await p.settle();
    const asked = p.invokes('window_screenshot').slice(before);
    assert.equal(asked.length, 1, JSON.stringify(command));
    assert.match(asked[0].args.filename, name);
    assert.equal(p.emitted('screenshot').length, shots, 'the host, not the page, sends the image');
  }
});

/** How many pixels of a PNG data URL are not fully opaque, and the colour of its top left pixel. */
async function alphaOf(url) {
  const { data } = await rgbaOf(p.page, url);
  let translucent = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) translucent++;
  return { translucent, corner: [...data.subarray(0, 4)] };
}

test('captures are opaque, on the theme background, also of an empty chart', async () => {
  // chart-0 holds candles; chart-3 holds nothing: the library's own capture is transparent there.
  for (const chartId of ['chart-0', 'chart-3']) {
    await p.send({ action: 'take_screenshot', chartId });
    const got = await alphaOf(p.emitted('screenshot').at(-1).data.base64);
    assert.equal(got.translucent, 0, chartId);
    assert.deepEqual(got.corner, [0x0b, 0x0b, 0x12, 255], chartId);
  }
  // A translucent theme colour still gives an opaque capture (laid on black).
  await p.page.evaluate(() => document.documentElement.style.setProperty('--screenshot-bg', 'rgba(255, 0, 0, 0.5)'));
  await p.send({ action: 'take_screenshot', chartId: 'chart-3' });
  const got = await alphaOf(p.emitted('screenshot').at(-1).data.base64);
  await p.page.evaluate(() => document.documentElement.style.removeProperty('--screenshot-bg'));
  assert.equal(got.translucent, 0);
  assert.ok(got.corner[0] > 120 && got.corner[0] < 135 && got.corner[1] === 0, JSON.stringify(got.corner));
});

test('a capture in the frame of a time-scale change is answered, at the size the chart has', async () => {
  // A page of its own: the library's capture would never return from this frame.
  const own = await h.newPage();
  const candles = Array.from({ length: 50 }, (_, i) => ({ time: T0 + 60 * i, open: 10, high: 12, low: 9, close: 11 }));
  await own.send(
    { action: 'create_candlestick_series', id: 'c', options: {} },
    { action: 'set_series_data', id: 'c', data: candles },
  );
  const size = () =>
    own.page.evaluate(() => {
      const chart = window.__velmora.charts.get('chart-0');
      return [chart.options().width, chart.options().height, chart.timeScale().width(), chart.paneSize().height];
    });
  const before = await size();
  const changes = [
    { action: 'configure_chart', data: { timeScale: { barSpacing: 4 } } },
    { action: 'configure_chart', data: { layout: { textColor: '#123456' }, timeScale: { barSpacing: 9 } } },
  ];
  for (const [i, change] of changes.entries()) {
    const sent = own.emitted('screenshot').length;
    const answered = await Promise.race([
      own.send(change, { action: 'take_screenshot', filename: `frame-${i}` }).then(() => true),
      new Promise((resolve) => setTimeout(() => resolve(false), 20000)),
    ]);
    assert.ok(answered, `the page hung on ${JSON.stringify(change)} and a capture in one frame`);
    assert.equal(own.emitted('screenshot').slice(sent)[0]?.data.filename, `frame-${i}`);
  }
  assert.deepEqual(await size(), before);
  assert.deepEqual(own.pageErrors, []);
});
