// Runs the series-data benchmark and prints its figures.
//   node bench/series-data/run.mjs [--engine chromium|webkit|both] [--sizes 100000,1000000] [--runs 3] [--ticks 20000]
// chromium: Debian's Chromium (headless, through playwright-core) on the bench page in build/bench-page;
// webkit:   the real host with the bench page (build/velmora-bench); needs a display (xvfb-run -a).
// Build first: cmake --build build --target series_data_bench_page velmora-bench
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const { values: args } = parseArgs({
  options: {
    engine: { type: 'string', default: 'both' },
    sizes: { type: 'string', default: '100000,1000000' },
    runs: { type: 'string', default: '3' },
    ticks: { type: 'string', default: '20000' },
    page: { type: 'string', default: join(root, 'build', 'bench-page') },
    bin: { type: 'string', default: join(root, 'build', 'velmora-bench') },
  },
});
const options = { sizes: args.sizes.split(',').map(Number), runs: Number(args.runs), ticks: Number(args.ticks) };
const TARGET = 1.15;

function print(engine, result) {
  if (result.kind === 'set_series_data') {
    const { candles, megabytes, pageMs: p, bareMs: b, ratio } = result;
    console.log(
      `${engine.padEnd(8)} set_series_data ${String(candles).padStart(8)} candles (${megabytes} MB): ` +
        `page ${p.total} ms (parse ${p.parse}, handle ${p.handle}, draw ${p.draw}) | ` +
        `bare ${b.total} ms (parse ${b.parse}, setData+fit ${b.setData}, draw ${b.draw}) | ` +
        `ratio ${ratio.toFixed(3)} (target <= ${TARGET})`,
    );
  } else {
    console.log(
      `${engine.padEnd(8)} update_series_data: ${result.ticks} ticks in ${result.seconds.toFixed(2)} s = ` +
        `${result.ticksPerSecond} ticks/s at ${result.fps} frames/s`,
    );
  }
}

async function chromium() {
  const require = createRequire(join(root, 'src-frontend', 'package.json'));
  const { chromium: launcher } = require('playwright-core');
  const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };
  const server = createServer(async (req, res) => {
    const name = (req.url ?? '/').split('?')[0].replace(/^\/+/, '') || 'index.html';
    if (name.includes('..')) return res.writeHead(403).end();
    try {
      const body = await readFile(join(args.page, name));
      res.writeHead(200, { 'Content-Type': types[extname(name)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launcher.launch({
    executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--js-flags=--max-old-space-size=8192'],
  });
  try {
    // The window's size in the real host, less nothing: the page fills the viewport.
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.route('**/*', (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort()));
    const page = await context.newPage();
    page.on('pageerror', (err) => console.error('page error:', err.message));
    page.on('crash', () => console.error('the page crashed'));
    page.on('console', (m) => m.type() === 'error' && console.error('page console:', m.text()));
    await page.goto(`${origin}/index.html`);
    await page.exposeFunction('__benchReport', (result) => print('chromium', result));
    await page.evaluate((o) => window.runSeriesBench({ ...o, report: (r) => window.__benchReport(r) }), options);
  } finally {
    await browser.close();
    server.close();
  }
}

async function webkit() {
  const { startVelmora } = await import(join(root, 'tests', 'e2e', 'velmora.mjs'));
  const v = await startVelmora({ bin: args.bin, readyTimeout: 60000 });
  try {
    v.send({ action: 'bench_series_data', data: options });
    let seen = 0;
    for (;;) {
      const line = await v.waitForLine((l) => l.startsWith('{"action":"bench_'), 30 * 60 * 1000);
      const message = JSON.parse(line);
      if (message.action === 'bench_done') {
        if (message.data?.error) throw new Error(message.data.error);
        break;
      }
      print('webkit', message.data);
      seen++;
    }
    if (seen === 0) throw new Error('the bench page reported nothing');
  } finally {
    await v.close();
  }
}

if (args.engine === 'chromium' || args.engine === 'both') await chromium();
if (args.engine === 'webkit' || args.engine === 'both') await webkit();
