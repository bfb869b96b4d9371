// The host's wire through the real binary and the real bridge: readiness, framing, order, action
// lines, native commands, and how the process ends. Uses the host built with the echo fixture page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startVelmora } from './velmora.mjs';

const echo = (text) => JSON.stringify({ action: 'echo', data: text });
const isInvoked = (line) => line.startsWith('{"action":"invoked"');
// Lines other than log lines (the shell's libraries may log at any moment).
const wireLines = (v) => v.lines.filter((l) => !l.startsWith('{"action":"log"'));

// Starts the fixture host and waits until its page is listening (on a busy machine the page may still
// be loading when the readiness wait gives up), and until the answers to every probe sent meanwhile
// are in.
async function startFixture(options = {}) {
  const v = await startVelmora({ fixture: true, ...options });
  await v.sendUntil({ fixture: 'probe' }, /^\{"action":"probe"/);
  v.send('synced');
  await v.waitForLine(echo('synced'));
  return v;
}

async function invoke(v, cmd, args) {
  v.send({ fixture: 'invoke', cmd, args });
  return JSON.parse(await v.waitForLine(isInvoked)).data;
}

test('lines reach the page framed and in order, after exactly one readiness line', async () => {
  const v = await startFixture();
  try {
    const cases = [
      ['  {"action":"fit_content"}\r\n', '{"action":"fit_content"}'],
      ['\n', null],
      [' \t  \r\n', null],
      ['\u00a0\u2003 nbsp and em space \u3000\n', 'nbsp and em space'],
      ['\ufeff{"action":"fit_content"}\n', '\ufeff{"action":"fit_content"}'],
      ['caf\u00e9 \u20ac \u{1f4c8}\n', 'caf\u00e9 \u20ac \u{1f4c8}'],
      [Buffer.from([0x62, 0x61, 0x64, 0xff, 0x0a]), null], // not UTF-8: dropped
      ['tab\tinside and "quotes" and \\ backslash\n', 'tab\tinside and "quotes" and \\ backslash'],
    ];
    const expected = [];
    for (const [raw, forwarded] of cases) {
      v.write(raw);
      if (forwarded !== null) expected.push(echo(forwarded));
    }
    for (let i = 0; i < 300; i++) {
      v.send(`line ${i}`);
      expected.push(echo(`line ${i}`));
    }
    v.send('end');
    await v.waitForLine(echo('end'));
    const echoes = v.lines.filter((l) => l.startsWith('{"action":"echo"'));
    assert.deepEqual(echoes, [echo('synced'), ...expected, echo('end')]);
    assert.equal(v.lines.filter((l) => l === '__READY__').length, 1);
    assert.equal(v.lines.findIndex((l) => l === '__READY__') < v.lines.findIndex((l) => l.startsWith('{"action":"echo"')), true);
  } finally {
    await v.close();
  }
});

test('a long line arrives whole and goes back out whole', async () => {
  const v = await startFixture();
  try {
    // Larger than the size from which a line travels to the page on its own, in pieces of 2 MiB (as
    // its plain text; one with a NUL byte cannot, and travels escaped in a script). The third has a
    // four-byte character across the first piece's end.
    const piece = 2 << 20;
    const texts = [
      'caf\u00e9 "q" \\ \u{1f4c8} '.repeat(150000) + 'end',
      'nul\u0000 "q" \\ '.repeat(50000) + 'end',
      'a'.repeat(piece - 2) + '\u{1f4c8}' + 'b'.repeat(piece) + '\u00e9end',
    ];
    for (const text of texts) {
      v.send(text);
      const start = JSON.stringify(text.slice(0, 3));
      const line = await v.waitForLine((l) => l.startsWith(`{"action":"echo","data":${start.slice(0, -1)}`), 120000);
      assert.equal(line, echo(text));
    }
    v.send('after');
    await v.waitForLine(echo('after'));
  } finally {
    await v.close();
  }
});

test('a last line without LF is delivered at end of input, and the window stays open', async () => {
  const v = await startFixture();
  try {
    v.write('last line without LF');
    v.closeStdin();
    await v.waitForLine(echo('last line without LF'));
    // The page still sends action lines after the end of input.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(v.child.exitCode, null);
  } finally {
    assert.deepEqual(await v.close(), { code: 0, signal: null });
  }
});

test('emit_to_backend writes the exact JSON form, or rejects unusable arguments and writes nothing', async () => {
  const v = await startFixture();
  try {
    const accepted = [
      [{ action: 'js_error', data: null }, '{"action":"js_error","data":null}'],
      [
        { action: 'js_error', data: { b: 1, a: { d: true, c: '\u00e9' } } },
        '{"action":"js_error","data":{"a":{"c":"\u00e9","d":true},"b":1}}',
      ],
      [
        { data: { side: 'buy', qty: 2, tp: null, sl: 99.5 }, action: 'trade' },
        '{"action":"trade","data":{"qty":2,"side":"buy","sl":99.5,"tp":null}}',
      ],
      [
        { action: 'js_error', data: ['line\nfeed', 0.1, -3, 1e21, { Z: 1, a: 2, _: 3 }] },
        '{"action":"js_error","data":["line\\nfeed",0.1,-3,1e+21,{"Z":1,"_":3,"a":2}]}',
      ],
    ];
    for (const [args, line] of accepted) {
      const answer = await invoke(v, 'emit_to_backend', args);
      assert.deepEqual(answer, { cmd: 'emit_to_backend', ok: true, value: null });
      assert.equal(wireLines(v).at(-2), line, 'the action line is written before the answer');
    }
    const rejected = [
      [{ action: 5, data: null }, /action.*emit_to_backend|emit_to_backend.*action/],
      [{ action: 'js_error' }, /data/],
      [{ data: 1 }, /action/],
    ];
    for (const [args, message] of rejected) {
      const before = wireLines(v).length;
      const answer = await invoke(v, 'emit_to_backend', args);
      assert.equal(answer.ok, false);
      assert.match(answer.error, message);
      assert.equal(wireLines(v).length, before + 1, 'only the fixture reports; nothing else is written');
    }
  } finally {
    await v.close();
  }
});

test('native commands answer through the bridge; any other name is refused with nothing written', async () => {
  const v = await startFixture();
  try {
    const cases = [
      ['get_chart_state', {}, { ok: true, value: '{"action":"get_state","chartId":"chart-0"}' }],
      ['set_timezone', { tz: 'Asia/Calcutta' }, { ok: true, value: null }],
      ['set_timezone', { tz: 'utc' }, { ok: false, error: 'failed to parse timezone' }],
      ['frontend_ready', {}, { ok: true, value: null }],
      ['no_such_command', {}, { ok: false, error: 'command no_such_command not found' }],
    ];
    for (const [cmd, args, expected] of cases) {
      const before = wireLines(v).length;
      assert.deepEqual(await invoke(v, cmd, args), { cmd, ...expected });
      assert.equal(wireLines(v).length, before + 1, `${cmd} writes nothing to stdout`);
    }
    const missing = await invoke(v, 'set_timezone', {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /tz.*set_timezone|set_timezone.*tz/);
  } finally {
    await v.close();
  }
});

test('the page sees the bridge, the window handle and an en-GB language under LANG=C', async () => {
  const v = await startVelmora({ fixture: true, env: { LANG: 'C', LC_ALL: 'C' } });
  try {
    const probe = JSON.parse(await v.sendUntil({ fixture: 'probe' }, /^\{"action":"probe"/)).data;
    assert.deepEqual(probe, {
      language: 'en-GB',
      dateLabel: '01/01/1970',
      label: 'main',
      windowMethods: ['close', 'isMaximized', 'minimize', 'onResized', 'startDragging', 'toggleMaximize'],
      hostMembers: ['core', 'event', 'invoke', 'listen', 'window'],
      grouped: true,
    });
    v.send({ fixture: 'maximized' });
    assert.equal(await v.waitForLine(/^\{"action":"maximized"/), '{"action":"maximized","data":false}');
  } finally {
    await v.close();
  }
});

test('a closed stdout does not end the process; closing the window exits 0', async () => {
  const v = await startFixture();
  v.child.stdout.destroy();
  // Action lines now meet a closed pipe; the page still gets its answers.
  for (let i = 0; i < 5; i++) v.send(`after stdout closed ${i}`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(v.child.exitCode, null, 'still running');
  assert.deepEqual(await v.close(), { code: 0, signal: null });
});

test('the real page: "__READY__" once, and SIGTERM closes the window with exit code 0', async () => {
  const v = await startVelmora();
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(
    v.lines.filter((l) => l === '__READY__'),
    ['__READY__'],
  );
  for (const line of v.lines.filter((l) => l !== '__READY__')) {
    assert.match(line, /^\{"action":"log","level":"(ERROR|WARN|INFO|DEBUG)","message":.*,"target":".*"\}$/);
  }
  assert.deepEqual(await v.close(), { code: 0, signal: null });
});

test('a page that asks the host to wait holds a fast writer back at the pipe; every line then arrives in order', async () => {
  const v = await startFixture();
  try {
    const pad = 'x'.repeat(10_000);
    const count = 3000; // about 30 MB, several times what the host holds
    const total = count * (pad.length + 40);
    v.send({ fixture: 'hold', ms: 20_000 });
    for (let n = 0; n < count; n++) v.write(`{"fixture":"seq","n":${n},"pad":"${pad}"}\n`);
    // While the page holds, the host takes in only what its budget allows and the rest stays with the
    // writer: wait until the host has stopped reading.
    let unread = v.child.stdin.writableLength;
    for (;;) {
      await new Promise((r) => setTimeout(r, 1500));
      const now = v.child.stdin.writableLength;
      if (now === unread) break;
      unread = now;
    }
    assert.ok(unread > total - 10_000_000, `the host read ${total - unread} of ${total} bytes while the page held`);
    // Lines that reached the host in the same batch as the hold are dispatched with it; nothing after
    // that batch (at most the host's 4 MiB budget) reaches the page until the hold is over.
    const early = v.lines.filter((l) => l.startsWith('{"action":"seq"')).length;
    assert.ok(early * (pad.length + 40) <= 4 << 20, `${early} lines reached the page while it held`);

    await v.waitForLine('{"action":"held","data":null}', 60_000);
    await v.waitForLine(`{"action":"seq","data":${count - 1}}`, 120_000);
    const seq = v.lines.filter((l) => l.startsWith('{"action":"seq"')).map((l) => JSON.parse(l).data);
    assert.deepEqual(
      seq,
      Array.from({ length: count }, (_, n) => n),
    );
  } finally {
    await v.close();
  }
});

test("the frame counter logs the page's frame rate once a second only when VELMORA_FRAME_STATS=1", async () => {
  const frameLine =
    /^\{"action":"log","level":"INFO","message":"frame rate: [\d.]+ frames\/s \((\d+) frames in (\d+) ms\)","target":"page"\}$/;
  const counted = await startFixture({ env: { VELMORA_FRAME_STATS: '1' } });
  const plain = await startFixture();
  try {
    const line = await counted.waitForLine((l) => l.includes('frame rate:'), 30000);
    const [, frames, ms] = line.match(frameLine);
    assert.ok(Number(frames) > 0 && Number(ms) >= 1000, line);
    await counted.waitForLine((l) => l.includes('frame rate:'), 30000);
    assert.ok(!plain.lines.some((l) => l.includes('frame rate:')));
  } finally {
    await counted.close();
    await plain.close();
  }
});
