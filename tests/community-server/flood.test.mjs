import test from 'node:test';
import assert from 'node:assert/strict';
import { call, openSocket } from './client.mjs';
import { until as waitUntil } from '../e2e/lib/proc.mjs';
import { serve, tinySeed } from './fixture.mjs';

// A test-control call of the server: its status and JSON answer.
const control = (server, method, route, body) => call(server.url, method, `/__test/${route}`, { body });
const until = (what, probe) => waitUntil(what, probe, { every: 20 });

test('a flood sends its frames to the channel\'s subscribers only, in order, without changing the store', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const ann = await openSocket(server.url, server.tokenFor('ann'));
  const side = await openSocket(server.url, server.tokenFor('ann'));
  t.after(() => Promise.all([ann.close(), side.close()]));
  await ann.subscribe(1);
  await side.subscribe(3);
  const messagesBefore = server.state.data.messages.length;

  const started = await control(server, 'POST', 'flood', { channel_id: 1, count: 2000, duration_ms: 200, login: 'ben' });
  assert.equal(started.status, 201);
  assert.equal(started.json.sockets, 1);
  const done = await until('the flood done', async () => {
    const s = await control(server, 'GET', `flood?id=${started.json.id}`);
    return s.json.done ? s.json : null;
  });
  assert.equal(done.sent, 2000);
  await until('every frame at the subscriber', () => ann.frames.filter((f) => f.type === 'message:new').length === 2000);
  const payloads = ann.frames.filter((f) => f.type === 'message:new').map((f) => f.payload);
  assert.deepEqual(payloads.map((p) => p.id), Array.from({ length: 2000 }, (_, i) => started.json.first_id + i));
  assert.equal(payloads.at(-1).id, done.last_id);
  assert.deepEqual(Object.keys(payloads[0]), ['id', 'channel_id', 'user_id', 'user_login', 'body', 'created_at']);
  assert.equal(payloads[0].user_login, 'ben');
  assert.ok(payloads.every((p) => p.channel_id === 1));
  assert.ok(!side.frames.some((f) => f.type === 'message:new'));
  assert.equal(server.state.data.messages.length, messagesBefore);
  const log = server.log.entries().filter((e) => e.kind === 'ws' && e.event === 'out' && e.frame?.type === 'message:new');
  assert.equal(log.length, 0, 'the frames are not logged one by one');
});

test('a huge frame has the asked length; the controls refuse bad bounds', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const ann = await openSocket(server.url, server.tokenFor('ann'));
  t.after(() => ann.close());
  await ann.subscribe(1);
  const huge = await control(server, 'POST', 'huge-frame', { channel_id: 1, chars: 1024 * 1024 });
  assert.equal(huge.json.chars, 1024 * 1024);
  const frame = await ann.next('message:new');
  assert.equal(JSON.stringify(frame).length, 1024 * 1024);
  assert.equal(frame.payload.id, huge.json.id);

  for (const [route, body] of [
    ['flood', { channel_id: 1, count: 0 }],
    ['flood', { channel_id: 1, count: 200001 }],
    ['flood', { channel_id: 1, count: 10, duration_ms: 30001 }],
    ['flood', { channel_id: 'one', count: 10 }],
    ['huge-frame', { channel_id: 1, chars: 128 * 1024 * 1024 + 1 }],
  ]) {
    assert.equal((await control(server, 'POST', route, body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await control(server, 'POST', 'flood', { channel_id: 1, count: 1, login: 'nobody' })).status, 404);
  assert.equal((await control(server, 'GET', 'flood?id=99')).status, 404);
});
