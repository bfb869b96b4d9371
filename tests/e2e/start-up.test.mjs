// How the program starts and ends: options, no display, no standard streams.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { startVelmora, velmoraBin } from './velmora.mjs';

function run(args, env = {}) {
  return new Promise((resolve) => {
    execFile(velmoraBin(), args, { env: { ...process.env, ...env }, timeout: 60000 }, (error, stdout, stderr) => {
      resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
}

test('--help and --version print and exit 0; an unknown option exits 2, an unknown command word 127', async () => {
  const cases = [
    [['--version'], 0, /^velmora 0\.9\.3\n$/, /^$/],
    [['--help'], 0, /^Usage: velmora/, /^$/],
    [['--frobnicate'], 2, /^$/, /unknown argument '--frobnicate'/],
    [['a/b'], 2, /^$/, /unknown argument 'a\/b'/],
    [['no-such-word', 'x'], 127, /^$/, /^velmora: 'no-such-word' is not a velmora command: no velmora-no-such-word on PATH\n$/],
  ];
  for (const [args, code, stdout, stderr] of cases) {
    const result = await run(args, { DISPLAY: '' });
    assert.equal(result.code, code, args.join(' '));
    assert.match(result.stdout, stdout);
    assert.match(result.stderr, stderr);
  }
});

test('without a display start-up fails with the fatal-error report and exit code 101', async () => {
  const result = await run([], { DISPLAY: '', WAYLAND_DISPLAY: '' });
  assert.equal(result.code, 101);
  assert.match(result.stderr, /^💥 \[Plexari Backend Panic\]: error while running application: .* at \S+:\d+ \n$/u);
  // The report says how to run with a display.
  assert.match(result.stderr, /set DISPLAY .*xvfb-run -a velmora/);
  assert.doesNotMatch(result.stdout, /__READY__/);
});

test('started without standard input or output, the window opens and closes with exit code 0', async () => {
  const v = await startVelmora({ stdio: ['ignore', 'ignore', 'pipe'] });
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(v.child.exitCode, null, 'still running');
  assert.deepEqual(await v.close(), { code: 0, signal: null });
});

test('replay checks its options and its recording before a window opens: exit 2 naming what is wrong', async () => {
  const { mkdtemp, writeFile, rm } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const dir = await mkdtemp(join(tmpdir(), 'velmora-replay-'));
  const file = join(dir, 'r.jsonl');
  await writeFile(file, '{"line":"x","t":1}\n');
  try {
    const cases = [
      [['replay', dir], /cannot read the recording .*: it is a directory/],
      [['replay', join(dir, 'none')], /cannot read the recording .*: No such file or directory/],
      [['replay', file, '--speed', '1e308'], /--speed takes a number from 0\.001 to 1000000, not '1e308'/],
      [['replay', file, '--speed', '0'], /--speed takes a number from 0\.001/],
      [['replay', file, '--from', '2026-13-45T99:99:99Z'], /--from takes .*, not '2026-13-45T99:99:99Z'/],
      [['replay', file, '--max-gap', '-1'], /--max-gap takes a duration from 0 to a day/],
    ];
    // No display: a check made after the window opened would end in the start-up failure (101) instead.
    for (const [args, stderr] of cases) {
      const result = await run(args, { DISPLAY: '', WAYLAND_DISPLAY: '' });
      assert.equal(result.code, 2, args.join(' '));
      assert.match(result.stderr, stderr, args.join(' '));
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
