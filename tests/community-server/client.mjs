// Small helpers for tests and harnesses that talk to the community server:
// HTTP calls, signing in, a channel socket that collects frames, the
// test-control endpoints, and starting the server as a child process.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const WebSocket = require('ws');

export const SERVER_SCRIPT = fileURLToPath(new URL('./server.mjs', import.meta.url));

// One HTTP exchange. body: a value sent as JSON, or {raw: text} sent as it
// is. Gives {status, headers, text, json} (json: the parsed body, or
// undefined when the body is empty or not JSON), or rejects when the
// connection fails or is dropped.
export function call(baseUrl, method, path, { token, body, origin, headers = {} } = {}) {
  const url = new URL(path, baseUrl);
  const h = { ...headers };
  let payload;
  if (body !== undefined) {
    payload = typeof body === 'object' && body !== null && 'raw' in body ? String(body.raw) : JSON.stringify(body);
    h['Content-Type'] ??= 'application/json';
  }
  if (token) h.Authorization = `Bearer ${token}`;
  if (origin) h.Origin = origin;
  if (payload !== undefined) h['Content-Length'] = Buffer.byteLength(payload);
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', reject);
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = text ? JSON.parse(text) : undefined; } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}

// A bound caller: api.get('/api/groups'), api.post(path, body), … each giving
// what call() gives.
export function client(baseUrl, token, extra = {}) {
  const go = (method) => (path, body, opts = {}) => call(baseUrl, method, path, { token, body, ...extra, ...opts });
  return { get: go('GET'), post: go('POST'), patch: go('PATCH'), del: go('DELETE'), token, baseUrl };
}

export async function signIn(baseUrl, login, password = `${login}-password`) {
  const res = await call(baseUrl, 'POST', '/api/auth/login', { body: { login, password } });
  if (res.status !== 200) throw new Error(`sign-in of ${login} failed: ${res.status} ${res.text}`);
  return res.json; // {token, user}
}

// Opens the channel socket. Resolves once open (or once closed, for a refused
// token) with: frames (all received, parsed), send(frame), next(match,
// timeoutMs) (the next frame, not yet taken, whose type equals match or for
// which match(frame) is true), subscribe(id) and unsubscribe(id) (resolve on
// the server's acknowledgement), close(), and closed (a promise of
// {code, reason}).
// path: another path than "/ws", to test refusals.
export function openSocket(baseUrl, token, { origin, path = '/ws' } = {}) {
  const url = new URL(path, baseUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.search = `?token=${encodeURIComponent(token ?? '')}`;
  const ws = new WebSocket(url, origin ? { origin } : {});
  const frames = [];
  let taken = 0;
  const waiters = [];
  const closed = new Promise((resolve) => {
    ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() }));
  });
  ws.on('message', (data) => {
    let frame;
    try { frame = JSON.parse(data.toString()); } catch { frame = { type: '(not json)', data: data.toString() }; }
    frames.push(frame);
    for (const w of [...waiters]) w();
  });
  const matches = (match, f) => (typeof match === 'function' ? match(f) : f.type === match);

  const sock = {
    ws,
    frames,
    closed,
    send: (frame) => ws.send(typeof frame === 'string' ? frame : JSON.stringify(frame)),
    next(match, timeoutMs = 2000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          for (let i = taken; i < frames.length; i++) {
            if (matches(match, frames[i])) {
              taken = i + 1;
              done();
              resolve(frames[i]);
              return true;
            }
          }
          return false;
        };
        const timer = setTimeout(() => {
          done();
          reject(new Error(`no frame ${typeof match === 'string' ? `"${match}"` : 'matching'} within ${timeoutMs} ms; got ${JSON.stringify(frames.slice(taken))}`));
        }, timeoutMs);
        const done = () => {
          clearTimeout(timer);
          const i = waiters.indexOf(check);
          if (i >= 0) waiters.splice(i, 1);
        };
        if (!check()) waiters.push(check);
      });
    },
    async subscribe(channelId) {
      sock.send({ type: 'subscribe', channel_id: channelId });
      return sock.next((f) => (f.type === 'subscribed' || f.type === 'error') && f.channel_id === channelId);
    },
    async unsubscribe(channelId) {
      sock.send({ type: 'unsubscribe', channel_id: channelId });
      return sock.next((f) => f.type === 'unsubscribed' && f.channel_id === channelId);
    },
    close() {
      ws.close();
      return closed;
    },
  };
  return new Promise((resolve, reject) => {
    ws.once('open', () => resolve(sock));
    ws.once('unexpected-response', (_req, res) => reject(new Error(`socket refused: HTTP ${res.statusCode}`)));
    ws.once('error', reject);
  });
}

// The test-control endpoints, for a server in another process.
export const control = {
  addFaults: async (baseUrl, faults) => (await call(baseUrl, 'POST', '/__test/faults', { body: faults })).json,
  clearFaults: (baseUrl) => call(baseUrl, 'DELETE', '/__test/faults'),
  log: async (baseUrl, since = 0) => (await call(baseUrl, 'GET', `/__test/log?since=${since}`)).json,
  clearLog: (baseUrl) => call(baseUrl, 'DELETE', '/__test/log'),
  reset: (baseUrl, seed) => call(baseUrl, 'POST', '/__test/reset', seed === undefined ? {} : { body: { seed } }),
  token: async (baseUrl, login) => (await call(baseUrl, 'POST', '/__test/token', { body: { login } })).json,
  state: async (baseUrl) => (await call(baseUrl, 'GET', '/__test/state')).json,
};

// Starts server.mjs as a child process with the given arguments (add
// "--port", "0" for a free port). Resolves with {url, child, stop()} once it
// prints its listening line; rejects with its error output if it exits first.
export function spawnServer(args = ['--port', '0'], { env = process.env, timeoutMs = 15000 } = {}) {
  const child = spawn(process.execPath, [SERVER_SCRIPT, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  // A server still running when the test process ends (a test that failed
  // before it stopped it) ends with it, and is not left behind.
  const endWithUs = () => child.kill('SIGKILL');
  process.once('exit', endWithUs);
  child.once('exit', () => process.off('exit', endWithUs));
  let out = '';
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`server did not start within ${timeoutMs} ms: ${err}`));
    }, timeoutMs);
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = /community server listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
        resolve({
          url: m[1],
          child,
          stderr: () => err,
          exited,
          stop() {
            if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
            return exited;
          },
        });
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(Object.assign(new Error(`server exited with code ${code}: ${err.trim()}`), { code, stderr: err }));
    });
  });
}
