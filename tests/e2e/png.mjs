// Reading PNG files (screenshots of the X screen, take_screenshot's images) as 8-bit RGB pixels,
// through ImageMagick.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/**
 * The pixels of the PNG file at `path` as { width, height, data }, data holding r, g, b bytes row by
 * row; with `crop` ({ x, y, width, height }) only that rectangle of the image.
 */
export async function rgbOf(path, crop) {
  if (crop) {
    const { x, y, width, height } = crop;
    const { stdout } = await run('convert', [path, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'], {
      encoding: 'buffer',
      maxBuffer: 64 << 20,
    });
    return { width, height, data: stdout };
  }
  const { stdout: size } = await run('identify', ['-format', '%w %h', path]);
  const [width, height] = size.trim().split(' ').map(Number);
  const { stdout } = await run('convert', [path, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 64 << 20 });
  return { width, height, data: stdout };
}
