// Room tokens: what the media server lets in, what it refuses and how the
// client learns why (the refused upgrade and /rtc/validate say the same).
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { startMediaServer } from './server.mjs';
import { signAccessToken } from './token.mjs';
import { tryConnect } from './client.mjs';
import { startServer } from '../community-server/server.mjs';
import { readTokenPayload } from '../community-server/tokens.mjs';

const apiKey = 'key-1';
const apiSecret = 'secret-1';
const NOW = Date.parse('2026-05-01T12:00:00Z');

async function media(t, options = {}) {
  const server = await startMediaServer({ port: 0, apiKey, apiSecret, clock: () => NOW, ...options });
  t.after(() => server.close());
  return server;
}

const grant = { sub: 'ann', name: 'Ann', video: { room: 'r', roomJoin: true } };
const sign = (claims, opts = {}) => signAccessToken(claims, { apiKey, apiSecret, clock: () => NOW, ...opts });
// A token with a header of our own, signed under the right secret.
function withHeader(header, claims) {
  const data = `${Buffer.from(JSON.stringify(header)).toString('base64url')}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}`;
  return `${data}.${createHmac('sha256', apiSecret).update(data).digest('base64url')}`;
}
const exp = Math.floor(NOW / 1000) + 60;

const CASES = [
  ['no token', '', 401, 'missing access token'],
  ['not a JWT', 'abc.def', 401, 'invalid token: not a JWT'],
  ['a header that is not JSON', 'bm90IGpzb24.e30.c2ln', 401, 'invalid token: the header is not a JSON object'],
  ['another algorithm', withHeader({ alg: 'none' }, { ...grant, iss: apiKey, exp }), 401, 'invalid token: unsupported algorithm "none"'],
  ['another secret', sign(grant, { apiSecret: 'other' }), 401, 'invalid token: signature is invalid'],
  ['a payload changed after signing', (() => {
    const [h, , s] = sign(grant).split('.');
    const forged = Buffer.from(JSON.stringify({ ...grant, iss: apiKey, exp, video: { room: 'other', roomJoin: true } })).toString('base64url');
    return `${h}.${forged}.${s}`;
  })(), 401, 'invalid token: signature is invalid'],
  ['expired', sign(grant, { clock: () => NOW - 7200 * 1000 }), 401, 'invalid token: token is expired'],
  ['not valid yet', sign({ ...grant, nbf: Math.floor(NOW / 1000) + 600 }), 401, 'invalid token: token is not valid yet'],
  ['no expiry', withHeader({ alg: 'HS256', typ: 'JWT' }, { ...grant, iss: apiKey }), 401, 'invalid token: no expiry (exp)'],
  ['another API key', sign(grant, { apiKey: 'key-2' }), 401, 'invalid token: unknown API key'],
  ['no identity', sign({ ...grant, sub: '' }), 401, 'invalid token: no identity (sub)'],
  ['no room grant', sign({ sub: 'ann' }), 403, 'permissions denied: the token does not grant joining a room'],
  ['roomJoin false', sign({ ...grant, video: { room: 'r', roomJoin: false } }), 403, 'permissions denied: the token does not grant joining a room'],
  ['no room named', sign({ ...grant, video: { roomJoin: true } }), 403, 'permissions denied: the token names no room'],
];

test('bad tokens are refused with the same status and reason at the socket and at /rtc/validate', async (t) => {
  const server = await media(t);
  for (const [what, token, status, message] of CASES) {
    assert.throws(() => server.verify(token), (e) => e.status === status && e.message === message, what);
    const q = `access_token=${encodeURIComponent(token)}`;
    const validate = await fetch(`${server.httpUrl}/rtc/validate?${q}`);
    assert.deepEqual([validate.status, await validate.text()], [status, message], `${what}: /rtc/validate`);
    assert.equal(validate.headers.get('access-control-allow-origin'), '*', `${what}: the page can read the answer`);
    assert.deepEqual(await tryConnect(`${server.url}/rtc?${q}`), { status, body: message, cors: '*' }, `${what}: the socket`);
  }
  assert.equal(server.log().filter((e) => e.kind === 'refused').length, CASES.length);
  assert.deepEqual(server.state().rooms, [], 'nobody got in');
});

test('a good token opens the classic path only; the single-connection path answers 404 for the client to fall back', async (t) => {
  const server = await media(t);
  const token = encodeURIComponent(sign(grant));
  const ok = await fetch(`${server.httpUrl}/rtc/validate?access_token=${token}`);
  assert.deepEqual([ok.status, await ok.text()], [200, 'success']);
  assert.equal((await tryConnect(`${server.url}/rtc?access_token=${token}`)).status, 101);
  assert.equal((await tryConnect(`${server.url}/rtc/v1?access_token=${token}`)).status, 404);
  const v1 = await fetch(`${server.httpUrl}/rtc/v1/validate?access_token=${token}`);
  assert.equal(v1.status, 404);
  assert.doesNotMatch(await v1.text(), /room does not exist/, 'a 404 that the client takes for "fall back", not "no room"');
  assert.equal((await tryConnect(`${server.url}/elsewhere?access_token=${token}`)).status, 404);
  assert.deepEqual(server.verify(sign({ ...grant, video: { room: 'r', roomJoin: true, canPublish: false } })).canPublish, false);
});

test('the community server\'s voice token is good on a media server with the same key, and only there', async (t) => {
  const shared = await startMediaServer({ port: 0, apiKey: 'k', apiSecret: 'shared-secret' });
  t.after(() => shared.close());
  const community = await startServer({ port: 0, livekitUrl: shared.url, livekitApiKey: 'k', livekitApiSecret: 'shared-secret' });
  t.after(() => community.close());
  const res = await fetch(`${community.url}/api/voice/rtc/token`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${community.tokenFor('alice')}` },
    body: JSON.stringify({ channel_id: 2 }),
  });
  const body = await res.json();
  assert.equal(body.url, shared.url);
  const g = shared.verify(body.token);
  assert.deepEqual([g.identity, g.name, g.room, g.canPublish, g.canSubscribe], ['1', 'Алиса Морозова', 'nimbo-channel-2', true, true]);
  assert.equal(readTokenPayload(body.token).iss, 'k');

  // A community server with its own random key: its tokens are refused.
  const stranger = await startServer({ port: 0, livekitUrl: shared.url });
  t.after(() => stranger.close());
  const other = await (await fetch(`${stranger.url}/api/voice/rtc/token`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${stranger.tokenFor('bob')}` },
    body: JSON.stringify({ channel_id: 2 }),
  })).json();
  assert.throws(() => shared.verify(other.token), /signature is invalid/);
  assert.equal((await tryConnect(`${shared.url}/rtc?access_token=${other.token}`)).status, 401);

  // The token lives 6 hours: a media server whose clock is past that refuses it.
  const later = await startMediaServer({ port: 0, apiKey: 'k', apiSecret: 'shared-secret', clock: () => Date.now() + 6 * 3600 * 1000 + 1000 });
  t.after(() => later.close());
  assert.throws(() => later.verify(body.token), /token is expired/);
});

test('the media server needs a secret and listens on loopback only', async () => {
  await assert.rejects(startMediaServer({ port: 0 }), /apiSecret required/);
  await assert.rejects(startMediaServer({ port: 0, apiSecret: '' }), /must not be empty/);
  await assert.rejects(startMediaServer({ port: 0, apiSecret: 's', host: '0.0.0.0' }), /only 127\.0\.0\.1/);
});
