// Indicator band heights (core/panes.ts) in node: the pixels each pane aims at for its share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { paneAims, paneShares } = await load('core/panes.ts');

test('a band gets its share of the chart, yet a readable height where the chart is small', () => {
  const cases = [
    // [bands, total pixels, aimed heights top to bottom]
    [1, 740, [592, 148]], // a tall chart: the shares alone
    [1, 370, [270, 100]], // a chart of a 2x2 grid: a fifth (74 px) is too low to read
    [2, 370, [185, 92.5, 92.5]], // the bands together keep to half the chart
    [3, 370, [185, 61.67, 61.67, 61.67]],
    [1, 150, [75, 75]],
    [0, 370, [370]],
  ];
  for (const [bands, total, aims] of cases) {
    const got = paneAims(paneShares(bands), total).map((h) => Math.round(h * 100) / 100);
    assert.deepEqual(got, aims, `${bands} bands in ${total} px`);
  }
  // Too small for the library's least pane height.
  assert.equal(paneAims(paneShares(2), 80), null);
});
