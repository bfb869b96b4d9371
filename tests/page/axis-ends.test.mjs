// The axes as drawn: labels at both ends of the time axis and at the top and bottom of the price axis
// are whole or absent, wherever the view stands, while the labels between them stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { points } from '../shared/bars.mjs';

const ctx = sharedChartPage();

/**
 * Ink of chart-0's time-axis labels: for each end, whether any pixel of its outermost two bitmap
 * columns is drawn below the axis border, and how many columns carry ink in all.
 */
const axisInk = (p) =>
  p.page.evaluate(() => {
    const cell = document.getElementById('chart-cell-0');
    const rows = cell.querySelectorAll('.tv-lightweight-charts table tr');
    // The last row is the time axis: left stub, axis, right stub; the axis's first canvas holds the labels.
    const canvas = rows[rows.length - 1].children[1].querySelector('canvas');
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const top = Math.ceil(3 * window.devicePixelRatio); // below the border line
    const inked = (x) => {
      for (let y = top; y < height; y++) if (pixels[(y * width + x) * 4 + 3] > 0) return true;
      return false;
    };
    let columns = 0;
    for (let x = 0; x < width; x++) if (inked(x)) columns++;
    return { left: inked(0) || inked(1), right: inked(width - 1) || inked(width - 2), columns, width };
  });

test('labels at the ends of the time axis are whole or left out as the view moves', async () => {
  const { p } = ctx;
  const cases = [
    ['daily bars', 86_400, 300],
    ['minute bars', 60, 600],
    ['second bars', 1, 600],
  ];
  for (const [name, step, count] of cases) {
    await p.send(
      { action: 'create_line_series', chartId: 'chart-0', id: 'line', options: {} },
      { action: 'set_series_data', chartId: 'chart-0', id: 'line', data: points(count, (i) => 100 + (i % 7), { step }) },
    );
    // Views that put ticks at every distance from the ends, at two bar spacings.
    for (let i = 0; i < 12; i++) {
      const from = 20 + i * 3.37;
      const span = i % 2 ? 90 : 160;
      await p.page.evaluate(
        ([a, b]) => window.__velmora.charts.get('chart-0').timeScale().setVisibleLogicalRange({ from: a, to: b }),
        [from, from + span],
      );
      await p.settle();
      const ink = await axisInk(p);
      const where = `${name}, bars ${from.toFixed(2)} to ${(from + span).toFixed(2)}`;
      assert.equal(ink.left, false, `${where}: a label is cut at the left end`);
      assert.equal(ink.right, false, `${where}: a label is cut at the right end`);
      // Several whole labels remain: each is a few dozen columns of ink.
      assert.ok(ink.columns > ink.width / 10, `${where}: only ${ink.columns} of ${ink.width} columns carry labels`);
    }
    await p.send({ action: 'remove_series', chartId: 'chart-0', id: 'line' });
  }
  assert.deepEqual(ctx.errors(), []);
});

/** Whether chart-0's price-axis labels have ink in the two outermost bitmap rows at the top and bottom. */
const priceAxisInk = (p) =>
  p.page.evaluate(() => {
    const rows = document.querySelectorAll('#chart-cell-0 .tv-lightweight-charts table tr');
    // The main pane's row: left axis, pane, right axis.
    const canvas = rows[0].children[2].querySelector('canvas');
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const left = Math.ceil(3 * window.devicePixelRatio); // right of the axis's border line
    const inked = (y) => {
      for (let x = left; x < width; x++) if (pixels[(y * width + x) * 4 + 3] > 0) return true;
      return false;
    };
    let labelled = 0;
    for (let y = 0; y < height; y++) if (inked(y)) labelled++;
    return { top: inked(0) || inked(1), bottom: inked(height - 1) || inked(height - 2), labelled, height };
  });

test('labels at the top and bottom of the price axis are whole or left out as the prices move', async () => {
  const { p } = ctx;
  await p.send({
    action: 'create_line_series',
    chartId: 'chart-0',
    id: 'line',
    // Only the scale's own labels: no last-value label or line.
    options: { lastValueVisible: false, priceLineVisible: false },
  });
  // Ranges whose ends fall at every distance from a round price.
  for (let i = 0; i < 10; i++) {
    const low = 140 + i * 0.73;
    const high = low + 60 + i * 3.1;
    await p.send({
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'line',
      data: points(200, (n) => low + ((high - low) * (n % 20)) / 19, { step: 86_400 }),
    });
    const ink = await priceAxisInk(p);
    const where = `prices ${low.toFixed(2)} to ${high.toFixed(2)}`;
    assert.equal(ink.top, false, `${where}: a label is cut at the top`);
    assert.equal(ink.bottom, false, `${where}: a label is cut at the bottom`);
    assert.ok(ink.labelled > ink.height / 10, `${where}: only ${ink.labelled} of ${ink.height} rows carry labels`);
  }
  await p.send({ action: 'remove_series', chartId: 'chart-0', id: 'line' });
  assert.deepEqual(ctx.errors(), []);
});
