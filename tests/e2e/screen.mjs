// Reading the real window off the X screen: where the window is, the pixels of a rectangle, and a
// poll until a check passes.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { rgbOf } from './png.mjs';

const run = promisify(execFile);

/** The geometry of the visible window found by `xdotool search` with `search` (e.g. ['--pid', pid]). */
export async function windowGeometry(search) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    try {
      const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', ...search]);
      const id = ids.trim().split('\n').pop();
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
      const g = Object.fromEntries(
        stdout
          .trim()
          .split('\n')
          .map((l) => l.split('='))
          .map(([k, v]) => [k, Number(v)]),
      );
      return { x: g.X, y: g.Y, width: g.WIDTH, height: g.HEIGHT };
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

/** The RGB pixels of a screen rectangle, as [r, g, b] triples. */
export async function pixels(v, dir, { x, y, width, height }) {
  const png = join(dir, 'screen.png');
  await v.screenshot(png);
  const { data: stdout } = await rgbOf(png, { x, y, width, height });
  const out = [];
  for (let i = 0; i + 2 < stdout.length; i += 3) out.push([stdout[i], stdout[i + 1], stdout[i + 2]]);
  return out;
}

export const near = ([r, g, b], [R, G, B], tolerance) =>
  Math.abs(r - R) <= tolerance && Math.abs(g - G) <= tolerance && Math.abs(b - B) <= tolerance;

/** Polls `check` until it returns something truthy, for at most `ms`. */
export async function until(check, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 300));
  }
}
