// Attached windows against a broker that misbehaves or a window that stood still, through the real
// binary with the echo fixture page and a private redis-server on 127.0.0.1 (tests/shared/redis.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startVelmora } from './velmora.mjs';
import { startRedis } from '../shared/redis.mjs';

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
