// The window as the X server sees it, resize notifications to the page, and closing from the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { startVelmora } from './velmora.mjs';

function x11(tool, args) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

test('one undecorated, centred 1400x900 window with its minimum size, title and icon; the page closes it', async () => {
  const v = await startVelmora({ fixture: true });
  try {
    await v.sendUntil({ fixture: 'probe' }, /^\{"action":"probe"/);
    const ids = (await x11('xdotool', ['search', '--pid', String(v.child.pid)])).trim().split('\n');
    // GTK's hidden leader window has no title; the window the page lives in is called Velmora.
    let id;
    for (const candidate of ids) {
      if ((await x11('xprop', ['-id', candidate, 'WM_NAME'])).includes('"Velmora"')) id = candidate;
    }
    assert.ok(id, 'a window named Velmora');

    const geometry = await x11('xwininfo', ['-id', id]);
    const field = (name) => Number(geometry.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
    const screen = (await x11('xdpyinfo', []))
      .match(/dimensions:\s+(\d+)x(\d+)/)
      .slice(1)
      .map(Number);
    assert.deepEqual([field('Width'), field('Height')], [1400, 900]);
    assert.deepEqual(
      [field('Absolute upper-left X'), field('Absolute upper-left Y')],
      [(screen[0] - 1400) / 2, (screen[1] - 900) / 2],
    );

    const props = await x11('xprop', ['-id', id, 'WM_NORMAL_HINTS', '_MOTIF_WM_HINTS', '_NET_WM_ICON', '_NET_WM_NAME']);
    assert.match(props, /program specified minimum size: 800 by 500/);
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0, 0x0, 0x0/, 'no decorations');
    assert.match(props, /_NET_WM_ICON\(CARDINAL\) =\s+Icon \(16 x 16\)/);
    assert.match(props, /_NET_WM_NAME\(UTF8_STRING\) = "Velmora"/);

    await x11('xdotool', ['windowsize', id, '1000', '600']);
    assert.equal(
      await v.waitForLine((l) => l === '{"action":"resized","data":{"height":600,"width":1000}}'),
      '{"action":"resized","data":{"height":600,"width":1000}}',
    );

    v.send({ fixture: 'close' });
    assert.deepEqual(await v.exited, { code: 0, signal: null });
  } finally {
    await v.close();
  }
});
