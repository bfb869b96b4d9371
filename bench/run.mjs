// Native benchmarks. Prints figures; asserts nothing. Needs an X display (bench/run.sh starts Xvfb).
//   node bench/run.mjs [--rounds N] [--only startup|throughput|memory]
// Start-up: exec -> "__READY__" of velmora against exec -> first script message of a bare WebKitGTK
// window, alternating, in the same run. Throughput: small lines per second from stdin to a page
// listener. One 100 MB line: time to arrive whole, RSS of host + web processes before, at peak and
// after. Idle RSS of host + web processes against the bare window.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startVelmora } from '../tests/e2e/velmora.mjs';
import { treeRss } from './proc-memory.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.VELMORA_BUILD ?? join(root, 'build');
const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const rounds = Number(option('--rounds')) || 5;
const only = option('--only'); // startup | throughput | memory
const runs = (part) => !only || only === part;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (kb) => (kb / 1024).toFixed(1);

// CPU seconds (user + system) used so far by pid and each descendant, by process name.
function treeCpu(pid) {
  const tick = 100; // USER_HZ on Linux
  const byName = {};
  const children = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(entry), { name, cpu: (Number(fields[11]) + Number(fields[12])) / tick });
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended
    }
  }
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    const s = stats.get(p);
    if (s) byName[s.name] = (byName[s.name] ?? 0) + s.cpu;
    stack.push(...(children.get(p) ?? []));
  }
  return byName;
}

const cpuSince = (before, after) =>
  Object.fromEntries(Object.entries(after).map(([name, cpu]) => [name, cpu - (before[name] ?? 0)]));
const cpuText = (used) =>
  Object.entries(used)
    .filter(([, cpu]) => cpu > 0.005)
    .map(([name, cpu]) => `${name} ${cpu.toFixed(2)} s`)
    .join(', ');

// Starts a program and resolves with the milliseconds from exec to its first stdout line equal to `line`.
function timeToLine(bin, args, line) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'ignore'] });
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      if (buffer.split('\n').includes(line)) {
        const ms = performance.now() - started;
        child.stdout.removeAllListeners('data');
        child.stdout.resume();
        resolve({ ms, child });
      }
    });
    child.on('error', reject);
  });
}

async function stop(child) {
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
  await exited;
  clearTimeout(timer);
}

const velmora = join(build, 'velmora');
const benchHost = join(build, 'bench', 'velmora-wire-bench');
const bare = join(build, 'bench', 'velmora-bare-window');
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

console.log(`Velmora native benchmarks (load average ${load()}, ${rounds} rounds)`);

// --- start-up -----------------------------------------------------------------------------------
if (runs('startup')) {
  const real = [],
    benchPage = [],
    baseline = [];
  for (let i = 0; i < rounds; i++) {
    for (const [list, bin, args, line] of [
      [baseline, bare, [], 'first-message'],
      [real, velmora, [], '__READY__'],
      [benchPage, benchHost, [], '__READY__'],
    ]) {
      const { ms, child } = await timeToLine(bin, args, line);
      list.push(ms);
      await stop(child);
    }
  }
  const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  console.log('\nStart-up (ms, each round; median)');
  console.log(`  bare window exec -> first script message:     ${fmt(baseline)}; median ${median(baseline).toFixed(0)}`);
  console.log(`  velmora (real page) exec -> __READY__:         ${fmt(real)}; median ${median(real).toFixed(0)}`);
  console.log(`  velmora (minimal page) exec -> __READY__:      ${fmt(benchPage)}; median ${median(benchPage).toFixed(0)}`);
  const pairs = real.map((r, i) => r - baseline[i]);
  console.log(
    `  velmora (real page) minus bare, per round:     ${fmt(pairs)}; median ${median(pairs).toFixed(0)} (target <= 250)`,
  );
  const minimalPairs = benchPage.map((r, i) => r - baseline[i]);
  console.log(`  velmora (minimal page) minus bare, per round:  ${fmt(minimalPairs)}; median ${median(minimalPairs).toFixed(0)}`);
}

// --- throughput and the long line ----------------------------------------------------------------
if (runs('throughput')) {
  const v = await startVelmora({ bin: benchHost });
  await v.sendUntil('ping', '{"action":"pong","data":null}');
  console.log('\nstdin -> page listener');
  for (const n of [50000, 200000]) {
    const lines = [];
    for (let i = 0; i < n; i++) lines.push(`{"action":"update_series","i":${i}}`);
    const payload = lines.join('\n') + '\nend\n';
    const cpuBefore = treeCpu(v.child.pid);
    const started = performance.now();
    v.write(payload);
    const counted = JSON.parse(await v.waitForLine(/^\{"action":"counted"/, 600000)).data;
    const seconds = (performance.now() - started) / 1000;
    const used = cpuSince(cpuBefore, treeCpu(v.child.pid));
    const busiest = Math.max(...Object.values(used));
    console.log(
      `  ${counted.count} small lines in ${seconds.toFixed(2)} s: ${Math.round(counted.count / seconds)} lines/s wall (target >= 50000)`,
    );
    console.log(`    CPU: ${cpuText(used)}; the busiest process alone allows ${Math.round(counted.count / busiest)} lines/s`);
  }

  await sleep(3000);
  const pid = v.child.pid;
  const before = treeRss(pid);
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, treeRss(pid));
  }, 100);
  const size = 100 * 1024 * 1024;
  const line = Buffer.alloc(size + 1, 'a');
  line[size - 1] = 'z'.charCodeAt(0);
  line[size] = 10;
  const cpuBefore = treeCpu(pid);
  const started = performance.now();
  v.write(line);
  const long = JSON.parse(await v.waitForLine(/^\{"action":"long"/, 600000)).data;
  const arrived = (performance.now() - started) / 1000;
  const used = cpuSince(cpuBefore, treeCpu(pid));
  await sleep(1000);
  clearInterval(sampler);
  const after1 = treeRss(pid);
  await sleep(10000);
  const after10 = treeRss(pid);
  console.log(
    `  one 100 MB line: arrived ${long.length === size && long.last === 122 ? 'whole' : `BROKEN (length ${long.length})`} in ${arrived.toFixed(2)} s; CPU: ${cpuText(used)}`,
  );
  console.log(
    `  RSS host + web processes: before ${mib(before)} MiB, peak ${mib(peak)} MiB, 1 s after ${mib(after1)} MiB, 11 s after ${mib(after10)} MiB`,
  );
  await v.close();
}

// --- idle memory --------------------------------------------------------------------------------
if (runs('memory')) {
  const settle = 8000;
  const idle = async (bin, args, line) => {
    const { child } = await timeToLine(bin, args, line);
    await sleep(settle);
    const rss = treeRss(child.pid);
    await stop(child);
    return rss;
  };
  const realRss = [],
    bareRss = [],
    barePageRss = [];
  const pageUri = `file://${join(root, 'src-frontend', 'dist', 'index.html')}`;
  for (let i = 0; i < Math.min(rounds, 3); i++) {
    realRss.push(await idle(velmora, [], '__READY__'));
    bareRss.push(await idle(bare, [], 'first-message'));
    // The same page in the bare window (it never posts a message; wait for the view instead).
    const child = spawn(bare, [pageUri], { stdio: ['ignore', 'ignore', 'ignore'] });
    await sleep(settle + 4000);
    barePageRss.push(treeRss(child.pid));
    await stop(child);
  }
  console.log(`\nIdle RSS, host + web processes (${settle / 1000} s after start-up; median of ${realRss.length})`);
  console.log(`  velmora with the real page:       ${mib(median(realRss))} MiB`);
  console.log(
    `  bare window, one-line page:       ${mib(median(bareRss))} MiB  (ratio ${(median(realRss) / median(bareRss)).toFixed(2)}, target <= 1.1)`,
  );
  console.log(
    `  bare window, the same page file:  ${mib(median(barePageRss))} MiB  (ratio ${(median(realRss) / median(barePageRss)).toFixed(2)})`,
  );
}
