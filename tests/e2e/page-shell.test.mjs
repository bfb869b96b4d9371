// The built page inside the real binary: title bar, a notification sent through stdin, and the close
// button working through the real bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { near, pixels, until, windowGeometry } from './screen.mjs';
import { startVelmora } from './velmora.mjs';

const run = promisify(execFile);

test('the real window shows the title bar, takes a notification from stdin and closes from its button', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'velmora-e2e-'));
  const v = await startVelmora();
  try {
    const win = await windowGeometry(['--pid', String(v.child.pid)]);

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
