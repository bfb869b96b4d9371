// Markers, price lines and the segmented primitives in the real window: each is drawn in a colour of
// its own, and take_screenshot's PNG of the chart shows it until it is removed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { rgbOf } from './png.mjs';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'velmora-overlays-'));
});
after(async () => {
  if (process.env.KEEP_SHOTS) console.log('shots in', dir);
  else await rm(dir, { recursive: true, force: true });
});

/**
 * How many pixels of the PNG's pane area lie, with their eight neighbours, within `tolerance` of
 * each colour. The axes are left out, and so are lone pixels: text and line edges are drawn with
 * coloured sub-pixel fringes.
 */
async function countColours(path, colours, tolerance = 40) {
  const { width, height, data: rgb } = await rgbOf(path);
  return colours.map(([r, g, b]) => {
    const near = (x, y) => {
      const i = (y * width + x) * 3;
      return Math.abs(rgb[i] - r) <= tolerance && Math.abs(rgb[i + 1] - g) <= tolerance && Math.abs(rgb[i + 2] - b) <= tolerance;
    };
    let count = 0;
    for (let y = 1; y < height - AXIS_PX; y++) {
      for (let x = 1; x < width - AXIS_PX; x++) {
        let solid = true;
        for (let dy = -1; dy <= 1 && solid; dy++) for (let dx = -1; dx <= 1 && solid; dx++) solid = near(x + dx, y + dy);
        if (solid) count++;
      }
    }
    return count;
  });
}

/** More than the width of the price axis and the height of the time axis. */
const AXIS_PX = 100;

let shots = 0;
/**
 * A PNG of chart-0 as take_screenshot returns it. Marker changes reach the chart in the animation
 * frame after their command, so a first screenshot only lets that frame pass.
 */
async function screenshot(v) {
  await shoot(v);
  return shoot(v);
}

async function shoot(v) {
  const filename = `overlays-${++shots}.png`;
  v.send({ action: 'take_screenshot', filename });
  const line = await v.waitForLine((l) => l.includes(`"filename":"${filename}"`), 60000);
  const { data } = JSON.parse(line);
  const path = join(dir, filename);
  await writeFile(path, Buffer.from(data.base64.slice(data.base64.indexOf(',') + 1), 'base64'));
  return path;
}

const bars = Array.from({ length: 80 }, (_, i) => ({ time: T0 + i * 60, value: 100 + Math.sin(i / 6) * 5 }));

const FEATURES = [
  ['marker', [255, 255, 0]],
  ['price line', [0, 255, 255]],
  ['segmented line, first colour', [255, 128, 0]],
  ['segmented line, second colour', [128, 0, 255]],
  ['segmented band', [0, 200, 0]],
];

test('markers, a price line, a segmented line and a segmented band show in the real window', async () => {
  const v = await startVelmora({ readyTimeout: 60000 });
  try {
    await v.sendUntil({ action: 'take_screenshot', filename: 'probe' }, (l) => l.includes('"filename":"probe"'), {
      interval: 1000,
      ms: 60000,
    });
    const series = (id) => [
      { action: 'create_line_series', id, options: { color: '#808080', lineWidth: 1 }, name: id },
      { action: 'set_series_data', id, data: bars },
    ];
    for (const command of [
      ...series('price'),
      ...series('seg_line'),
      ...series('seg_band'),
      {
        action: 'add_markers_bulk',
        id: 'price',
        data: bars
          .filter((_, i) => i % 8 === 4)
          .map((b, i) => ({ time: b.time, position: 'aboveBar', shape: 'square', color: '#ffff00', size: 2, id: i })),
      },
      {
        action: 'create_price_line',
        id: 'price',
        line_id: 'entry',
        options: { price: 101, color: '#00ffff', lineWidth: 4, lineStyle: 0, title: 'Entry' },
      },
      {
        action: 'create_segmented_line',
        id: 'seg_line',
        options: { width: 4 },
        data: bars.map((b, i) => ({ ...b, value: b.value - 2, color: Math.floor(i / 10) % 2 ? '#8000ff' : '#ff8000' })),
      },
      {
        action: 'create_segmented_band',
        id: 'seg_band',
        data: bars.slice(40).map((b) => ({ time: b.time, top: b.value + 1, bottom: b.value - 1, color: 'rgba(0, 200, 0, 1)' })),
      },
    ]) {
      v.send(command);
    }
    const shown = await countColours(
      await screenshot(v),
      FEATURES.map(([, rgb]) => rgb),
    );
    FEATURES.forEach(([what], k) => assert.ok(shown[k] > 40, `${what}: ${shown[k]} pixels`));

    v.send({ action: 'remove_all_markers' });
    v.send({ action: 'remove_price_line', line_id: 'entry' });
    const after = await countColours(
      await screenshot(v),
      FEATURES.map(([, rgb]) => rgb),
    );
    assert.deepEqual(after.slice(0, 2), [0, 0], `marker and price line gone: ${shown} -> ${after}`);
    assert.ok(
      after.slice(2).every((n) => n > 40),
      `primitives stay: ${after}`,
    );
  } finally {
    await v.close();
  }
});
