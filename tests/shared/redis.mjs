// A private redis-server for tests and benchmarks, and a small RESP client for it.
//
//   const r = await startRedis({ password });   // 127.0.0.1, a free port, no persistence
//   const t = await startRedis({ tls: { cert, key, caText } });  // TLS only
//   (with clientCa, clientCertText, clientKeyText: client certificates required, the tests' own given)
//   await r.call('XADD', 'velmora:s:in', '*', 'line', text); r.url('s'); r.port
//   await r.stop(); await r.start();            // the same port again (an empty server)
//   await r.close();                            // at the end: stops it, closes the clients
//
// The server is killed when the test process exits, and every wait is bounded.
import { spawn } from 'node:child_process';
import { createServer, connect } from 'node:net';
import { connect as connectTls } from 'node:tls';

const servers = new Set();
process.on('exit', () => {
  for (const child of servers) child.kill('SIGKILL');
});

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function encode(args) {
  const parts = [`*${args.length}\r\n`];
  for (const arg of args) {
    const bytes = Buffer.isBuffer(arg) ? arg : Buffer.from(String(arg));
    parts.push(`$${bytes.length}\r\n`, bytes, '\r\n');
  }
  return Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p))));
}

// Parses one reply at `at`; returns [value, next] or null when incomplete. Bulk strings come as text.
function parse(buffer, at) {
  const end = buffer.indexOf('\r\n', at);
  if (end < 0) return null;
  const kind = String.fromCharCode(buffer[at]);
  const head = buffer.toString('utf8', at + 1, end);
  const next = end + 2;
  if (kind === '+') return [head, next];
  if (kind === '-') return [new Error(head), next];
  if (kind === ':') return [Number(head), next];
  if (kind === '$') {
    const length = Number(head);
    if (length < 0) return [null, next];
    if (buffer.length < next + length + 2) return null;
    return [buffer.toString('utf8', next, next + length), next + length + 2];
  }
  if (kind === '*') {
    const count = Number(head);
    if (count < 0) return [null, next];
    const items = [];
    let cursor = next;
    for (let i = 0; i < count; i++) {
      const item = parse(buffer, cursor);
      if (!item) return null;
      items.push(item[0]);
      cursor = item[1];
    }
    return [items, cursor];
  }
  throw new Error(`not RESP: ${kind}`);
}

// One connection; calls are answered in order. `tls`: { ca } for a server that speaks TLS only.
export function respClient(port, { password, tls } = {}) {
  const socket = tls
    ? connectTls({ port, host: '127.0.0.1', ca: tls.ca, cert: tls.cert, key: tls.key, servername: 'localhost' })
    : connect(port, '127.0.0.1');
  socket.setNoDelay(true);
  let buffer = Buffer.alloc(0);
  const pending = [];
  let failure = null;
  const fail = (error) => {
    failure = error;
    for (const p of pending.splice(0)) p.reject(error);
  };
  socket.on('error', fail);
  socket.on('close', () => fail(new Error('connection closed')));
  socket.on('data', (chunk) => {
    buffer = buffer.length ? Buffer.concat([buffer, chunk]) : chunk;
    let at = 0;
    while (pending.length) {
      const reply = parse(buffer, at);
      if (!reply) break;
      at = reply[1];
      const p = pending.shift();
      if (reply[0] instanceof Error) p.reject(reply[0]);
      else p.resolve(reply[0]);
    }
    buffer = buffer.subarray(at);
  });
  const client = {
    call(...args) {
      if (failure) return Promise.reject(failure);
      return new Promise((resolve, reject) => {
        pending.push({ resolve, reject });
        socket.write(encode(args));
      });
    },
    close() {
      socket.destroy();
    },
  };
  if (password) client.call('AUTH', password).catch(() => {});
  return client;
}

// `tls`: { cert, key, ca } (PEM file paths and the CA's text): the server speaks TLS only.
export async function startRedis({ password, tls, timeout = 10000 } = {}) {
  const port = await freePort();
  let child = null;
  let client = null;
  const r = {
    port,
    url(name, { credentials = true } = {}) {
      const auth = password && credentials ? `default:${encodeURIComponent(password)}@` : '';
      return `redis://${auth}127.0.0.1:${port}/0/${name}`;
    },
    async start() {
      const args = ['--port', String(port), '--bind', '127.0.0.1', '--save', '', '--appendonly', 'no'];
      if (tls) {
        args.splice(0, 2, '--port', '0', '--tls-port', String(port));
        args.push('--tls-cert-file', tls.cert, '--tls-key-file', tls.key);
        // tls.clientCa: client certificates are required, checked against that CA file.
        if (tls.clientCa) args.push('--tls-ca-cert-file', tls.clientCa, '--tls-auth-clients', 'yes');
        else args.push('--tls-auth-clients', 'no');
      }
      if (password) args.push('--requirepass', password);
      child = spawn('redis-server', args, { stdio: 'ignore' });
      servers.add(child);
      child.on('exit', () => servers.delete(child));
      const deadline = performance.now() + timeout;
      for (;;) {
        const probe = respClient(port, {
          password,
          tls: tls && { ca: tls.caText, cert: tls.clientCertText, key: tls.clientKeyText },
        });
        try {
          if ((await probe.call('PING')) === 'PONG') {
            client = probe;
            return;
          }
        } catch {
          probe.close();
        }
        if (performance.now() > deadline) throw new Error(`redis-server did not answer on port ${port}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    call(...args) {
      return client.call(...args);
    },
    async stop() {
      client?.close();
      client = null;
      if (!child || child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
    close() {
      return r.stop();
    },
  };
  await r.start();
  return r;
}
