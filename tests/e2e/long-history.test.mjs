// Long candle histories through the real wire: one `set_series_data` of a million candles in the
// columnar form is drawn and answers a screenshot, and the picture of a fitted history shows its first
// and its last bar. The first bar's high and the last bar's low stand far out from the rest, so the
// price scale reaches them only when both are among what the chart library was handed, and their wicks
// are the only candle pixels in the top and the bottom band of the plot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { rgbOf } from './png.mjs';
import { startVelmora } from './velmora.mjs';
import { barTime } from '../shared/bars.mjs';

let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'velmora-long-history-'));
});
after(async () => {
  if (process.env.KEEP_SHOTS) console.log('shots in', dir);
  else await rm(dir, { recursive: true, force: true });
});

/** Every part of every candle in this one colour; no price line or last-value label in it. */
const CANDLE = [255, 255, 0];
const CANDLE_HEX = '#ffff00';
const seriesOptions = {
  upColor: CANDLE_HEX,
  downColor: CANDLE_HEX,
  borderUpColor: CANDLE_HEX,
  borderDownColor: CANDLE_HEX,
  wickUpColor: CANDLE_HEX,
  wickDownColor: CANDLE_HEX,
  priceLineVisible: false,
  lastValueVisible: false,
};

const HIGH_OUTLIER = 1000;
const LOW_OUTLIER = 10;

/**
 * n candles in the columnar form: a walk between about 495 and 505, except the first bar's high
 * (HIGH_OUTLIER) and the last bar's low (LOW_OUTLIER).
 */
function columns(n) {
  const time = new Array(n);
  const open = new Array(n);
  const high = new Array(n);
  const low = new Array(n);
  const close = new Array(n);
  for (let i = 0; i < n; i++) {
    const o = 500 + Math.sin(i * 0.01) * 4;
    const c = 500 + Math.sin((i + 1) * 0.01) * 4;
    time[i] = barTime(i);
    open[i] = o;
    close[i] = c;
    high[i] = Math.max(o, c) + 0.5;
    low[i] = Math.min(o, c) - 0.5;
  }
  high[0] = HIGH_OUTLIER;
  low[n - 1] = LOW_OUTLIER;
  return { time, open, high, low, close };
}

let shots = 0;
/** A PNG of chart-0 as take_screenshot returns it, saved to a file. */
async function shoot(v, ms) {
  const filename = `long-history-${++shots}.png`;
  v.send({ action: 'take_screenshot', chartId: 'chart-0', filename });
  const line = await v.waitForLine((l) => l.startsWith('{"action":"screenshot"') && l.includes(`"filename":"${filename}"`), ms);
  const { data } = JSON.parse(line);
  const path = join(dir, filename);
  await writeFile(path, Buffer.from(data.base64.slice(data.base64.indexOf(',') + 1), 'base64'));
  return path;
}

/** More than the height of the time axis. The axes' text is not in the candles' colour. */
const TIME_AXIS_PX = 40;
/** A wick reaching into a band is at least this many pixels tall there; text is shorter. */
const RUN_PX = 12;

/**
 * Where the candles are in the picture: the columns with a vertical run of candle colour at least
 * RUN_PX tall inside the top and the bottom fifth of the plot, and the leftmost and rightmost columns
 * holding candle colour anywhere in the plot.
 */
async function candleColumns(path) {
  const { width, height, data } = await rgbOf(path);
  const pictureWidth = width;
  const plotHeight = height - TIME_AXIS_PX;
  const isCandle = (x, y) => {
    const i = (y * width + x) * 3;
    return CANDLE.every((c, k) => Math.abs(data[i + k] - c) <= 40);
  };
  const longestRun = (x, y0, y1) => {
    let best = 0;
    for (let y = y0, run = 0; y < y1; y++) {
      run = isCandle(x, y) ? run + 1 : 0;
      best = Math.max(best, run);
    }
    return best;
  };
  const band = Math.floor(plotHeight / 5);
  const top = [];
  const bottom = [];
  let left = Infinity;
  let right = -Infinity;
  for (let x = 0; x < pictureWidth; x++) {
    if (longestRun(x, 0, band) >= RUN_PX) top.push(x);
    if (longestRun(x, plotHeight - band, plotHeight) >= RUN_PX) bottom.push(x);
    if (longestRun(x, 0, plotHeight) >= 2) {
      left = Math.min(left, x);
      right = Math.max(right, x);
    }
  }
  return { pictureWidth, top, bottom, left, right };
}

/** The first bar's wick is the leftmost candle, the last bar's the rightmost, and candles span the picture. */
function assertEndsShown({ pictureWidth, top, bottom, left, right }, what) {
  const where = `${what}: top-band wick columns ${top.join(',')}; bottom-band ${bottom.join(',')}; candles ${left}..${right} of ${pictureWidth}`;
  assert.ok(top.length > 0, `the first bar's high is not drawn (${where})`);
  assert.ok(bottom.length > 0, `the last bar's low is not drawn (${where})`);
  // A bin or a bar is a few pixels wide at most: each outlier is within a few columns of its end.
  assert.ok(Math.max(...top) <= left + 6, `the first bar is not the leftmost candle (${where})`);
  assert.ok(Math.min(...bottom) >= right - 6, `the last bar is not the rightmost candle (${where})`);
  assert.ok(right - left >= pictureWidth * 0.8, `the fitted history does not span the plot (${where})`);
}

/** One set_series_data line, encoded before it is written (as a controller sending bulk data would). */
function dataLine(data) {
  return Buffer.from(JSON.stringify({ action: 'set_series_data', chartId: 'chart-0', id: 'c', data }) + '\n');
}

async function withCandles(body) {
  const v = await startVelmora({ readyTimeout: 120000 });
  try {
    // The page may still be loading after the readiness wait: a screenshot reply says it listens.
    await v.sendUntil({ action: 'take_screenshot', chartId: 'chart-0' }, /^\{"action":"screenshot"/, {
      interval: 2000,
      ms: 120000,
    });
    v.send({ action: 'create_candlestick_series', chartId: 'chart-0', id: 'c', options: seriesOptions });
    await body(v);
    const refused = v.lines.filter((l) => {
      if (!l.startsWith('{"')) return false;
      const record = JSON.parse(l);
      return record.target === 'page' && (record.level === 'ERROR' || record.level === 'WARN');
    });
    assert.deepEqual(refused, [], 'the page refused or failed a command');
  } finally {
    await v.close();
  }
}

test(
  'a million candles in one columnar set_series_data are drawn, first to last, and answer a screenshot',
  { timeout: 900000 },
  async () => {
    await withCandles(async (v) => {
      v.write(dataLine(columns(1_000_000)));
      // The first screenshot after the load lets the frame that draws it pass; the second shows it.
      await shoot(v, 600000);
      assertEndsShown(await candleColumns(await shoot(v, 120000)), '1,000,000 candles');
    });
  },
);

test('a fitted 200,000-bar history in rows shows its first and last bars', { timeout: 600000 }, async () => {
  await withCandles(async (v) => {
    const { time, open, high, low, close } = columns(200_000);
    const rows = time.map((t, i) => ({ time: t, open: open[i], high: high[i], low: low[i], close: close[i] }));
    v.write(dataLine(rows));
    v.send({ action: 'fit_content', chartId: 'chart-0' });
    await shoot(v, 600000);
    assertEndsShown(await candleColumns(await shoot(v, 120000)), '200,000 candles');
  });
});
