import test from 'node:test';
import assert from 'node:assert/strict';
import { call, control, openSocket } from './client.mjs';
import { serve, as, tinySeed } from './fixture.mjs';

test('a fault answers with its status, body and content type, for its number of times', async (t) => {
  const server = await serve(t);
  const cases = [
    [{ path: '/api/auth/login', status: 200, body: '<!doctype html><p>proxy</p>', contentType: 'text/html' }, 200, 'text/html', '<!doctype html><p>proxy</p>'],
    [{ path: '/api/auth/login', status: 500 }, 500, undefined, ''],
    [{ path: '/api/auth/login', status: 502, body: 'Bad gateway' }, 502, 'text/plain; charset=utf-8', 'Bad gateway'],
    [{ path: '/api/auth/login', status: 400, json: { error: 'Login taken' } }, 400, 'application/json; charset=utf-8', '{"error":"Login taken"}'],
    [{ path: '/api/auth/login', status: 404, json: null }, 404, 'application/json; charset=utf-8', 'null'],
    [{ path: '/api/auth/login', status: 200, body: 'not json', contentType: 'application/json' }, 200, 'application/json', 'not json'],
  ];
  const body = { login: 'alice', password: 'alice-password' };
  for (const [fault, status, type, text] of cases) {
    const [added] = (await control.addFaults(server.url, { ...fault, times: 2 })).faults;
    for (let i = 0; i < 2; i++) {
      const res = await call(server.url, 'POST', '/api/auth/login', { body });
      assert.equal(res.status, status, JSON.stringify(fault));
      assert.equal(res.headers['content-type'], type, JSON.stringify(fault));
      assert.equal(res.text, text);
      assert.equal(server.log.entries().at(-1).fault, added.id);
    }
    // Used up: the real answer is back.
    assert.equal((await call(server.url, 'POST', '/api/auth/login', { body })).status, 200);
  }
});

test('a fault may widen texts of its JSON to megabytes, and send its answer without a length', async (t) => {
  const server = await serve(t);
  const [added] = (await control.addFaults(server.url, {
    path: '/api/messages',
    status: 200,
    json: [{ id: 1, body: 'ab ', user_login: 'W', created_at: 'W' }, { id: 2, body: 'kept' }],
    texts: { W: 2_000_000, 'ab ': 7 },
    chunked: true,
  })).faults;
  assert.match(added.body, /^\[\{"id":1,"body":"ab ab a","user_login":"WWW.*…\[4000\d{3} chars\]$/, 'the list shows a long body cut');
  const res = await call(server.url, 'GET', '/api/messages?channel_id=1', { token: server.tokenFor('alice') });
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-length'], undefined);
  assert.equal(res.headers['transfer-encoding'], 'chunked');
  assert.deepEqual(res.json, [
    { id: 1, body: 'ab ab a', user_login: 'W'.repeat(2_000_000), created_at: 'W'.repeat(2_000_000) },
    { id: 2, body: 'kept' },
  ]);
});

test('faults match by method, path prefix and regular expression over path and query, first match first', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  server.faults.add([
    { method: 'POST', path: '/api/messages', status: 503 },
    { pathRegex: '^/api/messages\\?channel_id=3(&|$)', status: 418 },
    { path: '/api/dm/', status: 500, times: 1 },
    { path: '/api/dm/', status: 501 },
  ]);
  assert.equal((await alice.get('/api/messages?channel_id=1')).status, 200, 'GET is not POST');
  assert.equal((await alice.post('/api/messages', { channel_id: 1, body: 'x' })).status, 503);
  assert.equal((await alice.get('/api/messages?channel_id=3&limit=5')).status, 418);
  assert.equal((await alice.get('/api/messages?channel_id=31')).status, 404, 'the regex wants channel 3 exactly');
  assert.equal((await alice.get('/api/dm/unread-count')).status, 500);
  assert.equal((await alice.get('/api/dm/unread-count')).status, 501, 'the first fault is used up');
  assert.equal((await alice.get('/api/groups')).status, 200);

  const listed = (await call(server.url, 'GET', '/__test/faults')).json.faults;
  assert.deepEqual(listed.map((f) => f.remaining), [null, null, 0, null]);
  assert.equal((await call(server.url, 'DELETE', '/__test/faults')).status, 204);
  assert.equal((await alice.post('/api/messages', { channel_id: 1, body: 'x' })).status, 201);
});

test('PUT puts its faults in place of all others; a bad one leaves the old ones', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  server.faults.add({ path: '/api/groups', drop: true });
  const put = await call(server.url, 'PUT', '/__test/faults', { body: { path: '/api/groups', status: 401, json: { error: 'Unauthorized' } } });
  assert.equal(put.status, 200);
  assert.equal(put.json.faults.length, 1);
  assert.equal((await alice.get('/api/groups')).status, 401);
  assert.equal((await call(server.url, 'PUT', '/__test/faults', { body: { path: '/api/groups' } })).status, 400);
  assert.equal((await alice.get('/api/groups')).status, 401, 'the fault before the bad one stays');
});

test('a delayed request answers after one sent later, with its real or scripted answer', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  server.faults.add([{ path: '/api/groups', delayMs: 800, times: 1 }, { path: '/api/friends', delayMs: 800, status: 504 }]);
  const order = [];
  const slow = alice.get('/api/groups').then((r) => { order.push('slow'); return r; });
  const slowFault = alice.get('/api/friends').then((r) => { order.push('slow fault'); return r; });
  await new Promise((r) => setTimeout(r, 50));
  const fast = await alice.get('/api/dm/unread-count');
  order.push('fast');
  assert.equal(fast.status, 200);
  assert.equal((await slow).status, 200);
  assert.equal((await slow).json[0].name, 'Nimbo HQ');
  assert.equal((await slowFault).status, 504);
  assert.equal(order[0], 'fast');
});

test('a dropped connection gives the caller a network error and is marked in the log', async (t) => {
  const server = await serve(t);
  server.faults.add({ path: '/api/auth/login', drop: true, times: 1 });
  await assert.rejects(call(server.url, 'POST', '/api/auth/login', { body: { login: 'alice', password: 'alice-password' } }),
    (e) => ['ECONNRESET', 'EPIPE'].includes(e.code) || /socket hang up/.test(e.message));
  const entry = server.log.entries().at(-1);
  assert.equal(entry.dropped, true);
  assert.equal(entry.status, null);
  assert.equal((await call(server.url, 'POST', '/api/auth/login', { body: { login: 'alice', password: 'alice-password' } })).status, 200);
});

test('faults on the socket: a refused upgrade and a dropped one', async (t) => {
  const server = await serve(t);
  const token = server.tokenFor('alice');
  server.faults.add([{ path: '/ws', status: 503, times: 1 }, { path: '/ws', drop: true, times: 1 }]);
  await assert.rejects(openSocket(server.url, token), /HTTP 503/);
  await assert.rejects(openSocket(server.url, token));
  const sock = await openSocket(server.url, token);
  assert.equal((await sock.subscribe(1)).type, 'subscribed');
  await sock.close();
});

test('bad fault descriptions are refused with the reason', async (t) => {
  const server = await serve(t);
  const cases = [
    [{ path: '/api', statuz: 500 }, 'fault: unknown key "statuz"'],
    [{ path: 'api', status: 500 }, 'fault: "path" must be a text starting with "/"'],
    [{ pathRegex: '(', status: 500 }, /fault: "pathRegex" is not a regular expression/],
    [{ status: 99 }, 'fault: "status" must be an integer from 200 to 599'],
    [{ drop: true, status: 500 }, 'fault: "drop" and "status" exclude each other'],
    [{ path: '/api' }, 'fault: give at least one of "status", "body", "json", "delayMs" or "drop"'],
    [{ status: 500, times: 0 }, 'fault: "times" must be a positive integer'],
    [[{ status: 500 }, { delayMs: -1 }], 'faults[1]: "delayMs" must be a number from 0 to 120000'],
    [{ location: '' }, 'fault: "location" must be a non-empty text'],
    [{ location: '/x', status: 200 }, 'fault: "location" needs a status from 300 to 399'],
    [{ location: '/x', drop: true }, 'fault: "drop" and "location" exclude each other'],
    [{ status: 200, body: 'x', texts: { x: 9 } }, 'fault: "texts" needs "json"'],
    [{ json: ['x'], texts: { x: 0 } }, 'fault: "texts": the length of "x" must be an integer from 1 to 134217728'],
    [{ json: ['x', 'x', 'x'], texts: { x: 100_000_000 } }, 'fault: "texts" make an answer longer than 268435456 characters'],
    [{ chunked: true, delayMs: 5 }, 'fault: "chunked" needs an answer: "status", "body" or "json"'],
    [{ status: 200, cacheControl: '' }, 'fault: "cacheControl" must be a non-empty text'],
    [{ delayMs: 5, cacheControl: 'max-age=60' }, 'fault: "cacheControl" needs an answer: "status", "body", "json" or "location"'],
  ];
  for (const [body, error] of cases) {
    const res = await call(server.url, 'POST', '/__test/faults', { body });
    assert.equal(res.status, 400, JSON.stringify(body));
    if (error instanceof RegExp) assert.match(res.json.error, error);
    else assert.equal(res.json.error, error);
  }
  assert.deepEqual(server.faults.list(), [], 'a refused list adds nothing');
});

test('a fault may send a Cache-Control header with its answer or redirect; others send none', async (t) => {
  const server = await serve(t);
  const token = server.tokenFor('alice');
  await control.addFaults(server.url, [
    { path: '/api/groups', status: 301, location: '/api/elsewhere', cacheControl: 'max-age=31536000', times: 1 },
    { path: '/api/groups', status: 200, json: [], cacheControl: 'max-age=3600', times: 1 },
    { path: '/api/groups', status: 200, json: [], times: 1 },
  ]);
  const answers = [];
  for (let i = 0; i < 3; i++) {
    const res = await call(server.url, 'GET', '/api/groups', { token });
    answers.push([res.status, res.headers.location, res.headers['cache-control']]);
  }
  assert.deepEqual(answers, [[301, '/api/elsewhere', 'max-age=31536000'], [200, undefined, 'max-age=3600'], [200, undefined, undefined]]);
  assert.equal((await call(server.url, 'GET', '/api/groups', { token })).headers['cache-control'], 'no-store', 'the real answer');
});

test('a redirect to the catcher: it notes whether a token and a body came along', async (t) => {
  const server = await serve(t);
  const started = (await call(server.url, 'POST', '/__test/catcher')).json.url;
  assert.match(started, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.equal((await call(server.url, 'POST', '/__test/catcher')).json.url, started, 'one catcher per server');
  await control.addFaults(server.url, [
    { path: '/api/groups', location: `${started}/api/groups` },
    { method: 'POST', path: '/api/auth/login', status: 307, location: `${started}/login` },
  ]);

  const moved = await call(server.url, 'GET', '/api/groups', { token: server.tokenFor('alice') });
  assert.equal(moved.status, 302);
  assert.equal(moved.headers.location, `${started}/api/groups`);
  assert.deepEqual((await call(server.url, 'GET', '/__test/catcher')).json, { url: started, requests: [] }, 'not followed by itself');

  // A client that follows, sending its token again by hand, as a careless client would.
  const followed = await fetch(`${server.url}/api/groups`, { headers: { Authorization: 'Bearer t', Origin: 'nimbo://localhost' }, redirect: 'manual' });
  const again = await fetch(followed.headers.get('location'), { headers: { Authorization: 'Bearer t', Origin: 'nimbo://localhost' } });
  assert.equal(again.headers.get('access-control-allow-origin'), 'nimbo://localhost');
  assert.deepEqual(await again.json(), []);
  const preflight = await fetch(`${started}/login`, { method: 'OPTIONS', headers: { Origin: 'nimbo://localhost', 'Access-Control-Request-Headers': 'authorization' } });
  assert.equal(preflight.status, 204);
  assert.match(preflight.headers.get('access-control-allow-headers'), /Authorization/);
  await fetch(`${server.url}/api/auth/login`, { method: 'POST', body: '{"login":"alice","password":"p"}', headers: { 'Content-Type': 'application/json' } });

  const { requests } = (await call(server.url, 'GET', '/__test/catcher')).json;
  assert.deepEqual(requests, [
    { method: 'GET', path: '/api/groups', origin: 'nimbo://localhost', authorization: true, body: null },
    { method: 'OPTIONS', path: '/login', origin: 'nimbo://localhost', authorization: false, body: null },
    { method: 'POST', path: '/login', origin: null, authorization: false, body: '{"login":"alice","password":"p"}' },
  ]);
  assert.equal((await call(server.url, 'DELETE', '/__test/catcher')).status, 204);
  assert.deepEqual(server.catcher.requests(), []);
  await server.reset();
  assert.equal((await call(server.url, 'GET', '/__test/catcher')).json.url, started, 'a reset keeps the catcher');
});

test('the request log: what was asked, by whom, with what, and the answer', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  await call(server.url, 'POST', '/api/auth/login', { body: { login: 'bob', password: 'bob-password' }, origin: 'nimbo://localhost' });
  await alice.get('/api/messages?channel_id=1&limit=2');
  await alice.patch('/api/account/profile', { avatar_url: `data:image/jpeg;base64,${'A'.repeat(5000)}` });
  await call(server.url, 'GET', '/api/groups', { headers: { Authorization: 'Bearer broken' } });
  const sock = await openSocket(server.url, server.tokenFor('bob'));
  await sock.subscribe(1);
  await sock.close();

  const log = await control.log(server.url);
  const http = log.filter((e) => e.kind === 'http');
  assert.deepEqual(http.map((e) => [e.method, e.path, e.status]), [
    ['POST', '/api/auth/login', 200],
    ['GET', '/api/messages', 200],
    ['PATCH', '/api/account/profile', 200],
    ['GET', '/api/groups', 401],
    ['GET', '/ws', 101],
  ]);
  const [login, messages, patch, broken, upgrade] = http;
  assert.deepEqual(login.body, { login: 'bob', password: '[redacted]' });
  assert.equal(login.origin, 'nimbo://localhost');
  assert.equal(login.authorization, false);
  assert.deepEqual(messages.query, { channel_id: '1', limit: '2' });
  assert.equal(messages.authorization, true);
  assert.equal(messages.user, 'alice');
  assert.match(patch.body.avatar_url, /^data:image\/jpeg;base64,A+…\[5023 chars\]$/);
  assert.equal(broken.authorization, true);
  assert.equal(broken.user, null);
  assert.deepEqual(upgrade.query, { token: '[redacted]' });
  assert.equal(upgrade.user, 'bob');
  assert.ok(log.every((e) => typeof e.seq === 'number' && !Number.isNaN(Date.parse(e.time))));
  const frames = log.filter((e) => e.kind === 'ws').map((e) => [e.event, e.frame?.type ?? null]);
  assert.deepEqual(frames.slice(0, 3), [['open', null], ['in', 'subscribe'], ['out', 'subscribed']]);

  const since = (await control.log(server.url, login.seq)).map((e) => e.seq);
  assert.equal(since[0], messages.seq);
  await control.clearLog(server.url);
  assert.deepEqual(await control.log(server.url), []);
  await call(server.url, 'GET', '/__test/health');
  assert.deepEqual(await control.log(server.url), [], 'test control is not logged');
});

test('reset: back to the seed, or to a seed given for this reset; faults and log cleared', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  await call(server.url, 'POST', '/api/auth/register', { body: { login: 'temp_user', password: 'secret-1' } });
  await alice.post('/api/messages', { channel_id: 1, body: 'gone after reset' });
  server.faults.add({ path: '/api/feed', status: 500 });

  assert.equal((await control.reset(server.url)).status, 204);
  assert.deepEqual(server.faults.list(), []);
  assert.deepEqual(server.log.entries(), []);
  assert.equal(server.state.userByLogin('temp_user'), null);
  const after = await alice.get('/api/messages?channel_id=1');
  assert.ok(!after.json.some((m) => m.body === 'gone after reset'));

  assert.equal((await control.reset(server.url, tinySeed())).status, 204);
  assert.deepEqual(server.state.data.users.map((u) => u.login), ['ann', 'ben', 'cat']);
  const bad = await control.reset(server.url, { users: [{ login: 'x' }] });
  assert.equal(bad.status, 400);
  assert.equal(bad.json.error, 'seed.users[0]: "password" (or "password_hash") is required');
  assert.deepEqual(server.state.data.users.map((u) => u.login), ['ann', 'ben', 'cat'], 'a bad seed changes nothing');

  await server.reset();
  assert.ok(server.state.userByLogin('alice'));
  const token = await control.token(server.url, 'carol');
  assert.equal(token.user.login, 'carol');
  assert.equal((await call(server.url, 'GET', '/api/groups', { token: token.token })).status, 200);
  assert.equal((await call(server.url, 'POST', '/__test/token', { body: { login: 'nobody' } })).status, 404);
});
