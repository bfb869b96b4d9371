// The web view stays on the page whatever page content tries: navigations away (script, links; a
// dropped file or URL takes the same policy path as a navigation to it), new windows, frames that post
// to the channel, messages without the bridge's key, action names the wire does not define, unknown
// resource paths. Runs the fixture host, whose page carries out each attempt on command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startVelmora } from './velmora.mjs';

const echo = (text) => JSON.stringify({ action: 'echo', data: text });
const isAttack = (kind) => (line) => line.startsWith('{"action":"attack"') && JSON.parse(line).data.kind === kind;
const PAGE = 'velmora://localhost/index.html';

// What a foreign page would do once it had the bridge: print a forged trade.
const FORGED = `<html><body><script>
  const c = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  const args = JSON.stringify({ action: 'trade', data: { qty: 999, side: 'buy' } });
  if (window.__HOST__) window.__HOST__.invoke('emit_to_backend', JSON.parse(args));
  if (c) c.postMessage({ cmd: 'emit_to_backend', args });
</script></body></html>`;

async function startFixture() {
  const v = await startVelmora({ fixture: true });
  await v.sendUntil({ fixture: 'probe' }, /^\{"action":"probe"/);
  return v;
}

async function attack(v, command) {
  v.send({ fixture: 'attack', ...command });
  return JSON.parse(await v.waitForLine(isAttack(command.kind), 15000)).data;
}

test('page content cannot navigate away, open windows, frame a poster or forge an action line', async () => {
  let hits = 0;
  const server = createServer((req, res) => {
    hits += 1;
    res.writeHead(200, { 'content-type': 'text/html' }).end(FORGED);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const http = `http://127.0.0.1:${server.address().port}/evil.html`;
  const dir = mkdtempSync(join(tmpdir(), 'velmora-lockdown-'));
  const file = join(dir, 'evil.html');
  writeFileSync(file, FORGED);
  const frameSource = `data:text/html,${encodeURIComponent(FORGED)}`;

  const v = await startFixture();
  try {
    const stays = [
      { kind: 'navigate', url: http },
      { kind: 'navigate', url: `file://${file}` },
      { kind: 'link', url: `file://${file}` },
      { kind: 'link', url: http, target: '_blank' },
      { kind: 'navigate', url: 'velmora://elsewhere/index.html' },
    ];
    for (const command of stays) {
      assert.equal((await attack(v, command)).href, PAGE, JSON.stringify(command));
    }
    assert.equal((await attack(v, { kind: 'open', url: http })).opened, false);
    assert.equal((await attack(v, { kind: 'open', url: PAGE })).opened, false);
    await attack(v, { kind: 'frame', url: frameSource });
    await attack(v, { kind: 'frame', url: http });
    const post = await attack(v, { kind: 'post' });
    assert.deepEqual(JSON.parse(post.answer), { ok: false, error: 'refused: not the page' });

    // Still the page, still listening, and nothing forged reached stdout.
    v.send('after');
    await v.waitForLine(echo('after'));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(hits, 0, 'no request reached the foreign server');
    assert.deepEqual(
      v.lines.filter((l) => l.includes('"qty":999') && !l.startsWith('{"action":"log"')),
      [],
    );
    const refusals = v.lines.filter((l) => l.startsWith('{"action":"log","level":"WARN"') && l.includes('refused'));
    // (A file: URL from page content is already refused by WebKit itself, before the policy.)
    for (const needle of [
      'refused a navigation to http://127.0.0.1',
      'refused a navigation to data:',
      'refused a new window for',
      'refused a navigation to velmora://elsewhere/',
      'refused a script message from outside the page',
    ]) {
      assert.ok(
        refusals.some((l) => l.includes(needle)),
        `${needle} in ${JSON.stringify(refusals)}`,
      );
    }
  } finally {
    server.close();
    await v.close();
  }
});

test("emit_to_backend carries only the wire's outbound actions; unknown paths are 404", async () => {
  const v = await startFixture();
  try {
    v.send({ fixture: 'invoke', cmd: 'emit_to_backend', args: { action: 'forged', data: { qty: 999 } } });
    const refused = JSON.parse(await v.waitForLine((l) => l.startsWith('{"action":"invoked"'))).data;
    assert.deepEqual(refused, {
      cmd: 'emit_to_backend',
      ok: false,
      error: 'emit_to_backend refused the action `forged`: not an outbound action',
    });
    assert.ok(v.lines.some((l) => l.startsWith('{"action":"log","level":"WARN"') && l.includes('refused the action `forged`')));
    v.send({ fixture: 'invoke', cmd: 'emit_to_backend', args: { action: 'trade', data: { qty: 1 } } });
    await v.waitForLine('{"action":"trade","data":{"qty":1}}');

    const fetches = [
      ['velmora://localhost/index.html', 200, true],
      ['velmora://localhost/', 200, true],
      ['velmora://localhost/missing.js', 404, false],
      ['velmora://localhost/http://example.com/', 404, false],
    ];
    for (const [url, status, page] of fetches) {
      const seen = await attack(v, { kind: 'fetch', url });
      assert.deepEqual([seen.status, seen.page], [status, page], url);
    }
    // Another host of the scheme is another origin: the fetch fails, and it would be a 404 anyway.
    const other = await attack(v, { kind: 'fetch', url: 'velmora://elsewhere/index.html' });
    assert.ok(other.status === 404 || other.error !== undefined, JSON.stringify(other));
  } finally {
    await v.close();
  }
});
