// The panels through the real window: a BUY click made with xdotool leaves as a "trade" line, and
// take_screenshot brings back a PNG of the chart with the candles that were sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { rgbOf } from './png.mjs';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const run = promisify(execFile);
const BUY_GREEN = [0x2e, 0xbd, 0x85];

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'velmora-panels-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

/** Count and bounding box of the pixels within `tolerance` of a colour. */
function findColour({ width, data }, [r, g, b], tolerance = 0) {
  let count = 0;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -1;
  let y1 = -1;
  for (let i = 0; i + 2 < data.length; i += 3) {
    if (Math.abs(data[i] - r) <= tolerance && Math.abs(data[i + 1] - g) <= tolerance && Math.abs(data[i + 2] - b) <= tolerance) {
      const p = i / 3;
      const x = p % width;
      const y = Math.floor(p / width);
      count++;
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
  }
  return { count, x0, y0, x1, y1 };
}

/** Starts the binary and waits until its page takes commands (a screenshot request comes back). */
async function startListening() {
  const v = await startVelmora({ readyTimeout: 60000 });
  await v.sendUntil({ action: 'take_screenshot', filename: 'probe' }, (l) => l.includes('"filename":"probe"'), {
    interval: 1000,
    ms: 60000,
  });
  return v;
}

test('a BUY click in the real window sends the "trade" line', async () => {
  const v = await startListening();
  try {
    v.send({ action: 'set_trading_visibility', data: { visible: true } });
    // Wait until the execution panel is on the screen, then find its BUY button by colour.
    let button;
    for (let attempt = 0; attempt < 60 && !button; attempt++) {
      const shot = await v.screenshot(join(dir, 'screen.png'));
      const found = findColour(await rgbOf(shot), BUY_GREEN);
      if (found.count > 200) button = found;
      else await new Promise((r) => setTimeout(r, 500));
    }
    assert.ok(button, 'the BUY button never appeared on the screen');
    const x = Math.round((button.x0 + button.x1) / 2);
    const y = Math.round((button.y0 + button.y1) / 2);
    await run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
    const line = await v.waitForLine((l) => l.startsWith('{"action":"trade"'), 30000);
    assert.equal(line, '{"action":"trade","data":{"qty":1,"side":"buy","sl":null,"tp":null}}');
  } finally {
    await v.close();
  }
});

test('take_screenshot brings back a PNG that shows the candles that were sent', async () => {
  const v = await startListening();
  try {
    const bars = Array.from({ length: 60 }, (_, i) => {
      const open = 100 + Math.sin(i / 4) * 10;
      return { time: T0 + i * 60, open, high: open + 4, low: open - 4, close: open + (i % 2 ? 3 : -3) };
    });
    v.send({
      action: 'create_candlestick_series',
      id: 'e2e-main',
      options: { upColor: '#00ff00', downColor: '#ff0000', wickVisible: false, borderVisible: false },
    });
    v.send({ action: 'set_series_data', id: 'e2e-main', data: bars });
    v.send({ action: 'take_screenshot', filename: 'candles.png' });
    const line = await v.waitForLine((l) => l.includes('"filename":"candles.png"'), 60000);
    const { action, data } = JSON.parse(line);
    assert.equal(action, 'screenshot');
    assert.equal(data.chartId, 'chart-0');
    assert.ok(data.base64.startsWith('data:image/png;base64,'));
    const png = Buffer.from(data.base64.slice(data.base64.indexOf(',') + 1), 'base64');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const path = join(dir, 'candles.png');
    await writeFile(path, png);
    const image = await rgbOf(path);
    const green = findColour(image, [0, 255, 0], 30);
    const red = findColour(image, [255, 0, 0], 30);
    assert.ok(green.count > 100 && red.count > 100, JSON.stringify({ green: green.count, red: red.count }));
  } finally {
    await v.close();
  }
});
