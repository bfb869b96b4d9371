// The chart library's own cost of new bars over a large fitted history, in headless Chromium, with no
// Velmora code: `update()` of the last bar, `update()` of a new bar, and one `setData` of the history
// with the new bars appended; then where the time of new-bar updates goes (CPU profile, top functions
// by self time, the library's development build so names are readable). Prints figures; asserts nothing.
//
//   node bench/library-update.mjs [bars] [new bars]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'src-frontend', 'package.json'));
const { chromium } = require('playwright-core');
const N = Number(process.argv[2] ?? 100000);
const NEW = Number(process.argv[3] ?? 50);
const dist = join(root, 'src-frontend', 'node_modules', 'lightweight-charts', 'dist');

const browser = await chromium.launch({
  executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
  headless: true,
});
async function run(library, profiled) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.setContent('<div id="c" style="width:1400px;height:900px"></div>');
  await page.addScriptTag({ path: library });
  await page.evaluate((n) => {
    const chart = LightweightCharts.createChart(document.getElementById('c'), { localization: { locale: 'en-GB' } });
    const series = chart.addSeries(LightweightCharts.CandlestickSeries, {});
    const data = [];
    let price = 100;
    for (let i = 0; i < n; i++) {
      const open = price;
      price += Math.sin(i * 0.7) * 0.5;
      data.push({
        time: 1600000000 + i * 60,
        open,
        high: Math.max(open, price) + 0.3,
        low: Math.min(open, price) - 0.3,
        close: price,
      });
    }
    series.setData(data);
    chart.timeScale().fitContent();
    Object.assign(window, { chart, series, data });
  }, N);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  if (profiled) await cdp.send('Profiler.start');
  const figures = await page.evaluate((k) => {
    const bar = (i) => ({ time: 1600000000 + i * 60, open: 100, high: 103, low: 97, close: 101 });
    const n = data.length;
    let t = performance.now();
    for (let j = 0; j < k; j++) series.update({ ...bar(n - 1), close: 100 + j * 0.01 });
    const same = (performance.now() - t) / k;
    t = performance.now();
    for (let j = 0; j < k; j++) series.update(bar(n + j));
    const fresh = (performance.now() - t) / k;
    const more = data.concat(Array.from({ length: k }, (_, j) => bar(n + k + j)));
    t = performance.now();
    series.setData(more);
    const whole = performance.now() - t;
    return { same, fresh, whole };
  }, NEW);
  // A painted frame after one new bar: from the update to the frame after the one that drew it.
  const frameMs = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const times = [];
    for (let j = 0; j < 10; j++) {
      const n = data.length + 100000 + j;
      const t = performance.now();
      series.update({ time: 1600000000 + n * 60, open: 100, high: 103, low: 97, close: 101 });
      await frame();
      await frame();
      times.push(performance.now() - t);
    }
    return times.sort((a, b) => a - b)[5];
  });
  if (!profiled) {
    await page.close();
    console.log(`library alone (production build), Chromium, ${N} candles fitted, ${NEW} updates each:`);
    console.log(`  one new bar to painted (two frames, median of 10): ${frameMs.toFixed(0)} ms`);
    console.log(
      `  update() of the last bar ${figures.same.toFixed(2)} ms, update() of a new bar ${figures.fresh.toFixed(2)} ms, setData(+${NEW}) ${figures.whole.toFixed(1)} ms (= ${(figures.whole / figures.fresh).toFixed(1)} new-bar updates)`,
    );
    return;
  }
  const { profile } = await cdp.send('Profiler.stop');
  await page.close();
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  for (let i = 0; i < profile.samples.length; i++) {
    const node = byId.get(profile.samples[i]);
    const name = `${node.callFrame.functionName || '(anonymous)'}:${node.callFrame.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`  CPU profile of the above (development build), top self time (of ${total.toFixed(0)} ms):`);
  for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 14))
    console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${name}`);
}

try {
  console.log(
    `# library-update.mjs  ${new Date().toISOString()}  load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
  );
  await run(join(dist, 'lightweight-charts.standalone.production.js'), false);
  await run(join(dist, 'lightweight-charts.standalone.development.js'), true);
} finally {
  await browser.close();
}
