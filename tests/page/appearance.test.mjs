// Chart appearance and time labels: the three time formats in the page's time zone, set_timezone,
// configure_chart, configure_price_scale, set_crosshair_mode and set_watermark (each kind of tick label:
// tests/unit/time-labels.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0 as T } from '../shared/bars.mjs';

const ctx = sharedChartPage();

/** The labels every chart's installed formatters and the tooltip's formatter give for a time. */
const labels = (p, time) =>
  p.page.evaluate(
    (t) =>
      [...window.__velmora.charts.values()].map((chart) => {
        const o = chart.options();
        return {
          crosshair: o.localization.timeFormatter(t),
          tick: o.timeScale.tickMarkFormatter(t, 2, 'en-GB'),
          tooltip: window.__velmora.timeLabels.tooltip(t),
        };
      }),
    time,
  );

const errorsOf = () => ctx.errors();
const warningsOf = () => ctx.warnings();

test('time labels in Asia/Kolkata at start, then in the zone set_timezone chooses, on all charts', async () => {
  const { p } = ctx;
  const cases = [
    [null, T, { crosshair: '15 Nov 23 03:43', tick: '15 Nov', tooltip: '15 Nov, 03:43' }],
    [{ timezone: 'UTC' }, T, { crosshair: '14 Nov 23 22:13', tick: '14 Nov', tooltip: '14 Nov, 22:13' }],
    // Midnight reads 00:00, never 24:00.
    [{ timezone: 'UTC' }, 1699920000, { crosshair: '14 Nov 23 00:00', tick: '14 Nov', tooltip: '14 Nov, 00:00' }],
    [{ timezone: 'America/New_York' }, T, { crosshair: '14 Nov 23 17:13', tick: '14 Nov', tooltip: '14 Nov, 17:13' }],
    // Without a zone: UTC.
    [{}, T, { crosshair: '14 Nov 23 22:13', tick: '14 Nov', tooltip: '14 Nov, 22:13' }],
  ];
  for (const [data, time, expected] of cases) {
    if (data) await p.send({ action: 'set_timezone', data });
    const got = await labels(p, time);
    assert.deepEqual(got, Array(4).fill(expected), JSON.stringify(data));
  }
  assert.equal(await p.page.evaluate(() => window.__velmora.chartTimeZone), 'UTC');
});

test('an unknown time zone labels in UTC with one warning, not an error per frame', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'create_line_series', id: 'l', options: {} },
    { action: 'set_series_data', id: 'l', data: [0, 1, 2, 3, 4, 5, 6].map((n) => ({ time: T + n * 3600, value: n })) },
    { action: 'set_timezone', data: { timezone: 'Mars/Olympus_Mons' } },
  );
  const got = await labels(p, T);
  assert.deepEqual(got[0], { crosshair: '14 Nov 23 22:13', tick: '14 Nov', tooltip: '14 Nov, 22:13' });
  const warned = ctx.messages().filter((m) => m.type === 'warning' && m.text.includes('Mars/Olympus_Mons'));
  assert.equal(warned.length, 1);
  assert.deepEqual(errorsOf(), []);
  assert.deepEqual(ctx.pageErrors(), []);
});

test('configure_chart applies the data as chart options', async () => {
  const { p } = ctx;
  await p.send({
    action: 'configure_chart',
    chartId: 'chart-1',
    data: { layout: { textColor: '#abcdef' }, timeScale: { barSpacing: 4 } },
  });
  const got = await p.page.evaluate(() =>
    ['chart-0', 'chart-1'].map((id) => {
      const o = window.__velmora.charts.get(id).options();
      return [o.layout.textColor, o.timeScale.barSpacing, typeof o.timeScale.tickMarkFormatter];
    }),
  );
  assert.deepEqual(got, [
    ['#d1d4dc', 10, 'function'],
    ['#abcdef', 4, 'function'],
  ]);
});

test('configure_price_scale: defaults, honoured values, the left scale shown', async () => {
  const { p } = ctx;
  const scale = (id) =>
    p.page.evaluate((scaleId) => {
      const o = window.__velmora.charts.get('chart-0').priceScale(scaleId).options();
      return { visible: o.visible, mode: o.mode, autoScale: o.autoScale, invertScale: o.invertScale, margins: o.scaleMargins };
    }, id);
  const cases = [
    [
      { scaleId: 'left' },
      'left',
      { visible: true, mode: 0, autoScale: true, invertScale: false, margins: { top: 0.05, bottom: 0.05 } },
    ],
    [
      { mode: 1, autoScale: false, invertScale: true, scaleMargins: { top: 0.2, bottom: 0.3 } },
      'right',
      { visible: true, mode: 1, autoScale: false, invertScale: true, margins: { top: 0.2, bottom: 0.3 } },
    ],
    [
      { scaleId: '' },
      'right',
      { visible: true, mode: 0, autoScale: true, invertScale: false, margins: { top: 0.05, bottom: 0.05 } },
    ],
  ];
  for (const [data, id, expected] of cases) {
    await p.send({ action: 'configure_price_scale', data });
    assert.deepEqual(await scale(id), expected, JSON.stringify(data));
  }
});

test("set_crosshair_mode changes only the command's chart", async () => {
  const { p } = ctx;
  await p.send({ action: 'set_crosshair_mode', chartId: 'chart-2', data: { mode: 1 } });
  const modes = await p.page.evaluate(() => [...window.__velmora.charts.values()].map((c) => c.options().crosshair.mode));
  assert.deepEqual(modes, [0, 0, 1, 0]);
});

test('commands without data are refused with a message and change nothing; the queue goes on', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'configure_price_scale' },
    { action: 'set_crosshair_mode' },
    { action: 'set_timezone' },
    { action: 'set_crosshair_mode', data: { mode: 2 } },
  );
  const warnings = warningsOf();
  for (const action of ['configure_price_scale', 'set_crosshair_mode', 'set_timezone']) {
    assert.ok(warnings.includes(`${action}: no "data" (required); ignored`), action);
  }
  const state = await p.page.evaluate(() => [
    window.__velmora.chartTimeZone,
    window.__velmora.charts.get('chart-0').options().crosshair.mode,
  ]);
  assert.deepEqual(state, ['Asia/Kolkata', 2]);
});

test('two set_watermark commands leave two watermarks drawn on the chart', async () => {
  const { p } = ctx;
  await p.send(
    { action: 'set_watermark', data: { text: 'TOP', color: 'rgb(255, 0, 0)', fontSize: 90, vertAlign: 'top' } },
    {
      action: 'set_watermark',
      data: { text: 'BOTTOM', color: 'rgb(0, 255, 0)', fontSize: 90, vertAlign: 'bottom', horzAlign: 'left' },
    },
    { action: 'set_watermark', data: { color: 'rgb(0, 0, 255)' } },
  );
  // Count pure red and pure green pixels in the upper and lower halves of the chart's own capture.
  const counts = await p.page.evaluate(() => {
    const canvas = window.__velmora.charts.get('chart-0').takeScreenshot();
    const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const c = { redTop: 0, redBottom: 0, greenTop: 0, greenBottom: 0, blue: 0 };
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
        const top = y < height / 2;
        if (r > 200 && g < 50 && b < 50) c[top ? 'redTop' : 'redBottom']++;
        if (g > 200 && r < 50 && b < 50) c[top ? 'greenTop' : 'greenBottom']++;
        if (b > 200 && r < 50 && g < 50) c.blue++;
      }
    }
    return c;
  });
  assert.ok(counts.redTop > 100, `red watermark at the top (${counts.redTop})`);
  assert.ok(counts.greenBottom > 100, `green watermark at the bottom (${counts.greenBottom})`);
  assert.equal(counts.redBottom + counts.greenTop, 0);
  // A watermark without text is refused with a message.
  assert.equal(counts.blue, 0);
  assert.ok(warningsOf().includes('set_watermark: no "text" in "data" (required); ignored'));
});
