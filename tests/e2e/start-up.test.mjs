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
