import test from 'node:test';
import assert from 'node:assert/strict';
import { call, openSocket } from './client.mjs';
import { serve, as, tinySeed } from './fixture.mjs';

test('a subscriber gets every message posted to its channel as "message:new", the sender included', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const ann = await openSocket(server.url, server.tokenFor('ann'));
  const benSock = await openSocket(server.url, server.tokenFor('ben'));
  const idle = await openSocket(server.url, server.tokenFor('ann')); // open but subscribed to nothing
  t.after(() => Promise.all([ann.close(), benSock.close(), idle.close()]));
  assert.deepEqual(await ann.subscribe(1), { type: 'subscribed', channel_id: 1 });
  await ann.subscribe(3);
  await benSock.subscribe(1);

  const ben = as(server, 'ben');
  const sent = await ben.post('/api/messages', { channel_id: 1, body: '  hello there ' });
  assert.equal(sent.status, 201);
  assert.deepEqual(Object.keys(sent.json), ['id', 'channel_id', 'user_id', 'user_login', 'body', 'created_at']);
  assert.equal(sent.json.body, 'hello there');

  const frame = await ann.next('message:new');
  assert.deepEqual(frame, { type: 'message:new', payload: sent.json });
  assert.deepEqual((await benSock.next('message:new')).payload, sent.json, "the sender's own socket too");

  // Only the channel's subscribers: the next frame ann sees is from channel 3.
  await ben.post('/api/messages', { channel_id: 3, body: 'side talk' });
  assert.equal((await ann.next('message:new')).payload.body, 'side talk');
  assert.equal((await benSock.frames.filter((f) => f.type === 'message:new')).length, 1);
  assert.deepEqual(idle.frames, []);

  // The history over HTTP holds the same record, last.
  const history = await ben.get('/api/messages?channel_id=1');
  assert.deepEqual(history.json.at(-1), sent.json);
});

test('after "unsubscribe" the channel sends nothing more on that socket', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const sock = await openSocket(server.url, server.tokenFor('ann'));
  t.after(() => sock.close());
  await sock.subscribe(1);
  await sock.subscribe(3);
  assert.deepEqual(await sock.unsubscribe(1), { type: 'unsubscribed', channel_id: 1 });
  const ann = as(server, 'ann');
  await ann.post('/api/messages', { channel_id: 1, body: 'unheard' });
  await ann.post('/api/messages', { channel_id: 3, body: 'heard' });
  assert.equal((await sock.next('message:new')).payload.body, 'heard');
  assert.ok(!sock.frames.some((f) => f.payload?.body === 'unheard'));
  // A closed socket is forgotten: posting after it closed reaches the rest.
  const other = await openSocket(server.url, server.tokenFor('ben'));
  await other.subscribe(3);
  await sock.close();
  await ann.post('/api/messages', { channel_id: 3, body: 'after close' });
  assert.equal((await other.next('message:new')).payload.body, 'after close');
  await other.close();
});

test('a socket with a missing or bad token is closed with the policy code', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const other = await serve(t, { seed: tinySeed() });
  const cases = [
    ['', 'Unauthorized'],
    ['garbage', 'Invalid token'],
    [`${server.tokenFor('ann').slice(0, -3)}abc`, 'Invalid token'],
    [other.tokenFor('ann'), 'Invalid token'],
  ];
  for (const [token, reason] of cases) {
    const sock = await openSocket(server.url, token);
    assert.deepEqual(await sock.closed, { code: 1008, reason }, JSON.stringify(token));
  }
});

test('frames that cannot be served get an "error" frame and the socket stays open', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const cat = await openSocket(server.url, server.tokenFor('cat')); // not a member of the group
  t.after(() => cat.close());
  const cases = [
    [{ type: 'subscribe', channel_id: 1 }, 'Not a member of this group'],
    [{ type: 'subscribe', channel_id: 99 }, 'Channel not found'],
    [{ type: 'subscribe', channel_id: '1' }, 'channel_id must be a positive integer'],
    [{ type: 'subscribe' }, 'channel_id must be a positive integer'],
    [{ type: 'dance' }, 'Unknown frame type: dance'],
    ['not json', 'Frames must be JSON objects'],
    [[1, 2], 'Frames must be JSON objects'],
  ];
  for (const [frame, error] of cases) {
    cat.send(frame);
    assert.equal((await cat.next('error')).error, error, JSON.stringify(frame));
  }
  await call(server.url, 'POST', '/api/groups/1/join', { token: server.tokenFor('cat') });
  assert.equal((await cat.subscribe(1)).type, 'subscribed');
});

test('sockets from other sites are refused; the page and local pages are let in', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const token = server.tokenFor('ann');
  await assert.rejects(openSocket(server.url, token, { origin: 'https://example.com' }), /HTTP 403/);
  for (const origin of ['nimbo://localhost', 'http://127.0.0.1:5173']) {
    const sock = await openSocket(server.url, token, { origin });
    assert.equal((await sock.subscribe(1)).type, 'subscribed');
    await sock.close();
  }
  await assert.rejects(openSocket(server.url, token, { path: '/elsewhere' }), /HTTP 404/);
});

test('a reset closes the sockets of users that no longer exist and keeps the others', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const reg = await call(server.url, 'POST', '/api/auth/register', { body: { login: 'passing', password: 'secret-1' } });
  const gone = await openSocket(server.url, reg.json.token);
  const stays = await openSocket(server.url, server.tokenFor('ann'));
  t.after(() => stays.close());
  await gone.subscribe(1);
  await stays.subscribe(1);
  await server.reset();
  assert.deepEqual(await gone.closed, { code: 1008, reason: 'Invalid token' });
  await as(server, 'ben').post('/api/messages', { channel_id: 1, body: 'still live' });
  assert.equal((await stays.next('message:new')).payload.body, 'still live');
});
