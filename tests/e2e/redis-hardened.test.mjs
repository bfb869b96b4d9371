// Attached windows against a broker that misbehaves or a window that stood still, through the real
// binary with the echo fixture page and a private redis-server on 127.0.0.1 (tests/shared/redis.mjs).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startVelmora, velmoraBin } from './velmora.mjs';
import { startRedis } from '../shared/redis.mjs';

const dir = mkdtempSync(join(tmpdir(), 'velmora-redis-hard-'));
after(() => rmSync(dir, { recursive: true, force: true }));

const seq = (n) => JSON.stringify({ fixture: 'seq', n });
const seen = (v) => v.actions('seq').map((a) => a.data);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, ms = 20000) => {
  const deadline = performance.now() + ms;
  while (!what()) {
    if (performance.now() > deadline) throw new Error(`gave up waiting after ${ms} ms`);
    await sleep(50);
  }
};
const publish = (r, name, line) => r.call('XADD', `velmora:${name}:in`, '*', 'line', line);
const attach = (url, ...args) => startVelmora({ fixture: true, args: ['attach', url, ...args] });
const connections = async (r) => Number(/total_connections_received:(\d+)/.exec(await r.call('INFO', 'stats'))[1]);

test('a broker that takes the connection but refuses the read: backed off, told once, one card', async () => {
  const r = await startRedis();
  await r.call('SET', 'velmora:wt:in', 'not a stream');
  const v = await attach(r.url('wt'), '--from', 'start');
  try {
    const before = await connections(r);
    await sleep(12000);
    const made = (await connections(r)) - before;
    // 0.2, 0.4, 0.8, 1.6, 3.2, 6.4 s (each +-25 %) between attempts: at most 7 in 12 s; without a
    // back-off that grows across connects it was five a second.
    assert.ok(made <= 8, `${made} connections in 12 s`);
    const told = v.actions('log').filter((l) => /WRONGTYPE/.test(l.message));
    assert.equal(told.length, 1, told.map((l) => l.message).join('\n'));
    const cards = v.actions('echo').filter((e) => e.data.includes('show_notification') && e.data.includes('WRONGTYPE'));
    assert.equal(cards.length, 1);
    assert.match(cards[0].data, /"id":"redis-link"/);
    // Mended: the window says so in the same card and shows the stream.
    await r.call('DEL', 'velmora:wt:in');
    await publish(r, 'wt', seq(1));
    await until(() => seen(v).at(-1) === 1, 30000);
    await until(() => v.actions('log').some((l) => /^connected to .* again; resuming after entry/.test(l.message)));
    const again = v.actions('echo').filter((e) => e.data.includes('again; resuming'));
    assert.match(again[0].data, /"id":"redis-link"/);
  } finally {
    await v.close();
    await r.close();
  }
});

test('a window stopped while the stream was trimmed behind it says so and takes the newest snapshot', async () => {
  const r = await startRedis();
  const v = await attach(r.url('stopped'), '--from', 'start');
  try {
    await publish(r, 'stopped', seq(1));
    await until(() => seen(v).length === 1);
    // Stopped with its connection open (no reconnect to notice anything by).
    process.kill(v.child.pid, 'SIGSTOP');
    try {
      for (let n = 2; n <= 40; n++) await publish(r, 'stopped', seq(n));
      const upto = (await r.call('XREVRANGE', 'velmora:stopped:in', '+', '-', 'COUNT', '1'))[0][0];
      await r.call('HSET', 'velmora:stopped:snapshot', 'upto', upto, 'lines', [seq(1), seq(40)].join('\n'));
      await r.call('XTRIM', 'velmora:stopped:in', 'MINID', upto);
      await sleep(4000);
    } finally {
      process.kill(v.child.pid, 'SIGCONT');
    }
    for (let n = 41; n <= 45; n++) await publish(r, 'stopped', seq(n));
    await until(() => seen(v).at(-1) === 45);
    const logs = v.actions('log').map((l) => l.message);
    assert.ok(
      logs.some((m) => /^the stream now starts at entry \d+-\d+, after entry \d+-\d+ applied last/.test(m)),
      logs.join('\n'),
    );
    // The snapshot's picture (its last line, 40) came before what followed it.
    const shown = seen(v);
    assert.deepEqual(shown.slice(-6), [40, 41, 42, 43, 44, 45]);
  } finally {
    await v.close();
    await r.close();
  }
});

test('the address and password off the command line: VELMORA_REDIS_URL, --url-file (0600), REDISCLI_AUTH', async () => {
  const password = 'pa55-w0rd-kept-off';
  const r = await startRedis({ password });
  await publish(r, 'secret', seq(1));
  const url = r.url('secret');
  const bare = r.url('secret', { credentials: false });
  const file = join(dir, 'url');
  writeFileSync(file, url + '\n');
  chmodSync(file, 0o644);
  const viewers = [];
  try {
    // A file others may read is refused, naming its mode, before anything starts.
    const loose = spawnSync(velmoraBin({ fixture: true }), ['attach', '--url-file', file], { encoding: 'utf8' });
    assert.equal(loose.status, 2);
    assert.match(loose.stderr, /has mode 0644: .*readable by its owner only/);
    assert.ok(!loose.stderr.includes(password));
    chmodSync(file, 0o600);
    const ways = [
      { args: ['--url-file', file] },
      { args: [], env: { VELMORA_REDIS_URL: url } },
      { args: [bare], env: { REDISCLI_AUTH: password } },
      { args: [url], warned: true },
    ];
    for (const way of ways) {
      const v = await startVelmora({ fixture: true, args: ['attach', ...way.args, '--from', 'start'], env: way.env ?? {} });
      viewers.push(v);
      await until(() => seen(v).length === 1);
      assert.ok(!readFileSync(`/proc/${v.child.pid}/cmdline`, 'utf8').includes(password));
      const warned = v.actions('log').some((l) => l.level === 'WARN' && /password was given on the command line/.test(l.message));
      assert.equal(warned, Boolean(way.warned), JSON.stringify(way.args));
      assert.ok(!v.lines.join('\n').includes(password));
    }
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});

test('attach and replay: no notice when standard input ends; --timezone wins over the feed; --help exits 0', async () => {
  for (const args of [
    ['attach', '--help'],
    ['replay', '--help'],
    ['attach', 'redis://127.0.0.1:1/x', '--from', 'now', '--help'],
  ]) {
    const run = spawnSync(velmoraBin(), args, { encoding: 'utf8' });
    assert.equal(run.status, 0, args.join(' '));
    assert.match(run.stdout, /velmora attach/);
  }
  const r = await startRedis();
  await publish(r, 'tz', JSON.stringify({ action: 'set_timezone', data: { timezone: 'Asia/Tokyo' } }));
  await publish(r, 'tz', seq(1));
  const v = await startVelmora({
    fixture: true,
    args: ['attach', r.url('tz'), '--from', 'start', '--timezone', 'Europe/Berlin'],
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    await until(() => seen(v).length === 1);
    await publish(r, 'tz', seq(2));
    await until(() => seen(v).length === 2);
    const zones = v
      .actions('echo')
      .filter((e) => e.data.includes('set_timezone'))
      .map((e) => JSON.parse(e.data).data.timezone);
    assert.ok(zones.length >= 2 && zones.every((z) => z === 'Europe/Berlin'), zones.join());
    assert.ok(!v.lines.some((l) => /standard input closed/.test(l)), v.lines.join('\n'));
    assert.ok(!v.actions('echo').some((e) => e.data.includes('input_closed')));
  } finally {
    await v.close();
    await r.close();
  }
});

test('a session not published yet: said on stdout and in the window, then followed once it is', async () => {
  const r = await startRedis();
  const v = await attach(r.url('not-yet'));
  try {
    await until(() => v.actions('log').some((l) => l.level === 'WARN' && /^no session `not-yet` at redis:/.test(l.message)));
    await until(() => v.actions('echo').some((e) => e.data.includes('show_notification') && e.data.includes('no session')));
    await publish(r, 'not-yet', seq(1));
    await until(() => seen(v).length === 1);
    await until(() => v.actions('log').some((l) => /session `not-yet` is published now/.test(l.message)));
  } finally {
    await v.close();
    await r.close();
  }
});

test('rediss:// to a server that requires client certificates: --cert/--key, and the Python client too', async () => {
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
  const signed = (name, cn, ext) => {
    openssl(
      'req',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-keyout',
      file(`${name}.key`),
      '-out',
      file(`${name}.csr`),
      '-subj',
      `/CN=${cn}`,
    );
    writeFileSync(file(`${name}.cnf`), ext);
    const args = ['x509', '-req', '-in', file(`${name}.csr`), '-CA', file('ca.pem'), '-CAkey', file('ca.key')];
    openssl(...args, '-CAcreateserial', '-out', file(`${name}.pem`), '-days', '2', '-extfile', file(`${name}.cnf`));
  };
  signed('srv', 'localhost', 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  signed('client', 'velmora-viewer', 'extendedKeyUsage=clientAuth\n');
  const r = await startRedis({
    tls: {
      cert: file('srv.pem'),
      key: file('srv.key'),
      caText: readFileSync(file('ca.pem')),
      clientCa: file('ca.pem'),
      clientCertText: readFileSync(file('client.pem')),
      clientKeyText: readFileSync(file('client.key')),
    },
  });
  const viewers = [];
  try {
    await publish(r, 'mtls', seq(1));
    const url = `rediss://localhost:${r.port}/mtls`;
    const ca = ['--ca', file('ca.pem')];
    const withCert = await attach(url, '--from', 'start', ...ca, '--cert', file('client.pem'), '--key', file('client.key'));
    const without = await attach(url, '--from', 'start', ...ca);
    viewers.push(withCert, without);
    await until(() => seen(withCert).length === 1);
    // A TLS 1.3 server checks the client's certificate after the handshake: the first command fails.
    await until(() =>
      without.actions('log').some((l) => l.level === 'WARN' && /connection to rediss:.*--cert FILE/.test(l.message)),
    );
    const told = without.actions('log').filter((l) => l.level === 'WARN' && /connection to rediss:/.test(l.message));
    assert.equal(told.length, 1, told.map((l) => l.message).join('\n'));
    assert.deepEqual(seen(without), []);
    // The publisher's side: cert= and key= in the address's query.
    // Debian's python3 has redis-py (python3-redis); another python3 first on PATH may not.
    const python = spawnSync(
      existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3',
      [
        '-c',
        `import sys; sys.path.insert(0, ${JSON.stringify(join(import.meta.dirname, '../../clients/python'))})
from velmora import Velmora
p = Velmora.publish(sys.argv[1], "mtls", timezone=None)
p.send({"fixture": "seq", "n": 2, "action": "probe_line"})
p.close()`,
        `rediss://localhost:${r.port}/0?ssl_ca_certs=${file('ca.pem')}&cert=${file('client.pem')}&key=${file('client.key')}`,
      ],
      { encoding: 'utf8', timeout: 30000 },
    );
    assert.equal(python.status, 0, python.stderr);
    await until(() => seen(withCert).at(-1) === 2);
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});

test("under docs/remote.md's ACL layout a viewer follows the session and its clicks go to its own stream", async () => {
  const r = await startRedis();
  const doc = readFileSync(join(import.meta.dirname, '../../docs/remote.md'), 'utf8');
  const layout = /```acl\n([\s\S]*?)```/.exec(doc)[1].trim().split('\n');
  for (const line of layout) await r.call('ACL', 'SETUSER', ...line.split(/\s+/).slice(1));
  const as = (user, password) => `redis://${user}:${password}@127.0.0.1:${r.port}/0/desk`;
  await publish(r, 'desk', seq(1));
  const viewers = [];
  try {
    const alice = await attach(as('velmora-desk-alice', 'ALICE-PASSWORD'), '--viewer', 'alice', '--from', 'start');
    const wall = await attach(as('velmora-desk-wall', 'WALL-PASSWORD'), '--viewer', 'wall', '--read-only', '--from', 'start');
    viewers.push(alice, wall);
    await until(() => seen(alice).length === 1 && seen(wall).length === 1);
    const click = {
      fixture: 'invoke',
      cmd: 'emit_to_backend',
      args: { action: 'trade', data: { qty: 2, side: 'buy', sl: null, tp: null } },
    };
    await alice.sendUntil(click, /^\{"action":"invoked"/);
    let mine = [];
    const deadline = performance.now() + 10000;
    while (!mine.some(([, f]) => f[2] === 'line') && performance.now() < deadline) {
      mine = (await r.call('XRANGE', 'velmora:desk:out:alice', '-', '+')) ?? [];
      await sleep(100);
    }
    assert.ok(mine.some(([, f]) => f[2] === 'line' && f[3].includes('"trade"')));
    // The read-only user may write nothing: its request for a snapshot is refused, and said once.
    await until(() => wall.actions('log').some((l) => /the broker refused an action line: NOPERM/.test(l.message)));
    assert.equal(await r.call('EXISTS', 'velmora:desk:out:wall'), 0);
  } finally {
    await Promise.all(viewers.map((v) => v.close()));
    await r.close();
  }
});
