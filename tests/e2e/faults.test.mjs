// The host under faults, through the real binary: the web process killed (idle and while streaming)
// and a crash loop, a page that starts slowly, a controlling process that stops reading, and the
// signals a user may send. Uses the host built with the echo fixture page, and the real one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { startVelmora } from './velmora.mjs';
import { T0 } from '../shared/bars.mjs';

const echo = (text) => JSON.stringify({ action: 'echo', data: text });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Child processes of `pid` as [pid, command name].
function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push([Number(entry), name]);
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// The pid of the web process under `pid` (its descendants searched), or undefined.
function webProcess(pid) {
  const stack = [pid];
  while (stack.length) {
    for (const [child, name] of children(stack.pop())) {
      if (name.startsWith('WebKitWebProces')) return child;
      stack.push(child);
    }
  }
  return undefined;
}

async function waitForWebProcess(pid, ms = 30000, other = undefined) {
  const deadline = performance.now() + ms;
  for (;;) {
    const found = webProcess(pid);
    if (found && found !== other) return found;
    if (performance.now() > deadline) throw new Error('no web process found');
    await sleep(20);
  }
}

// Sent once, right after "__READY__": the host holds it until the page listens.
async function startFixture() {
  const v = await startVelmora({ fixture: true });
  v.send('synced');
  await v.waitForLine(echo('synced'), 60000);
  return v;
}

const isReloaded = (line) => line.startsWith('{"action":"page_reloaded"');

async function killWebProcess(v) {
  const pid = await waitForWebProcess(v.child.pid);
  process.kill(pid, 'SIGKILL');
  return pid;
}

test('a killed web process is reported, replaced, announced, and lines sent meanwhile arrive in order', async () => {
  const v = await startFixture();
  try {
    await killWebProcess(v);
    for (let i = 0; i < 50; i++) v.send(`after ${i}`); // the page is gone or going: held by the host
    const error = JSON.parse(await v.waitForLine((l) => l.includes('"level":"ERROR"') && l.includes('web process'), 60000));
    assert.match(error.message, /the page's web process ended \((crashed|exceeded_memory_limit|terminated_by_api)\)/);
    const announced = JSON.parse(await v.waitForLine(isReloaded, 60000));
    assert.equal(announced.data.reloads, 1);
    assert.match(announced.data.reason, /^(crashed|exceeded_memory_limit|terminated_by_api)$/);
    await v.waitForLine(echo('after 49'), 60000);
    const echoes = v.lines.filter((l) => l.startsWith('{"action":"echo"'));
    // A line still on its way when the web process died is delivered again to the new page (twice
    // rather than lost): "synced" may come more than once, everything after the kill exactly once.
    const first = echoes.indexOf(echo('after 0'));
    assert.ok(first >= 1 && echoes.slice(0, first).every((l) => l === echo('synced')), JSON.stringify(echoes.slice(0, 3)));
    assert.deepEqual(
      echoes.slice(first),
      Array.from({ length: 50 }, (_, i) => echo(`after ${i}`)),
    );
    // The announcement comes before the first line the new page handles.
    assert.ok(v.lines.findIndex(isReloaded) < v.lines.indexOf(echo('after 0')));
  } finally {
    await v.close();
  }
});

test('a web process killed while lines stream loses none of those sent after the kill', async () => {
  const v = await startFixture();
  try {
    const total = 4000;
    let killed = -1;
    for (let i = 0; i < total; i++) {
      v.send(`n ${i}`);
      if (i === 1000) {
        killed = i;
        await killWebProcess(v);
      }
      if (i % 200 === 0) await sleep(5);
    }
    await v.waitForLine(echo(`n ${total - 1}`), 120000);
    const numbers = v.lines
      .filter((l) => l.startsWith('{"action":"echo","data":"n '))
      .map((l) => Number(JSON.parse(l).data.slice(2)));
    // Every line sent after the kill is there, in order, after the new page came (lines that were on
    // their way to the dead page may arrive twice, never out of order within the new page).
    const reloadedAt = v.lines.findIndex(isReloaded);
    assert.ok(reloadedAt > 0, 'page_reloaded announced');
    const afterReload = v.lines
      .slice(reloadedAt)
      .filter((l) => l.startsWith('{"action":"echo","data":"n '))
      .map((l) => Number(JSON.parse(l).data.slice(2)));
    for (let k = 1; k < afterReload.length; k++) assert.equal(afterReload[k], afterReload[k - 1] + 1);
    for (let i = killed + 1; i < total; i++) assert.ok(numbers.includes(i), `line ${i} arrived`);
  } finally {
    await v.close();
  }
});

test('the real page answers a screenshot request after its web process was killed', async () => {
  const v = await startVelmora();
  try {
    await killWebProcess(v);
    v.send({ action: 'create_line_series', chartId: 'chart-0', id: 'after', options: {}, name: 'AFTER' });
    v.send({
      action: 'set_series_data',
      chartId: 'chart-0',
      id: 'after',
      data: [
        { time: T0, value: 1 },
        { time: T0 + 60, value: 2 },
      ],
    });
    v.send({ action: 'take_screenshot', chartId: 'chart-0', filename: 'after-kill.png' });
    await v.waitForLine(isReloaded, 60000);
    const shot = JSON.parse(await v.waitForLine((l) => l.startsWith('{"action":"screenshot"'), 60000));
    assert.equal(shot.data.filename, 'after-kill.png');
    assert.match(shot.data.base64, /^data:image\/png;base64,/);
    // The commands sent after the kill ran on the new page without a script error.
    assert.ok(!v.lines.some((l) => l.includes('"action":"js_error"')), v.lines.filter((l) => l.includes('js_error')).join('\n'));
  } finally {
    await v.close();
  }
});

test('a crash loop ends the program with exit code 102 and a report', async () => {
  const v = await startFixture();
  let previous;
  for (let round = 1; round <= 3; round++) {
    previous = await waitForWebProcess(v.child.pid, 60000, previous);
    process.kill(previous, 'SIGKILL');
    if (round < 3) {
      await v.waitForLine((l) => isReloaded(l) && JSON.parse(l).data.reloads === round, 60000);
    }
  }
  const result = await Promise.race([v.exited, sleep(60000).then(() => 'still running')]);
  if (result === 'still running') await v.close();
  assert.deepEqual(result, { code: 102, signal: null });
  assert.ok(v.lines.some((l) => l.includes('"level":"ERROR"') && l.includes('3 times within a minute')));
  assert.match(v.stderr, /Backend Panic\]: the page's web process ended 3 times within a minute/);
});

test('lines sent while the page starts slowly are all delivered once it listens', async () => {
  // The web process is stopped as soon as it exists, so that "__READY__" comes after the time limit
  // with no page listening; then it is let go.
  let stopped;
  const watcher = setInterval(() => {
    if (stopped) return;
    for (const [pid, name] of children(process.pid)) {
      if (!name.startsWith('velmora')) continue;
      const web = webProcess(pid);
      if (web) {
        process.kill(web, 'SIGSTOP');
        stopped = web;
      }
    }
  }, 5);
  let v;
  try {
    v = await startVelmora({ fixture: true, readyTimeout: 60000 });
  } finally {
    clearInterval(watcher);
  }
  try {
    assert.ok(stopped, 'the web process was caught');
    for (let i = 0; i < 100; i++) v.send(`early ${i}`);
    await sleep(1000);
    process.kill(stopped, 'SIGCONT');
    await v.waitForLine(echo('early 99'), 60000);
    const echoes = v.lines.filter((l) => l.startsWith('{"action":"echo"'));
    assert.deepEqual(
      echoes,
      Array.from({ length: 100 }, (_, i) => echo(`early ${i}`)),
    );
  } finally {
    if (stopped) {
      try {
        process.kill(stopped, 'SIGCONT');
      } catch {
        // already gone
      }
    }
    await v.close();
  }
});

test('a controlling process that stops reading never keeps SIGTERM from closing the window', async () => {
  const v = await startFixture();
  v.child.stdout.pause(); // nobody reads: the pipe fills, then the host's output buffer
  const pad = 'x'.repeat(20000);
  for (let i = 0; i < 2000; i++) v.send(`${i} ${pad}`); // about 40 MB of echoes
  await sleep(3000);
  v.child.kill('SIGTERM');
  const result = await Promise.race([v.exited, sleep(60000).then(() => 'still running')]);
  v.child.stdout.resume();
  if (result === 'still running') await v.close();
  assert.deepEqual(result, { code: 0, signal: null });
});

test('signals a user may send never end the program with a crash', async () => {
  const cases = [
    ['SIGUSR1', 'runs on'],
    ['SIGUSR2', 'runs on'],
    ['SIGALRM', 'runs on'],
    ['SIGSEGV', 'runs on'],
    ['SIGHUP', 'closes'],
    ['SIGQUIT', 'closes'],
  ];
  for (const [signal, outcome] of cases) {
    const v = await startFixture();
    try {
      v.child.kill(signal);
      if (outcome === 'runs on') {
        await sleep(500);
        v.send(`after ${signal}`);
        await v.waitForLine(echo(`after ${signal}`), 30000);
        assert.equal(v.child.exitCode, null, signal);
      } else {
        const result = await Promise.race([v.exited, sleep(30000).then(() => 'still running')]);
        assert.deepEqual(result, { code: 0, signal: null }, signal);
      }
    } finally {
      await v.close();
    }
  }
});

// Whether the process has a thread of that name.
function hasThread(pid, name) {
  try {
    return readdirSync(`/proc/${pid}/task`).some((task) => {
      try {
        return readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() === name;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

test('SIGTERM sent early in start-up, before the window exists, still closes it with exit code 0', async () => {
  const v = await startVelmora({ fixture: true, stdio: ['ignore', 'ignore', 'pipe'] });
  // The output's writer thread is among the first things the program starts (before the display is
  // opened); before the program runs at all (while libraries load) nothing can catch a signal.
  const deadline = performance.now() + 30000;
  while (!hasThread(v.child.pid, 'stdout-writer') && performance.now() < deadline) await sleep(1);
  v.child.kill('SIGTERM');
  const result = await Promise.race([v.exited, sleep(60000).then(() => 'still running')]);
  if (result === 'still running') await v.close();
  assert.deepEqual(result, { code: 0, signal: null });
});

test('updates in flight when the web process dies leave no trace: no diagnostic, the same picture', async () => {
  const v = await startVelmora();
  const bars = [1, 2, 3, 4, 5, 6].map((i) => ({ time: T0 + 60 * i, open: 10, high: 12, low: 9, close: 11 }));
  const last = { ...bars[bars.length - 1], close: 11.5, high: 12.5 };
  // The controller's scene: what it sends again after a reload (the last bar as updated).
  const scene = [
    { action: 'create_candlestick_series', id: 'main', options: {} },
    { action: 'set_series_data', id: 'main', data: [...bars.slice(0, -1), last] },
  ];
  const shotOf = async (name) => {
    v.send({ action: 'take_screenshot', chartId: 'chart-0', filename: name });
    return JSON.parse(await v.waitForLine((l) => l.startsWith('{"action":"screenshot"') && l.includes(name), 60000)).data.base64;
  };
  try {
    v.send({ action: 'create_candlestick_series', id: 'main', options: {} });
    v.send({ action: 'set_series_data', id: 'main', data: bars });
    v.send({ action: 'update_series_data', id: 'main', data: last });
    const before = await shotOf('before.png');
    const seen = v.lines.length;
    // The same update again and again while the web process is killed: some are on their way then.
    let streaming = true;
    const stream = (async () => {
      while (streaming) {
        for (let i = 0; i < 50; i++) v.send({ action: 'update_series_data', id: 'main', data: last });
        await sleep(5);
      }
    })();
    await sleep(100);
    await killWebProcess(v);
    await sleep(300);
    streaming = false;
    await stream;
    await v.waitForLine(isReloaded, 60000);
    for (const command of scene) v.send(command);
    const after = await shotOf('after.png');
    const logs = v.lines
      .slice(seen)
      .filter((l) => l.startsWith('{"action":"log"') && JSON.parse(l).target === 'page')
      .map((l) => JSON.parse(l));
    assert.deepEqual(
      logs.filter((l) => l.level !== 'INFO'),
      [],
    );
    // The updates that reached the new page before the scene were left out, and counted once.
    assert.match(
      logs.find((l) => l.level === 'INFO')?.message ?? '',
      /command\(s\) meant for the page before it was loaded again \(crashed\)/,
    );
    assert.equal(after, before, 'the picture after the reload is the one before it');
  } finally {
    await v.close();
  }
});
