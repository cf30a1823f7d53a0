#!/usr/bin/env node
// The local community server: the JSON interface under "/api/", the channel
// socket at "/ws", CORS for the page's origin, and test control under
// "/__test/" (scripted faults, the request log, reset). See README.md.
//
//   node tests/community-server/server.mjs [--port N] [--host 127.0.0.1]
//        [--seed file.json] [--state file.json] [--secret text] [--livekit-url ws://…]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { randomBytes } from 'node:crypto';

import { ApiError, Store, compileSeed, instantiate, checkSnapshot } from './store.mjs';
import { createTokenIssuer } from './tokens.mjs';
import { createFaults } from './faults.mjs';
import { createCatcher } from './catcher.mjs';
import { findRoute } from './routes.mjs';
import { createFlooder } from './flood.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { WebSocketServer, WebSocket } = require('ws');

export const DEFAULT_PORT = 8787;
export const DEFAULT_HOST = '127.0.0.1';
export const DEFAULT_SEED = fileURLToPath(new URL('./seed.json', import.meta.url));
export const DEFAULT_LIVEKIT_URL = 'ws://127.0.0.1:7880';
export const DEFAULT_LIVEKIT_API_KEY = 'nimbo-local';
export const MAX_BODY_BYTES = 8 * 1024 * 1024;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1']);
const LOG_CAP = 5000;
const CLOSE_POLICY = 1008;

// ---------------------------------------------------------------- CORS

const PAGE_ORIGIN = 'nimbo://localhost';
const LOCAL_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/;

export function isAllowedOrigin(origin) {
  return origin === PAGE_ORIGIN || LOCAL_ORIGIN.test(origin ?? '');
}

function corsHeaders(req) {
  const headers = {
    Vary: 'Origin',
    'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization',
    'Access-Control-Max-Age': '600',
  };
  const origin = req.headers.origin;
  if (isAllowedOrigin(origin)) headers['Access-Control-Allow-Origin'] = origin;
  if (req.headers['access-control-request-private-network'] === 'true') headers['Access-Control-Allow-Private-Network'] = 'true';
  return headers;
}

// ---------------------------------------------------------------- seeds

const seedCache = new Map(); // path → {mtimeMs, compiled}

async function compiledSeedFrom(seed) {
  if (seed && typeof seed === 'object') return compileSeed(seed);
  const file = path.resolve(seed ?? DEFAULT_SEED);
  const { mtimeMs } = fs.statSync(file);
  const hit = seedCache.get(file);
  if (hit && hit.mtimeMs === mtimeMs) return hit.compiled;
  let parsed;
  try {
    parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new Error(`seed ${file}: ${e.message}`);
  }
  const compiled = await compileSeed(parsed).catch((e) => { throw new Error(`${file}: ${e.message}`); });
  seedCache.set(file, { mtimeMs, compiled });
  return compiled;
}

// ---------------------------------------------------------------- request log

const SECRET_KEYS = new Set(['password', 'current_password', 'new_password']);
const LONG_TEXT = 1024;

// A copy of a request body fit for the log: passwords hidden, very long texts
// (pictures) shortened to their start and length.
export function logValue(value, key) {
  if (key !== undefined && SECRET_KEYS.has(key)) return '[redacted]';
  if (typeof value === 'string') {
    return value.length > LONG_TEXT ? `${value.slice(0, 64)}…[${value.length} chars]` : value;
  }
  if (Array.isArray(value)) return value.map((v) => logValue(v));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, logValue(v, k)]));
  }
  return value;
}

function createLog() {
  let entries = [];
  let seq = 0;
  return {
    add(entry) {
      const e = { seq: ++seq, time: new Date().toISOString(), ...entry };
      entries.push(e);
      if (entries.length > LOG_CAP) entries = entries.slice(-LOG_CAP);
      return e;
    },
    entries: (since = 0) => entries.filter((e) => e.seq > since),
    clear: () => { entries = []; },
  };
}

// ---------------------------------------------------------------- state file

function createStateFile(file) {
  let timer = null;
  let pending = null;
  function writeNow(snapshot) {
    const tmp = `${file}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`;
    fs.writeFileSync(tmp, JSON.stringify(snapshot), { mode: 0o600 });
    fs.renameSync(tmp, file);
  }
  return {
    load() {
      if (!fs.existsSync(file)) return null;
      try {
        return checkSnapshot(JSON.parse(fs.readFileSync(file, 'utf8')), file);
      } catch (e) {
        throw new Error(`state ${file}: ${e.message}`);
      }
    },
    // Writes soon, once for a burst of changes.
    schedule(getSnapshot) {
      pending = getSnapshot;
      timer ??= setTimeout(() => this.flush(), 25);
    },
    flush() {
      if (timer) clearTimeout(timer);
      timer = null;
      if (!pending) return;
      const get = pending;
      pending = null;
      try {
        writeNow(get());
      } catch (e) {
        console.error(`community server: cannot write state ${file}: ${e.message}`);
      }
    },
    writeNow,
  };
}

// ---------------------------------------------------------------- helpers

function sendJson(res, status, value, headers) {
  if (status === 204 || value === undefined) {
    res.writeHead(status === 200 ? 204 : status, { ...headers, 'Cache-Control': 'no-store' });
    res.end();
    return;
  }
  const body = JSON.stringify(value);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
  });
  res.end(body);
}

// A body sent without a length, piece by piece as the client takes it; a
// client that stops reading and closes stops it.
async function writePieces(res, body) {
  const PIECE_CHARS = 256 * 1024;
  for (let at = 0; at < body.length && !res.destroyed; at += PIECE_CHARS) {
    if (!res.write(body.slice(at, at + PIECE_CHARS))) {
      await new Promise((resolve) => {
        const done = () => {
          res.off('drain', done);
          res.off('close', done);
          resolve();
        };
        res.on('drain', done);
        res.on('close', done);
      });
    }
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new ApiError(413, `Request body too large (at most ${MAX_BODY_BYTES} bytes)`));
        req.removeAllListeners('data');
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function parseJsonBody(text) {
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError(400, 'Request body is not valid JSON');
  }
}

// Scripted delays do not keep a closing process alive.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms).unref());

function bearerToken(header) {
  if (header === undefined) return { missing: true };
  const m = /^Bearer(?:[ ]+(\S*))?[ ]*$/i.exec(header);
  if (!m) return { token: null };
  return m[1] ? { token: m[1] } : { missing: true };
}

// ---------------------------------------------------------------- the server

// Starts a server. Options: port (8787; 0 picks a free one), host (loopback
// only), seed (a file path or a seed object; default seed.json), state (a file
// that keeps the data across restarts), secret (signs tokens; default random),
// livekitUrl (the media server address handed out; null answers 503),
// livekitApiKey and livekitApiSecret (the issuer named in room tokens and the
// key that signs them, shared with the media server; the secret defaults to a
// random one, which no media server knows), clock (ms since epoch),
// tokenTtlSeconds.
export async function startServer(options = {}) {
  const {
    port = DEFAULT_PORT,
    host = DEFAULT_HOST,
    seed,
    state: statePath,
    secret,
    livekitUrl = DEFAULT_LIVEKIT_URL,
    livekitApiKey = DEFAULT_LIVEKIT_API_KEY,
    livekitApiSecret,
    clock = Date.now,
    tokenTtlSeconds,
  } = options;
  if (!LOOPBACK_HOSTS.has(host)) throw new Error(`refusing to listen on "${host}": only 127.0.0.1, localhost or ::1`);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port ${port}`);

  let baseSeed = await compiledSeedFrom(seed);
  const stateFile = statePath ? createStateFile(path.resolve(statePath)) : null;
  const stored = stateFile?.load();
  const store = new Store(stored ?? instantiate(baseSeed, clock()), { clock });
  if (stateFile) {
    if (!stored) stateFile.writeNow(store.data);
    store.on('change', () => stateFile.schedule(() => store.data));
  }

  const tokens = createTokenIssuer({ secret, ttlSeconds: tokenTtlSeconds, clock });
  const voiceTokens = createTokenIssuer({ secret: livekitApiSecret, clock, ttlSeconds: 6 * 3600 });
  const voice = {
    grant(user, channel) {
      if (!livekitUrl) throw new ApiError(503, 'LiveKit is not configured on this server');
      const room_name = `nimbo-channel-${channel.id}`;
      const grant = {
        iss: livekitApiKey,
        name: user.display_name ?? user.login,
        video: { room: room_name, roomJoin: true, canPublish: true, canSubscribe: true },
      };
      return { url: livekitUrl, token: voiceTokens.issue(user, grant), room_name };
    },
  };
  const faults = createFaults();
  // The other host that scripted redirects point to (started on first use).
  const catcher = createCatcher(host);
  const log = createLog();

  // The user of a request's bearer token, or an ApiError to answer with.
  function authenticate(header) {
    const { missing, token } = bearerToken(header);
    if (missing) return new ApiError(401, 'Unauthorized');
    const payload = token ? tokens.verify(token) : null;
    const user = payload ? store.user(payload.id) : null;
    if (!user || user.login !== payload.login) return new ApiError(401, 'Invalid token');
    return user;
  }

  // ------------------------------------------------ sockets

  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  const subscribers = new Map(); // channel id → Set of sockets
  const flooder = createFlooder({
    socketsOf: (channelId) => [...(subscribers.get(channelId) ?? [])],
    userOf: (login) => store.userByLogin(login),
    log: (entry) => log.add(entry),
  });
  const sockets = new Map(); // socket → {user id, login, channels}

  function sendFrame(ws, frame) {
    if (ws.readyState !== WebSocket.OPEN) return;
    const info = sockets.get(ws);
    log.add({ kind: 'ws', event: 'out', user: info?.login ?? null, frame: logValue(frame) });
    ws.send(JSON.stringify(frame));
  }

  function unsubscribe(ws, channelId) {
    sockets.get(ws)?.channels.delete(channelId);
    const set = subscribers.get(channelId);
    set?.delete(ws);
    if (set && !set.size) subscribers.delete(channelId);
  }

  function onFrame(ws, data, isBinary) {
    const info = sockets.get(ws);
    let frame;
    try {
      frame = isBinary ? undefined : JSON.parse(data.toString('utf8'));
    } catch { /* answered below */ }
    log.add({ kind: 'ws', event: 'in', user: info.login, frame: frame === undefined ? String(data).slice(0, 200) : logValue(frame) });
    if (!frame || typeof frame !== 'object' || Array.isArray(frame)) {
      sendFrame(ws, { type: 'error', error: 'Frames must be JSON objects' });
      return;
    }
    const channelId = frame.channel_id;
    if (frame.type === 'subscribe' || frame.type === 'unsubscribe') {
      if (!Number.isSafeInteger(channelId) || channelId <= 0) {
        sendFrame(ws, { type: 'error', error: 'channel_id must be a positive integer', channel_id: channelId ?? null });
        return;
      }
    }
    if (frame.type === 'subscribe') {
      try {
        store.memberChannel(info.userId, channelId);
      } catch (e) {
        if (!(e instanceof ApiError)) throw e;
        sendFrame(ws, { type: 'error', error: e.message, channel_id: channelId });
        return;
      }
      info.channels.add(channelId);
      if (!subscribers.has(channelId)) subscribers.set(channelId, new Set());
      subscribers.get(channelId).add(ws);
      sendFrame(ws, { type: 'subscribed', channel_id: channelId });
    } else if (frame.type === 'unsubscribe') {
      unsubscribe(ws, channelId);
      sendFrame(ws, { type: 'unsubscribed', channel_id: channelId });
    } else {
      sendFrame(ws, { type: 'error', error: `Unknown frame type: ${String(frame.type)}` });
    }
  }

  // Every subscriber of the channel gets the message, the sender's own
  // sockets included: the page drops a frame whose id it already shows.
  store.on('message', (message) => {
    for (const ws of subscribers.get(message.channel_id) ?? []) sendFrame(ws, { type: 'message:new', payload: message });
  });

  function onSocket(ws, token) {
    const payload = token ? tokens.verify(token) : null;
    const user = payload ? store.user(payload.id) : null;
    if (!user || user.login !== payload.login) {
      log.add({ kind: 'ws', event: 'refused', user: null, code: CLOSE_POLICY, reason: token ? 'Invalid token' : 'Unauthorized' });
      ws.close(CLOSE_POLICY, token ? 'Invalid token' : 'Unauthorized');
      return;
    }
    sockets.set(ws, { userId: user.id, login: user.login, channels: new Set() });
    log.add({ kind: 'ws', event: 'open', user: user.login });
    ws.on('message', (data, isBinary) => {
      try {
        onFrame(ws, data, isBinary);
      } catch (e) {
        console.error('community server: socket frame failed:', e);
        sendFrame(ws, { type: 'error', error: 'Internal server error' });
      }
    });
    ws.on('close', (code) => {
      const info = sockets.get(ws);
      for (const id of info?.channels ?? []) unsubscribe(ws, id);
      sockets.delete(ws);
      log.add({ kind: 'ws', event: 'close', user: info?.login ?? null, code });
    });
    ws.on('error', () => {});
  }

  // After a reset: sockets of users that are gone close; subscriptions to
  // channels the user may no longer read end.
  function pruneSockets() {
    for (const [ws, info] of sockets) {
      if (!store.user(info.userId)) {
        ws.close(CLOSE_POLICY, 'Invalid token');
        continue;
      }
      for (const id of [...info.channels]) {
        try { store.memberChannel(info.userId, id); } catch { unsubscribe(ws, id); }
      }
    }
  }

  // ------------------------------------------------ HTTP

  async function handleTestControl(req, res, url, headers) {
    const route = `${req.method} ${url.pathname}`;
    const text = await readBody(req);
    const body = parseJsonBody(text);
    switch (route) {
      case 'GET /__test/health':
        return sendJson(res, 200, { ok: true }, headers);
      case 'POST /__test/faults':
        return sendJson(res, 201, { faults: faults.add(body) }, headers);
      case 'PUT /__test/faults':
        return sendJson(res, 200, { faults: faults.replace(body) }, headers);
      case 'GET /__test/faults':
        return sendJson(res, 200, { faults: faults.list() }, headers);
      case 'DELETE /__test/faults':
        faults.clear();
        return sendJson(res, 204, undefined, headers);
      case 'GET /__test/log': {
        const since = Number(url.searchParams.get('since') ?? 0) || 0;
        return sendJson(res, 200, log.entries(since), headers);
      }
      case 'DELETE /__test/log':
        log.clear();
        return sendJson(res, 204, undefined, headers);
      case 'POST /__test/reset':
        if (body !== undefined && (typeof body !== 'object' || body === null || Array.isArray(body))) {
          throw new ApiError(400, 'reset: body must be empty or {"seed": {...}}');
        }
        try {
          await api.reset(body?.seed);
        } catch (e) {
          if (e instanceof ApiError) throw e;
          throw new ApiError(400, e.message);
        }
        return sendJson(res, 204, undefined, headers);
      case 'POST /__test/token': {
        const user = typeof body?.login === 'string' ? store.userByLogin(body.login) : null;
        if (!user) throw new ApiError(404, 'User not found');
        return sendJson(res, 200, { token: tokens.issue(user), user: store.publicUser(user) }, headers);
      }
      case 'POST /__test/catcher':
        return sendJson(res, 200, { url: await catcher.start() }, headers);
      case 'GET /__test/catcher':
        return sendJson(res, 200, { url: catcher.url(), requests: catcher.requests() }, headers);
      case 'DELETE /__test/catcher':
        catcher.clear();
        return sendJson(res, 204, undefined, headers);
      case 'POST /__test/flood':
        return sendJson(res, 201, flooder.start(body), headers);
      case 'GET /__test/flood':
        return sendJson(res, 200, flooder.status(Number(url.searchParams.get('id'))), headers);
      case 'POST /__test/huge-frame':
        return sendJson(res, 200, flooder.huge(body), headers);
      case 'GET /__test/state':
        return sendJson(res, 200, store.publicSnapshot(), headers);
      default:
        throw new ApiError(404, 'Not found');
    }
  }

  async function handle(req, res) {
    const headers = corsHeaders(req);
    const url = new URL(req.url, 'http://localhost');
    const started = Date.now();

    if (url.pathname.startsWith('/__test/')) {
      try {
        await handleTestControl(req, res, url, headers);
      } catch (e) {
        answerError(res, e, headers);
      }
      return;
    }

    const auth = req.headers.authorization;
    const entry = log.add({
      kind: 'http',
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      origin: req.headers.origin ?? null,
      authorization: auth !== undefined,
      user: null,
      contentType: req.headers['content-type'] ?? null,
      body: null,
      status: null,
      fault: null,
      dropped: false,
      durationMs: null,
    });
    res.on('finish', () => {
      entry.status = res.statusCode;
      entry.durationMs = Date.now() - started;
    });
    res.on('close', () => {
      if (!res.writableFinished) entry.dropped = true;
    });

    try {
      const text = await readBody(req);
      if (text) {
        try { entry.body = logValue(JSON.parse(text)); } catch { entry.body = logValue(text); }
      }
      if (auth !== undefined) {
        const who = authenticate(auth);
        if (!(who instanceof ApiError)) entry.user = who.login;
      }

      const fault = faults.take(req.method, url.pathname, req.url);
      if (fault) {
        entry.fault = fault.id;
        if (fault.delayMs) await sleep(fault.delayMs);
        if (fault.drop) {
          req.socket.destroy();
          return;
        }
        if (fault.status !== null) {
          const body = fault.body ?? '';
          res.writeHead(fault.status, {
            ...headers,
            ...(fault.contentType ? { 'Content-Type': fault.contentType } : {}),
            ...(fault.location ? { Location: fault.location } : {}),
            ...(fault.cacheControl ? { 'Cache-Control': fault.cacheControl } : {}),
            ...(fault.chunked ? {} : { 'Content-Length': Buffer.byteLength(body) }),
          });
          if (!fault.chunked) {
            res.end(body);
            return;
          }
          await writePieces(res, body);
          if (!res.destroyed) res.end();
          return;
        }
      }

      if (req.method === 'OPTIONS') {
        res.writeHead(204, headers);
        res.end();
        return;
      }
      if (!url.pathname.startsWith('/api/')) throw new ApiError(404, 'Not found');
      const found = findRoute(req.method, url.pathname);
      if (!found) throw new ApiError(404, 'Not found');
      if (found.methodNotAllowed) throw new ApiError(405, 'Method not allowed');
      const { route, params } = found;
      const body = ['POST', 'PATCH', 'PUT', 'DELETE'].includes(req.method) ? parseJsonBody(text) : undefined;
      let user = null;
      if (route.auth) {
        user = authenticate(auth);
        if (user instanceof ApiError) throw user;
      }
      const value = await route.handler({ store, tokens, voice, user, body, params, query: url.searchParams });
      sendJson(res, route.status, route.status === 204 ? undefined : value, headers);
    } catch (e) {
      answerError(res, e, headers);
    }
  }

  function answerError(res, e, headers) {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (e instanceof ApiError) {
      sendJson(res, e.status, { error: e.message }, { ...headers, ...(e.status === 413 ? { Connection: 'close' } : {}) });
    } else {
      console.error('community server: request failed:', e);
      sendJson(res, 500, { error: 'Internal server error' }, headers);
    }
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((e) => {
      console.error('community server: request failed:', e);
      res.destroy();
    });
  });

  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    const url = new URL(req.url, 'http://localhost');
    const reject = (status, text) => {
      const body = JSON.stringify({ error: text });
      socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: application/json\r\n`
        + `Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`);
    };
    const query = Object.fromEntries(url.searchParams);
    if ('token' in query) query.token = '[redacted]';
    const entry = log.add({
      kind: 'http', method: req.method, path: url.pathname, query, origin: req.headers.origin ?? null,
      authorization: Boolean(url.searchParams.get('token')), user: null, contentType: null, body: null,
      status: null, fault: null, dropped: false, durationMs: null,
    });
    (async () => {
      if (url.pathname !== '/ws') {
        entry.status = 404;
        return reject(404, 'Not found');
      }
      if (req.headers.origin !== undefined && !isAllowedOrigin(req.headers.origin)) {
        entry.status = 403;
        return reject(403, 'Origin not allowed');
      }
      const fault = faults.take(req.method, url.pathname, req.url);
      if (fault) {
        entry.fault = fault.id;
        if (fault.delayMs) await sleep(fault.delayMs);
        if (fault.drop) {
          entry.dropped = true;
          return socket.destroy();
        }
        if (fault.status !== null) {
          entry.status = fault.status;
          const body = fault.body ?? '';
          return socket.end(`HTTP/1.1 ${fault.status} ${http.STATUS_CODES[fault.status] ?? 'Fault'}\r\n`
            + `${fault.contentType ? `Content-Type: ${fault.contentType}\r\n` : ''}`
            + `Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`);
        }
      }
      entry.status = 101;
      const token = url.searchParams.get('token') ?? '';
      const payload = token ? tokens.verify(token) : null;
      if (payload) entry.user = payload.login;
      wss.handleUpgrade(req, socket, head, (ws) => onSocket(ws, token));
    })().catch((e) => {
      console.error('community server: upgrade failed:', e);
      socket.destroy();
    });
  });

  await new Promise((resolve, reject) => {
    const onError = (e) => reject(e.code === 'EADDRINUSE' ? new Error(`cannot listen on ${host}:${port}: address in use`) : e);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      resolve();
    });
  });

  const actualPort = server.address().port;
  const hostPart = host.includes(':') ? `[${host}]` : host;
  let closed = null;

  const api = {
    url: `http://${hostPart}:${actualPort}`,
    wsUrl: `ws://${hostPart}:${actualPort}/ws`,
    host,
    port: actualPort,
    server,
    state: store,
    tokens,
    faults: { add: (f) => faults.add(f), clear: () => faults.clear(), list: () => faults.list() },
    log: { entries: (since) => log.entries(since), clear: () => log.clear() },
    catcher: { start: () => catcher.start(), requests: () => catcher.requests(), clear: () => catcher.clear() },

    // Back to the seed (or to the given seed object, for this reset only);
    // faults and the log are cleared too.
    async reset(seedObject) {
      const compiled = seedObject === undefined ? baseSeed : await compileSeed(seedObject);
      store.replace(instantiate(compiled, clock()));
      faults.clear();
      log.clear();
      catcher.clear();
      pruneSockets();
    },

    // A signed token for a user, without the password: for tests.
    tokenFor(login) {
      const user = store.userByLogin(login);
      if (!user) throw new Error(`no user "${login}"`);
      return tokens.issue(user);
    },

    close() {
      closed ??= new Promise((resolve) => {
        flooder.stop();
        for (const ws of wss.clients) ws.terminate();
        wss.close();
        Promise.all([new Promise((done) => server.close(done)), catcher.close()]).then(() => resolve());
        server.closeAllConnections();
        stateFile?.flush();
      });
      return closed;
    },
  };
  return api;
}

// ---------------------------------------------------------------- command line

const USAGE = `usage: node tests/community-server/server.mjs [--port N] [--host 127.0.0.1]
       [--seed file.json] [--state file.json] [--secret text] [--livekit-url ws://host:port]
       [--livekit-api-key K]

  --port N           port to listen on (default ${DEFAULT_PORT}; 0 picks a free one)
  --host H           127.0.0.1 (default), localhost or ::1; nothing else
  --seed F           the seed data (default seed.json beside this file)
  --state F          keep the data in F across restarts (created from the seed)
  --secret S         key that signs tokens, so they survive a restart
                     (default: $NIMBO_COMMUNITY_SECRET, else random per run)
  --livekit-url U    media server address handed out with voice tokens
                     (default ${DEFAULT_LIVEKIT_URL}; "none" answers 503)
  --livekit-api-key K  issuer named in room tokens, as the media server expects
                     (default: $LIVEKIT_API_KEY, else ${DEFAULT_LIVEKIT_API_KEY})
  $LIVEKIT_API_SECRET  key that signs room tokens, shared with the media server
                     (default: random per run, so no media server accepts them)`;

export async function main(argv) {
  let args;
  try {
    args = parseArgs({
      args: argv,
      options: {
        port: { type: 'string' },
        host: { type: 'string' },
        seed: { type: 'string' },
        state: { type: 'string' },
        secret: { type: 'string' },
        'livekit-url': { type: 'string' },
        'livekit-api-key': { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
      strict: true,
    }).values;
  } catch (e) {
    console.error(`community server: ${e.message}\n${USAGE}`);
    return 2;
  }
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  const port = args.port === undefined ? DEFAULT_PORT : Number(args.port);
  if (!/^\d+$/.test(args.port ?? '0') || port > 65535) {
    console.error(`community server: --port must be a number from 0 to 65535, not "${args.port}"`);
    return 2;
  }
  const livekit = args['livekit-url'];
  let server;
  try {
    server = await startServer({
      port,
      host: args.host ?? DEFAULT_HOST,
      seed: args.seed,
      state: args.state,
      secret: args.secret ?? process.env.NIMBO_COMMUNITY_SECRET ?? undefined,
      livekitUrl: livekit === 'none' ? null : (livekit ?? DEFAULT_LIVEKIT_URL),
      livekitApiKey: args['livekit-api-key'] ?? process.env.LIVEKIT_API_KEY ?? DEFAULT_LIVEKIT_API_KEY,
      livekitApiSecret: process.env.LIVEKIT_API_SECRET || undefined,
    });
  } catch (e) {
    console.error(`community server: ${e.message}`);
    return 1;
  }
  console.log(`community server listening on ${server.url}`);
  const stop = () => server.close().then(() => process.exit(0));
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  return null;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => {
    if (code !== null) process.exitCode = code;
  });
}
