// The built page inside the real binary: title bar, a notification sent through stdin, and the close
// button working through the real bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startVelmora } from './velmora.mjs';

const run = promisify(execFile);

async function windowGeometry(pid) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    try {
      const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
      const id = ids.trim().split('\n').pop();
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
      const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
      return { x: g.X, y: g.Y, width: g.WIDTH, height: g.HEIGHT };
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

/** The RGB pixels of a screen rectangle, as [r, g, b] triples. */
async function pixels(v, dir, { x, y, width, height }) {
  const png = join(dir, 'screen.png');
  await v.screenshot(png);
  const { stdout } = await run('convert', [png, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  const out = [];
  for (let i = 0; i + 2 < stdout.length; i += 3) out.push([stdout[i], stdout[i + 1], stdout[i + 2]]);
  return out;
}

const near = ([r, g, b], [R, G, B], tolerance) => Math.abs(r - R) <= tolerance && Math.abs(g - G) <= tolerance && Math.abs(b - B) <= tolerance;

async function until(check, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 300));
  }
}

test('the real window shows the title bar, takes a notification from stdin and closes from its button', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'velmora-e2e-'));
  const v = await startVelmora();
  try {
    const win = await windowGeometry(v.child.pid);

    // The title bar: 32 px of #0f0f19 across the window's top, between the search box and the buttons.
    const barArea = { x: win.x + Math.round(win.width / 2), y: win.y + 8, width: 200, height: 16 };
    await until(async () => (await pixels(v, dir, barArea)).every((p) => near(p, [15, 15, 25], 8)), 30_000, 'the title bar');

    // A success card from stdin appears at the bottom left with its #2ebd85 left border.
    const corner = { x: win.x, y: win.y + win.height - 160, width: 400, height: 160 };
    const green = (px) => px.filter((p) => near(p, [46, 189, 133], 24)).length;
    assert.equal(green(await pixels(v, dir, corner)), 0);
    v.send({ action: 'show_notification', data: { message: 'Hello from stdin', type: 'success', duration: 120000 } });
    await until(async () => green(await pixels(v, dir, corner)) > 30, 30_000, 'the notification card');

    // The close button closes the window and the process ends normally.
    await run('xdotool', ['mousemove', '--sync', String(win.x + win.width - 22), String(win.y + 16), 'click', '1']);
    const exit = await Promise.race([v.exited, new Promise((r) => setTimeout(() => r('still running'), 30_000).unref())]);
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.deepEqual(v.actions('js_error'), []);
  } finally {
    await v.close();
    await rm(dir, { recursive: true, force: true });
  }
});
