// The legend read-out, the floating tooltip and the crosshair mirror in the real window: the pointer is
// moved with xdotool over chart 0 and the screen is read back with ImageMagick.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { rgbOf } from './png.mjs';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const run = promisify(execFile);
const UP_GREEN = [0x00, 0xe6, 0x76]; // the theme's success colour: up values in the legend and tooltip
const MIRROR_MAGENTA = [0xff, 0x00, 0xff]; // chart 1's vertical crosshair line

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'velmora-legend-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

/** Pixels within `tolerance` of a colour inside the box { x0, y0, x1, y1 }. */
function countColour({ width, data }, [r, g, b], box, tolerance = 12) {
  let count = 0;
  for (let y = box.y0; y < box.y1; y++) {
    for (let x = box.x0; x < box.x1; x++) {
      const i = (y * width + x) * 3;
      if (Math.abs(data[i] - r) <= tolerance && Math.abs(data[i + 1] - g) <= tolerance && Math.abs(data[i + 2] - b) <= tolerance)
        count++;
    }
  }
  return count;
}

/** The window's place on the screen. */
async function windowBox() {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Velmora$']);
  for (const id of stdout.trim().split('\n')) {
    const { stdout: shell } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
    const g = Object.fromEntries(
      shell
        .trim()
        .split('\n')
        .map((l) => l.split('=')),
    );
    if (Number(g.WIDTH) >= 800) return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
  }
  throw new Error('the Velmora window was not found');
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until the page has run every command sent so far: the queue answers a screenshot request in order. */
let probes = 0;
async function processed(v) {
  const name = `probe-${++probes}`;
  v.send({ action: 'take_screenshot', filename: name });
  await v.waitForLine((l) => l.includes(`"filename":"${name}"`), 60000);
}

/**
 * Polls the screen until `measure(image)` satisfies `ok`; returns the last measure. With `nudge` the
 * pointer moves one pixel to and fro between polls: a loaded machine may drop a motion event, and the
 * crosshair only follows the pointer when one arrives.
 */
async function screenUntil(v, measure, ok, { tries = 40, wait = 250, nudge = false } = {}) {
  let last;
  for (let i = 0; i < tries; i++) {
    last = measure(await rgbOf(await v.screenshot(join(dir, 'screen.png'))));
    if (ok(last)) return last;
    await sleep(wait);
    if (nudge) await run('xdotool', ['mousemove_relative', '--', i % 2 ? '-1' : '1', '0']);
  }
  return last;
}

test('read-out, tooltip and crosshair mirror in the real window', async () => {
  const v = await startVelmora({ readyTimeout: 60000 });
  try {
    // Rising bars only, so every read-out field carries the class "up".
    const bars = Array.from({ length: 60 }, (_, i) => ({
      time: T0 + i * 60,
      open: 100 + i,
      high: 106 + i,
      low: 98 + i,
      close: 104 + i,
    }));
    const line = bars.map((b) => ({ time: b.time, value: b.close }));
    // Commands are taken once a screenshot request comes back.
    await v.sendUntil({ action: 'take_screenshot', filename: 'probe-0' }, (l) => l.includes('"filename":"probe-0"'), {
      interval: 1000,
      ms: 60000,
    });
    for (const command of [
      { action: 'set_layout', layout: '2x1' },
      {
        action: 'create_candlestick_series',
        chartId: 'chart-0',
        id: 'main',
        name: 'E2E',
        // Two decimals, as given: whole prices would otherwise show without any, and the counts of
        // read-out pixels below assume values of six characters.
        options: {
          upColor: '#3050ff',
          wickUpColor: '#3050ff',
          borderUpColor: '#3050ff',
          priceFormat: { type: 'price', precision: 2, minMove: 0.01 },
        },
      },
      { action: 'set_series_data', chartId: 'chart-0', id: 'main', data: bars },
      { action: 'create_line_series', chartId: 'chart-1', id: 'other', name: 'other', options: { color: '#3050ff' } },
      { action: 'set_series_data', chartId: 'chart-1', id: 'other', data: line },
      {
        action: 'configure_chart',
        chartId: 'chart-1',
        data: { crosshair: { vertLine: { color: '#ff00ff', style: 0, width: 3 } } },
      },
      { action: 'set_sync', chartId: 'chart-0', data: { enabled: true } },
    ]) {
      v.send(command);
    }
    const win = await windowBox();
    // "2x1": chart 0 is the left half of the grid (32 px title bar), chart 1 the right half.
    const gridTop = win.y + 32;
    const half = Math.floor(win.width / 2);
    const chart0 = { x0: win.x, y0: gridTop, x1: win.x + half - 2, y1: win.y + win.height };
    const chart1 = { x0: win.x + half + 2, y0: gridTop, x1: win.x + win.width, y1: win.y + win.height };
    const greenIn0 = (img) => countColour(img, UP_GREEN, chart0);
    const magentaIn1 = (img) => countColour(img, MIRROR_MAGENTA, chart1, 20);

    // The pointer in the middle of chart 0: the legend turns green, chart 1 shows the mirrored line.
    await processed(v);
    await run('xdotool', ['mousemove', String(win.x + Math.floor(half / 2)), String(gridTop + 300)]);
    await run('xdotool', ['mousemove_relative', '--', '3', '0']);
    const legendOnly = await screenUntil(v, greenIn0, (n) => n > 30, { nudge: true });
    assert.ok(legendOnly > 30, `legend read-out pixels: ${legendOnly}`);
    const mirrored = await screenUntil(v, magentaIn1, (n) => n > 200, { nudge: true });
    assert.ok(mirrored > 200, `mirrored crosshair pixels: ${mirrored}`);

    // The tooltip adds its four green values.
    v.send({ action: 'set_tooltip', data: { enabled: true } });
    await processed(v);
    await run('xdotool', ['mousemove_relative', '--', '4', '0']);
    const withTooltip = await screenUntil(v, greenIn0, (n) => n > legendOnly + 60, { nudge: true });
    assert.ok(withTooltip > legendOnly + 60, JSON.stringify({ legendOnly, withTooltip }));

    // Coupling off clears the mirrored line; tooltips off leave the legend alone.
    v.send({ action: 'set_sync', data: { enabled: false } });
    v.send({ action: 'set_tooltip', data: { enabled: false } });
    await processed(v);
    const cleared = await screenUntil(v, magentaIn1, (n) => n < 20);
    assert.ok(cleared < 20, `mirrored crosshair pixels after set_sync off: ${cleared}`);
    const afterOff = await screenUntil(v, greenIn0, (n) => n < withTooltip - 60 && n > 30);
    assert.ok(afterOff < withTooltip - 60 && afterOff > 30, JSON.stringify({ withTooltip, afterOff }));

    assert.deepEqual(v.actions('js_error'), []);
  } finally {
    await v.close();
  }
});
