// Windows fed from a Redis session (velmora attach) and replays, through the real binary with the echo
// fixture page: every line a viewer's page receives comes back as an action line, so what a viewer
// shows is compared line for line. A private redis-server on 127.0.0.1 (tests/shared/redis.mjs).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startVelmora } from './velmora.mjs';
import { startRedis } from '../shared/redis.mjs';

const dir = mkdtempSync(join(tmpdir(), 'velmora-redis-'));
after(() => rmSync(dir, { recursive: true, force: true }));

const seq = (n) => JSON.stringify({ fixture: 'seq', n });
// The seq numbers a fixture viewer's page has received so far, in order.
const seen = (v) => v.actions('seq').map((a) => a.data);
const until = async (what, ms = 20000) => {
  const deadline = performance.now() + ms;
  while (!what()) {
    if (performance.now() > deadline) throw new Error(`gave up waiting after ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const publish = (r, name, line) => r.call('XADD', `velmora:${name}:in`, '*', 'line', line);

function attach(url, ...args) {
  return startVelmora({ fixture: true, args: ['attach', url, ...args] });
}

test('two viewers and a late one show the same lines, the late one from the snapshot', async () => {
  const r = await startRedis();
  const viewers = [];
  try {
    for (let n = 1; n <= 20; n++) await publish(r, 'desk', seq(n));
    viewers.push(await attach(r.url('desk'), '--viewer', 'a'), await attach(r.url('desk'), '--viewer', 'b'));
    for (let n = 21; n <= 40; n++) await publish(r, 'desk', seq(n));
    // A snapshot standing for lines 1..40 (as a publisher writes it: lines folded into fewer), then the
    // stream trimmed behind it.
    const upto = (await r.call('XREVRANGE', 'velmora:desk:in', '+', '-', 'COUNT', '1'))[0][0];
    await r.call('HSET', 'velmora:desk:snapshot', 'upto', upto, 'lines', [seq(1), seq(40)].join('\n'));
    await r.call('XTRIM', 'velmora:desk:in', 'MINID', upto);
    viewers.push(await attach(r.url('desk'), '--viewer', 'late'));
    for (let n = 41; n <= 60; n++) await publish(r, 'desk', seq(n));
    const all = Array.from({ length: 60 }, (_, i) => i + 1);
    await until(() => viewers.every((v) => seen(v).at(-1) === 60));
    assert.deepEqual(seen(viewers[0]), all);
    assert.deepEqual(seen(viewers[1]), all);
    assert.deepEqual(seen(viewers[2]), [1, 40, ...all.slice(40)]);
    // Each viewer asked the publisher for a fresh snapshot when it attached, in a stream of its own.
    const asked = [];
    for (const id of ['a', 'b', 'late']) {
      const requests = await r.call('XRANGE', `velmora:desk:out:${id}`, '-', '+');
      asked.push(...requests.filter(([, f]) => f[2] === 'request' && f[3] === 'snapshot').map(([, f]) => f[1]));
    }
    assert.deepEqual(asked.sort(), ['a', 'b', 'late']);
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});

test('a broker stopped for 5 s: every viewer ends with every line once, and says so', async () => {
  const r = await startRedis();
  const viewers = [];
  try {
    viewers.push(await attach(r.url('cut'), '--from', 'start'), await attach(r.url('cut'), '--from', 'start'));
    for (let n = 1; n <= 30; n++) await publish(r, 'cut', seq(n));
    await until(() => viewers.every((v) => seen(v).at(-1) === 30));
    await r.stop();
    await new Promise((resolve) => setTimeout(resolve, 5000));
    await r.start();
    for (let n = 31; n <= 60; n++) await publish(r, 'cut', seq(n));
    await until(() => viewers.every((v) => seen(v).at(-1) === 60), 30000);
    for (const v of viewers) {
      assert.deepEqual(
        seen(v),
        Array.from({ length: 60 }, (_, i) => i + 1),
      );
      const logs = v.actions('log').map((l) => l.message);
      assert.ok(
        logs.some((m) => /^lost the connection to redis:\/\/127\.0\.0\.1:\d+\/0\/cut/.test(m)),
        logs.join('\n'),
      );
      assert.ok(
        logs.some((m) => /^connected to .* again; resuming after entry \d+-\d+$/.test(m)),
        logs.join('\n'),
      );
      // The window was told too (the fixture echoes the notification it got).
      assert.ok(v.actions('echo').some((e) => e.data.includes('show_notification') && e.data.includes('again; resuming')));
    }
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});

test('entries trimmed while a viewer was away are said to be missing, not passed over in silence', async () => {
  const r = await startRedis();
  const v = await attach(r.url('gap'), '--from', 'start');
  try {
    await publish(r, 'gap', seq(1));
    await until(() => seen(v).length === 1);
    // The viewer stands still, its connection cut, while the publisher goes on and trims.
    process.kill(v.child.pid, 'SIGSTOP');
    await r.call('CLIENT', 'KILL', 'TYPE', 'normal', 'SKIPME', 'yes');
    for (let n = 2; n <= 5; n++) await publish(r, 'gap', seq(n));
    const newest = (await r.call('XREVRANGE', 'velmora:gap:in', '+', '-', 'COUNT', '1'))[0][0];
    await r.call('XTRIM', 'velmora:gap:in', 'MINID', newest);
    process.kill(v.child.pid, 'SIGCONT');
    await until(() => seen(v).at(-1) === 5);
    assert.deepEqual(seen(v), [1, 5]);
    const logs = v.actions('log').map((l) => l.message);
    assert.ok(
      logs.some((m) =>
        /^the stream now starts at entry \d+-\d+, after entry \d+-\d+ applied last: lines between them were trimmed or lost/.test(
          m,
        ),
      ),
      logs.join('\n'),
    );
  } finally {
    await v.close();
    await r.close();
  }
});

test("a BUY click reaches the out stream with the viewer's id; a read-only viewer's does not", async () => {
  const r = await startRedis();
  const viewers = [];
  const click = { fixture: 'invoke', cmd: 'emit_to_backend', args: { action: 'trade', data: { side: 'buy', qty: 2 } } };
  try {
    const trader = await attach(r.url('buy'), '--viewer', 'desk-1');
    const watcher = await attach(r.url('buy'), '--viewer', 'wall', '--read-only');
    viewers.push(trader, watcher);
    await trader.sendUntil(click, /^\{"action":"invoked"/);
    await watcher.sendUntil(click, /^\{"action":"invoked"/);
    const refused = watcher.actions('invoked').at(-1).data;
    assert.equal(refused.ok, false);
    assert.match(refused.error, /read-only viewer: the action `trade` was not sent/);
    assert.ok(watcher.actions('log').some((l) => l.level === 'WARN' && /read-only viewer/.test(l.message)));
    const entries = async (id) => (await r.call('XRANGE', `velmora:buy:out:${id}`, '-', '+')) ?? [];
    const trades = async () =>
      [...(await entries('desk-1')), ...(await entries('wall'))]
        .map(([, f]) => ({ viewer: f[1], field: f[2], value: f[3] }))
        .filter((e) => e.field === 'line' && e.value.includes('"trade"'));
    const deadline = performance.now() + 10000;
    while (!(await trades()).length && performance.now() < deadline) await new Promise((ok) => setTimeout(ok, 100));
    await new Promise((resolve) => setTimeout(resolve, 1000)); // a click let through would be there by now
    assert.deepEqual(await trades(), [
      { viewer: 'desk-1', field: 'line', value: '{"action":"trade","data":{"qty":2,"side":"buy"}}' },
    ]);
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});

test('a recorded session replays at --max to the same lines; --from skips the waits before it', async () => {
  const r = await startRedis();
  const record = join(dir, 'session.jsonl');
  try {
    const live = await attach(r.url('rec'), '--from', 'start', '--record', record);
    try {
      for (let n = 1; n <= 25; n++) await publish(r, 'rec', seq(n));
      await publish(r, 'rec', 'not json, recorded all the same');
      await until(() => seen(live).at(-1) === 25 && live.actions('echo').length >= 1);
    } finally {
      await live.close();
    }
    const recorded = readFileSync(record, 'utf8')
      .trim()
      .split('\n')
      .map((l) => JSON.parse(l));
    assert.ok(recorded.every((e) => typeof e.t === 'number' && typeof e.line === 'string'));
    const replayed = await startVelmora({ fixture: true, args: ['replay', record, '--max'] });
    try {
      await replayed.waitForLine(/replay finished: 26 lines/, 20000);
      await until(() => seen(replayed).length === 25 && replayed.actions('echo').some((e) => e.data.startsWith('not json')));
      assert.deepEqual(seen(replayed), seen(live));
    } finally {
      await replayed.close();
    }

    // The session itself, replayed from the broker at --max: the same lines again.
    const fromBroker = await startVelmora({ fixture: true, args: ['replay', r.url('rec'), '--max'] });
    try {
      await fromBroker.waitForLine(/replay finished: 26 lines/, 20000);
      await until(() => seen(fromBroker).length === 25);
      assert.deepEqual(seen(fromBroker), seen(live));
    } finally {
      await fromBroker.close();
    }

    // A minute of silence before the last line: from 59 s on, it comes a second later, not a minute.
    const paced = join(dir, 'paced.jsonl');
    const t0 = 1797472800000;
    const lines = [
      [0, seq(1)],
      [1000, seq(2)],
      [2000, seq(3)],
      [60000, seq(4)],
    ];
    writeFileSync(paced, lines.map(([t, line]) => JSON.stringify({ line, t: t0 + t })).join('\n') + '\n');
    const fromMid = await startVelmora({ fixture: true, args: ['replay', paced, '--from', '59'] });
    try {
      await fromMid.waitForLine(/replay finished: 4 lines/, 20000);
      await until(() => seen(fromMid).length === 4);
      assert.deepEqual(seen(fromMid), [1, 2, 3, 4]);
    } finally {
      await fromMid.close();
    }
  } finally {
    await r.close();
  }
});

test('VELMORA_RECORD records the lines of standard input too', async () => {
  const record = join(dir, 'stdin.jsonl');
  const v = await startVelmora({ fixture: true, env: { VELMORA_RECORD: record } });
  try {
    await v.sendUntil(seq(1), /"seq"/);
    v.send('  second line, trimmed as read  ');
    await v.waitForLine(/second line/);
  } finally {
    await v.close();
  }
  const recorded = readFileSync(record, 'utf8')
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l));
  assert.ok(recorded.length >= 2);
  assert.deepEqual(recorded.at(-1).line, 'second line, trimmed as read');
  assert.ok(recorded.every((e) => e.line === seq(1) || e.line === 'second line, trimmed as read'));
  assert.ok(recorded.every((e, i) => i === 0 || e.t >= recorded[i - 1].t));
});

test('bad entries are refused with diagnostics; credentials never appear in any output', async () => {
  const password = 'hunter2-s3cret';
  const r = await startRedis({ password });
  const record = join(dir, 'bad.jsonl');
  const v = await startVelmora({ args: ['attach', r.url('bad'), '--from', 'start', '--record', record] });
  try {
    await r.call('XADD', 'velmora:bad:in', '*', 'line', 'not json at all');
    await r.call('XADD', 'velmora:bad:in', '*', 'text', 'no line field');
    await r.call('XADD', 'velmora:bad:in', '*', 'line', JSON.stringify({ action: '<img src=x onerror=alert(1)>' }));
    await r.call('XADD', 'velmora:bad:in', '*', 'line', JSON.stringify({ action: 'set_layout', layout: 'single' }));
    await v.waitForLine((l) => l.includes('no text field `line`'), 20000);
    const pageLog = (pred) => v.waitForLine((l) => l.includes('"target":"page"') && pred(l), 20000);
    await pageLog((l) => /not JSON|JSON/i.test(l));
    await pageLog((l) => l.includes('unknown action'));
    // Nothing of the credentials in the process's own listing either.
    const cmdline = readFileSync(`/proc/${v.child.pid}/cmdline`, 'utf8');
    assert.ok(!cmdline.includes(password), cmdline);
  } finally {
    await v.close();
    await r.close();
  }
  const everything = v.lines.join('\n') + v.stderr + readFileSync(record, 'utf8');
  assert.ok(!everything.includes(password));
  // Every address shown is the display form, without its user either.
  const shown = everything.match(/rediss?:\/\/[^\s"]*/g) ?? [];
  assert.ok(shown.length > 0);
  for (const address of shown) assert.match(address, /^redis:\/\/127\.0\.0\.1:\d+\/0\/bad/);
  // A wrong password is said without repeating it.
  const wrong = await startRedis({ password });
  const w = await startVelmora({ args: ['attach', `redis://default:not-${password}@127.0.0.1:${wrong.port}/0/bad`] });
  try {
    await until(() => w.lines.some((l) => l.includes('refused the credentials')));
  } finally {
    await w.close();
    await wrong.close();
  }
  assert.ok(!(w.lines.join('\n') + w.stderr).includes(password));
});

test('rediss:// checks the server against the CA given, and refuses one it cannot trust', async () => {
  // A CA of the test's own and a server certificate from it for localhost and 127.0.0.1.
  const file = (name) => join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  openssl(
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-keyout',
    file('ca.key'),
    '-out',
    file('ca.pem'),
    '-days',
    '2',
    '-subj',
    '/CN=velmora-test-ca',
  );
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', file('srv.key'), '-out', file('srv.csr'), '-subj', '/CN=localhost');
  writeFileSync(file('ext.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  openssl(
    'x509',
    '-req',
    '-in',
    file('srv.csr'),
    '-CA',
    file('ca.pem'),
    '-CAkey',
    file('ca.key'),
    '-CAcreateserial',
    '-out',
    file('srv.pem'),
    '-days',
    '2',
    '-extfile',
    file('ext.cnf'),
  );
  const r = await startRedis({ tls: { cert: file('srv.pem'), key: file('srv.key'), caText: readFileSync(file('ca.pem')) } });
  const viewers = [];
  try {
    await publish(r, 'tls', seq(1));
    const url = `rediss://localhost:${r.port}/tls`;
    const trusting = await attach(url, '--from', 'start', '--ca', file('ca.pem'));
    const doubting = await attach(url, '--from', 'start');
    viewers.push(trusting, doubting);
    await until(() => seen(trusting).length === 1);
    await until(() => doubting.lines.some((l) => l.includes('TLS handshake failed')));
    assert.deepEqual(seen(doubting), []);
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});
