// Boxes, position tools and line tools in the real window follow the chart when the user drags and
// zooms it. The three tools are found on screen by their colours: a magenta box, the green
// take-profit zone of a position and a yellow trend line, all from bar 10 to bar 30.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startVelmora } from './velmora.mjs';
import { MINUTE_T0 } from '../shared/bars.mjs';

const run = promisify(execFile);
const T0 = MINUTE_T0;
const bar = (n) => T0 + n * 60;

const bars = Array.from({ length: 60 }, (_, n) => {
  const mid = 105 + 6 * Math.sin(n / 5);
  return { time: bar(n), open: mid - 1, high: mid + 2, low: mid - 2, close: mid + 1 };
});

// Locked, so a drag from them moves the chart (unlocked ones the person would move instead).
const COMMANDS = [
  { action: 'create_candlestick_series', chartId: 'chart-0', id: 'main', options: {} },
  { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars },
  {
    action: 'create_box',
    chartId: 'chart-0',
    id: 'box',
    data: { start_time: bar(10), end_time: bar(30), top_price: 114, bottom_price: 112, color: '#ff00ff', locked: true },
  },
  {
    action: 'create_position',
    chartId: 'chart-0',
    id: 'pos',
    data: { start_time: bar(10), end_time: bar(30), entry_price: 104, tp_price: 108, sl_price: 102, type: 'long', locked: true },
  },
  {
    action: 'create_line_tool',
    chartId: 'chart-0',
    id: 'line',
    data: {
      type: 'trendline',
      start_time: bar(10),
      start_price: 97,
      end_time: bar(30),
      end_price: 97,
      color: '#ffff00',
      width: 3,
      locked: true,
    },
  },
];

// Pixel tests for the three colours.
const IS = {
  box: (r, g, b) => r > 170 && b > 170 && g < 90,
  // The take-profit zone's border, rgba(76, 175, 80, 0.8): green well above red and blue (the
  // chart's teal candles have blue close to green).
  profit: (r, g, b) => g > 120 && g > r + 60 && g > b + 60,
  line: (r, g, b) => r > 200 && g > 200 && b < 90,
};

let screenSize = null;

/** The X screen as raw RGB. */
async function screen() {
  if (!screenSize) {
    const info = (await run('xwininfo', ['-root'])).stdout.toString();
    screenSize = ['Width', 'Height'].map((k) => Number(new RegExp(`${k}: (\\d+)`).exec(info)[1]));
  }
  const { stdout } = await run('import', ['-window', 'root', '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  return { width: screenSize[0], height: screenSize[1], rgb: stdout };
}

/**
 * Left and right edge of each tool: the extent of the horizontal runs of its colour at least 40 px
 * long (the box's fill, the take-profit zone's top border, the line), so that text in those colours
 * (the statistics box's green labels) does not count.
 */
function extents(img) {
  const names = Object.keys(IS);
  const tests = Object.values(IS);
  const left = names.map(() => Infinity);
  const right = names.map(() => -Infinity);
  for (let y = 40; y < img.height; y += 1) {
    const runStart = names.map(() => -1);
    for (let x = 0; x <= img.width; x += 1) {
      const i = 3 * (y * img.width + x);
      for (let k = 0; k < tests.length; k += 1) {
        const hit = x < img.width && tests[k](img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]);
        if (hit && runStart[k] < 0) runStart[k] = x;
        if (!hit && runStart[k] >= 0) {
          if (x - runStart[k] >= 40) {
            left[k] = Math.min(left[k], runStart[k]);
            right[k] = Math.max(right[k], x - 1);
          }
          runStart[k] = -1;
        }
      }
    }
  }
  return Object.fromEntries(names.map((name, k) => [name, left[k] <= right[k] ? { left: left[k], right: right[k] } : null]));
}

/**
 * Screenshots until two in a row agree and every tool is seen (the page works in frames). `resend`
 * runs before each screenshot while no tool has shown yet.
 */
async function settled(name, ms = 60000, resend = () => {}) {
  const deadline = Date.now() + ms;
  let last = null;
  for (let n = 0; ; n += 1) {
    if (!last || Object.values(last).every((e) => e === null)) resend(n);
    const now = extents(await screen());
    const complete = Object.values(now).every((e) => e !== null);
    if (complete && last && JSON.stringify(now) === JSON.stringify(last)) return now;
    if (Date.now() > deadline) throw new Error(`${name}: the tools did not settle: ${JSON.stringify(now)}`);
    last = now;
    await new Promise((r) => setTimeout(r, 300));
  }
}

const xdotool = (...args) => run('xdotool', args.map(String));

/** The three tools start and end together (the box and zone borders are drawn inside their rect). */
function assertAligned(e, label) {
  for (const name of ['profit', 'line']) {
    assert.ok(
      Math.abs(e[name].left - e.box.left) <= 3,
      `${label}: ${name} starts with the box (${e[name].left} vs ${e.box.left})`,
    );
    assert.ok(
      Math.abs(e[name].right - e.box.right) <= 3,
      `${label}: ${name} ends with the box (${e[name].right} vs ${e.box.right})`,
    );
  }
}

test('boxes, position tools and line tools follow dragging and zooming in the real window', async () => {
  const v = await startVelmora();
  try {
    // On a loaded machine "__READY__" may come before the page listens, and lines sent then are
    // lost; the commands are sent again (every one of them may be repeated) until the tools show.
    const start = await settled('start', 150000, (n) => {
      if (n % 10 === 0) for (const command of COMMANDS) v.send(command);
    });
    assertAligned(start, 'at rest');

    // Drag the chart 200 px to the right, from the middle of the box.
    const y = 400;
    const x = Math.round((start.box.left + start.box.right) / 2);
    await xdotool('mousemove', x, y, 'mousedown', 1);
    for (let i = 1; i <= 10; i += 1) {
      await xdotool('mousemove', x + 20 * i, y);
      await new Promise((r) => setTimeout(r, 50));
    }
    await xdotool('mouseup', 1);
    const dragged = await settled('dragged');
    // The chart library may take up much of a short drag under load; every tool moves by what it scrolled.
    const moved = dragged.box.left - start.box.left;
    assert.ok(moved > 5 && moved <= 203, `the box moved ${moved} px with a 200 px drag`);
    for (const name of ['profit', 'line']) {
      const shift = dragged[name].left - start[name].left;
      assert.ok(Math.abs(shift - moved) <= 2, `${name} moved ${shift} px, the box ${moved} px`);
    }
    assertAligned(dragged, 'after dragging');

    // Zoom in with the wheel over the chart.
    await xdotool('mousemove', x + 200, y);
    for (let i = 0; i < 3; i += 1) await xdotool('click', 4);
    const zoomed = await settled('zoomed');
    const width = (e) => e.box.right - e.box.left;
    assert.ok(width(zoomed) > width(dragged) + 10, `the box widened with the zoom (${width(dragged)} -> ${width(zoomed)})`);
    assertAligned(zoomed, 'after zooming');
  } finally {
    await v.close();
  }
});
