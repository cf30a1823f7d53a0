import test from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { call, client } from './client.mjs';
import { readTokenPayload } from './tokens.mjs';
import { serve, signIn } from './fixture.mjs';

test('register, then sign in: the token works and its payload is the user', async (t) => {
  const server = await serve(t);
  const reg = await call(server.url, 'POST', '/api/auth/register', { body: { login: 'newbie', password: 'secret-1' } });
  assert.equal(reg.status, 201);
  const { token, user } = reg.json;
  assert.deepEqual(Object.keys(user).sort(), ['avatar_url', 'banner_url', 'bio', 'display_name', 'id', 'login', 'status']);
  assert.equal(user.login, 'newbie');
  assert.equal(user.status, 'online');

  const payload = readTokenPayload(token);
  assert.equal(payload.id, user.id);
  assert.equal(payload.login, 'newbie');
  assert.equal(payload.display_name, null);

  const me = client(server.url, token);
  const profile = await me.get('/api/account/profile');
  assert.equal(profile.status, 200);
  assert.equal(profile.json.login, 'newbie');

  // A new account lands in the open group and gets the welcome notification.
  assert.deepEqual((await me.get('/api/groups')).json.map((g) => g.name), ['Nimbo HQ']);
  assert.equal((await me.get('/api/notifications/unread-count')).json.count, 1);

  const again = await signIn(server.url, 'newbie', 'secret-1');
  assert.equal(again.user.id, user.id);
  assert.equal((await client(server.url, again.token).get('/api/account/profile')).status, 200);
});

test('sign-in and registration errors', async (t) => {
  const server = await serve(t);
  const cases = [
    ['POST', '/api/auth/login', { login: 'alice', password: 'wrong' }, 401, 'Invalid credentials'],
    ['POST', '/api/auth/login', { login: 'nobody', password: 'alice-password' }, 401, 'Invalid credentials'],
    ['POST', '/api/auth/login', { login: '', password: '' }, 400, 'login and password required'],
    ['POST', '/api/auth/login', { login: '   ', password: 'x' }, 400, 'login and password required'],
    ['POST', '/api/auth/login', { password: 'x' }, 400, 'login and password required'],
    ['POST', '/api/auth/login', { login: 'alice', password: 42 }, 400, 'login and password required'],
    ['POST', '/api/auth/login', { raw: '{"login": "alice",' }, 400, 'Request body is not valid JSON'],
    ['POST', '/api/auth/login', undefined, 400, 'login and password required'],
    ['POST', '/api/auth/register', { login: 'alice', password: 'another-1' }, 409, 'Login taken'],
    ['POST', '/api/auth/register', { login: 'ALICE', password: 'another-1' }, 409, 'Login taken'],
    ['POST', '/api/auth/register', { login: '', password: 'another-1' }, 400, 'login and password required'],
    ['POST', '/api/auth/register', { login: 'fresh', password: '' }, 400, 'login and password required'],
    ['POST', '/api/auth/register', { login: 'fresh', password: '12345' }, 400, 'Password must be at least 6 characters'],
    ['POST', '/api/auth/register', { login: 'no spaces', password: 'secret-1' }, 400, 'Login must be 3 to 32 characters: letters, digits and _'],
    ['POST', '/api/auth/register', { login: 'ab', password: 'secret-1' }, 400, 'Login must be 3 to 32 characters: letters, digits and _'],
    ['POST', '/api/auth/register', [1, 2], 400, 'login and password required'],
  ];
  for (const [method, path, body, status, error] of cases) {
    const res = await call(server.url, method, path, { body });
    assert.equal(res.status, status, `${path} ${JSON.stringify(body)}`);
    assert.deepEqual(res.json, { error }, `${path} ${JSON.stringify(body)}`);
  }
  // Logins are matched without regard to case, and a login is kept as typed.
  assert.equal((await signIn(server.url, 'Alice', 'alice-password')).user.login, 'alice');
  const reg = await call(server.url, 'POST', '/api/auth/register', { body: { login: '  Мария_1 ', password: 'secret-1' } });
  assert.equal(reg.json.user.login, 'Мария_1');
});

test('bearer token checks', async (t) => {
  const server = await serve(t, { secret: 'one' });
  const other = await serve(t, { secret: 'two' });
  const good = server.tokenFor('alice');
  const [h, p, s] = good.split('.');
  const forged = { ...readTokenPayload(good), id: 2, login: 'bob' };
  const forgedToken = `${h}.${Buffer.from(JSON.stringify(forged)).toString('base64url')}.${s}`;
  const noneHeader = Buffer.from(JSON.stringify({ alg: 'none', typ: 'JWT' })).toString('base64url');
  const resigned = (payload) => {
    const body = `${h}.${Buffer.from(JSON.stringify(payload)).toString('base64url')}`;
    return `${body}.${createHmac('sha256', 'one').update(body).digest('base64url')}`;
  };
  const cases = [
    ['no header', undefined, 'Unauthorized'],
    ['empty bearer', 'Bearer ', 'Unauthorized'],
    ['not a bearer', 'Basic YWxpY2U6eA==', 'Invalid token'],
    ['garbage', 'Bearer not-a-token', 'Invalid token'],
    ['payload swapped', `Bearer ${forgedToken}`, 'Invalid token'],
    ['alg none', `Bearer ${noneHeader}.${p}.`, 'Invalid token'],
    ['other server', `Bearer ${other.tokenFor('alice')}`, 'Invalid token'],
    ['expired', `Bearer ${resigned({ ...readTokenPayload(good), exp: 1000 })}`, 'Invalid token'],
    ['unknown user', `Bearer ${resigned({ ...readTokenPayload(good), id: 999, login: 'ghost' })}`, 'Invalid token'],
  ];
  for (const [name, authorization, error] of cases) {
    const res = await call(server.url, 'GET', '/api/groups', { headers: authorization ? { Authorization: authorization } : {} });
    assert.equal(res.status, 401, name);
    assert.deepEqual(res.json, { error }, name);
  }
  const ok = await call(server.url, 'GET', '/api/groups', { headers: { Authorization: `bearer ${good}` } });
  assert.equal(ok.status, 200);

  // The same secret on another run accepts the token (what --secret is for).
  const twin = await serve(t, { secret: 'one' });
  assert.equal((await client(twin.url, good).get('/api/groups')).status, 200);
});

test('password change: checks, then only the new password signs in, and the session stays', async (t) => {
  const server = await serve(t);
  const { token } = await signIn(server.url, 'alice');
  const me = client(server.url, token);
  const cases = [
    [{}, 'current_password and new_password required'],
    [{ current_password: 'alice-password', new_password: '' }, 'current_password and new_password required'],
    [{ current_password: 'alice-password', new_password: 'short' }, 'Password must be at least 6 characters'],
    [{ current_password: 'wrong-password', new_password: 'brand-new-1' }, 'Current password is incorrect'],
  ];
  for (const [body, error] of cases) {
    const res = await me.post('/api/account/password', body);
    assert.equal(res.status, 400, JSON.stringify(body));
    assert.deepEqual(res.json, { error });
  }
  const res = await me.post('/api/account/password', { current_password: 'alice-password', new_password: '      ' });
  assert.equal(res.status, 204);
  assert.equal((await call(server.url, 'POST', '/api/auth/login', { body: { login: 'alice', password: 'alice-password' } })).status, 401);
  await signIn(server.url, 'alice', '      ');
  assert.equal((await me.get('/api/account/profile')).status, 200);
});

test('passwords are kept only as salted hashes and never logged', async (t) => {
  const server = await serve(t);
  await call(server.url, 'POST', '/api/auth/register', { body: { login: 'hasher', password: 'plain-text-pw' } });
  await call(server.url, 'POST', '/api/auth/register', { body: { login: 'hasher2', password: 'plain-text-pw' } });
  const memory = JSON.stringify(server.state.data);
  for (const plain of ['plain-text-pw', 'alice-password', 'bob-password']) assert.ok(!memory.includes(plain), plain);
  const hashes = server.state.data.users.map((u) => u.password_hash);
  assert.ok(hashes.every((h) => h.startsWith('scrypt$')));
  assert.equal(new Set(hashes).size, hashes.length, 'the same password gets different salts');
  assert.ok(!JSON.stringify(server.log.entries()).includes('plain-text-pw'));
  assert.equal(server.log.entries()[0].body.password, '[redacted]');
  assert.ok(!(await call(server.url, 'GET', '/__test/state')).text.includes('scrypt$'));
});
