import test from 'node:test';
import assert from 'node:assert/strict';
import { call } from './client.mjs';
import { serve } from './fixture.mjs';

const ALLOWED = ['nimbo://localhost', 'http://127.0.0.1:5173', 'http://localhost:3000', 'http://localhost'];
const REFUSED = ['https://example.com', 'http://127.0.0.1.example.com', 'nimbo://elsewhere', 'null', 'https://localhost:3000'];

function assertCors(res, origin, what) {
  assert.equal(res.headers['access-control-allow-origin'], origin, what);
  assert.match(res.headers.vary ?? '', /Origin/, what);
  assert.equal(res.headers['access-control-allow-methods'], 'GET, POST, PATCH, DELETE, OPTIONS', what);
  assert.equal(res.headers['access-control-allow-headers'], 'Content-Type, Authorization', what);
}

test('CORS headers on a success, errors, a fault and a preflight, for every allowed origin', async (t) => {
  const server = await serve(t);
  const token = server.tokenFor('alice');
  server.faults.add({ path: '/api/feed', status: 502, body: 'bad gateway' });
  const answers = [
    ['success', 'GET', '/api/groups', { token }, 200],
    ['no token', 'GET', '/api/groups', {}, 401],
    ['validation error', 'POST', '/api/auth/login', { body: { login: '' } }, 400],
    ['unknown path', 'GET', '/api/nothing-here', { token }, 404],
    ['not JSON', 'POST', '/api/messages', { token, body: { raw: 'nope' } }, 400],
    ['scripted fault', 'GET', '/api/feed', { token }, 502],
    ['preflight', 'OPTIONS', '/api/account/profile', {
      headers: { 'Access-Control-Request-Method': 'PATCH', 'Access-Control-Request-Headers': 'authorization,content-type' },
    }, 204],
    ['preflight of an unknown path', 'OPTIONS', '/whatever', {}, 204],
  ];
  for (const origin of ALLOWED) {
    for (const [what, method, path, opts, status] of answers) {
      const res = await call(server.url, method, path, { origin, ...opts });
      assert.equal(res.status, status, `${what} from ${origin}`);
      assertCors(res, origin, `${what} from ${origin}`);
    }
  }
});

test('other origins get no allow-origin header, on answers and preflights alike', async (t) => {
  const server = await serve(t);
  for (const origin of REFUSED) {
    for (const method of ['GET', 'OPTIONS']) {
      const res = await call(server.url, method, '/api/groups', { origin, token: server.tokenFor('alice') });
      assert.equal(res.headers['access-control-allow-origin'], undefined, `${method} from ${origin}`);
      assert.match(res.headers.vary ?? '', /Origin/);
    }
  }
  // Without an Origin (not a browser) the answer is the same, minus the header.
  const res = await call(server.url, 'GET', '/api/groups', { token: server.tokenFor('alice') });
  assert.equal(res.status, 200);
  assert.equal(res.headers['access-control-allow-origin'], undefined);
});

test('a fault on every method leaves preflights alone', async (t) => {
  const server = await serve(t);
  server.faults.add({ path: '/api/', status: 500 });
  const pre = await call(server.url, 'OPTIONS', '/api/groups', { origin: 'nimbo://localhost' });
  assert.equal(pre.status, 204);
  assertCors(pre, 'nimbo://localhost', 'preflight');
  const res = await call(server.url, 'GET', '/api/groups', { origin: 'nimbo://localhost' });
  assert.equal(res.status, 500);
  assertCors(res, 'nimbo://localhost', 'fault');
  // A fault that names OPTIONS does reach preflights.
  server.faults.clear();
  server.faults.add({ method: 'OPTIONS', path: '/api/groups', status: 403 });
  assert.equal((await call(server.url, 'OPTIONS', '/api/groups', { origin: 'nimbo://localhost' })).status, 403);
});
