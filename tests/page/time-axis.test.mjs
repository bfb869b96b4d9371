// The time axis as drawn: its labels at both ends of the axis are whole or absent, wherever the view
// stands, while the labels between them stay.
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
