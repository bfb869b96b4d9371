// What a new user sees on a machine without network or emoji font: the page asks nothing of the
// network (every socket the program and its web processes connect is a local one), the title bar's
// chart symbol draws as an icon, and when standard input ends the window stays with a lasting notice
// and a log line says why.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { near, pixels, until, windowGeometry } from './screen.mjs';
import { startVelmora, velmoraBin } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const run = promisify(execFile);

test('no network request, the chart symbol drawn, and a lasting notice when standard input ends', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'velmora-e2e-'));
  const trace = join(dir, 'connect.txt');
  // Every connect() of the program and of the web view's child processes.
  const v = await startVelmora({
    bin: 'strace',
    args: ['-f', '-qq', '-e', 'trace=connect', '-o', trace, velmoraBin()],
    readyTimeout: 60_000,
  });
  try {
    const win = await windowGeometry(['--name', '^Velmora$']);
    const bars = Array.from({ length: 120 }, (_, i) => {
      const open = 100 + Math.sin(i / 5) * 5;
      return { time: T0 + i * 3600, open, high: open + 2, low: open - 2, close: open + (i % 3 ? 1 : -1), volume: 1000 + i };
    });
    v.send({
      action: 'create_candlestick_series',
      id: 'main',
      name: 'DEMO',
      options: { upColor: '#26a69a', downColor: '#ef5350' },
    });
    v.send({ action: 'set_series_data', id: 'main', data: bars });
    v.send({ action: 'set_volume_data', id: 'main', data: bars });

    // The title bar's chart symbol: green strokes (#00e676) in its first 40 px, not an empty box.
    const icon = { x: win.x, y: win.y + 4, width: 40, height: 24 };
    const green = (px) => px.filter((p) => near(p, [0, 230, 118], 60)).length;
    await until(async () => green(await pixels(v, dir, icon)) > 15, 30_000, 'the chart symbol');

    // The end of input: the window stays, says so in an orange-bordered notice, and logs it.
    const notice = { x: win.x + Math.round(win.width / 2) - 300, y: win.y + 28, width: 600, height: 40 };
    const orange = (px) => px.filter((p) => near(p, [255, 152, 0], 40)).length;
    assert.equal(orange(await pixels(v, dir, notice)), 0);
    v.closeStdin();
    await v.waitForLine((line) => line.includes('"level":"WARN"') && line.includes('standard input closed'), 30_000);
    await until(async () => orange(await pixels(v, dir, notice)) > 100, 30_000, 'the input-closed notice');
    await new Promise((r) => setTimeout(r, 2000));
    assert.equal(v.child.exitCode, null, 'the window stays open');
    assert.ok(orange(await pixels(v, dir, notice)) > 100, 'the notice lasts');
    assert.deepEqual(v.actions('js_error'), []);
  } finally {
    // Ending strace detaches it and leaves the program running (its window stays after input ends),
    // which kept this test from ever finishing: the program, strace's child, is ended first.
    await run('pkill', ['-TERM', '-P', String(v.child.pid)]).catch(() => {});
    await v.close();
  }
  try {
    const calls = (await readFile(trace, 'utf8')).split('\n').filter((line) => line.includes('connect('));
    assert.ok(calls.length > 0, 'the trace saw the program connect to its display');
    assert.deepEqual(
      calls.filter((line) => !line.includes('AF_UNIX')),
      [],
    );
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
