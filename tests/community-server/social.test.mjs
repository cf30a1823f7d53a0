import test from 'node:test';
import assert from 'node:assert/strict';
import { serve, as } from './fixture.mjs';

const ids = (list) => list.map((x) => x.id);
const logins = (list) => list.map((x) => x.login);

// Seeded ids: alice 1, bob 2, carol 3, dave 4, erin 5 (see README.md).
const ALICE = 1, BOB = 2, CAROL = 3, DAVE = 4, ERIN = 5;

test('asking someone who already asked you makes you friends at once', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const dave = as(server, 'dave');
  assert.deepEqual((await alice.get('/api/friends/requests')).json.map((r) => r.from_user_id), [DAVE]);

  const res = await alice.post('/api/friends/request', { user_id: DAVE });
  assert.equal(res.status, 200);
  assert.deepEqual(res.json, { accepted: true });
  assert.deepEqual(logins((await alice.get('/api/friends')).json), ['bob', 'carol', 'dave']);
  assert.deepEqual(ids((await dave.get('/api/friends')).json), [ALICE]);
  assert.deepEqual((await alice.get('/api/friends/requests')).json, []);
  const note = (await dave.get('/api/notifications')).json[0];
  assert.equal(note.type, 'friend_request_accepted');
  assert.deepEqual(note.metadata, { actor_user_id: ALICE, actor_login: 'alice', actor_display_name: 'Алиса Морозова', actor_avatar_url: null });
  assert.equal(note.read_at, null);
});

test('a request waits until accepted, or is rejected, and notifies the one asked', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const bob = as(server, 'bob');
  const dave = as(server, 'dave');
  const erin = as(server, 'erin');

  // Accepting: erin has alice's request from the seed.
  const incoming = (await erin.get('/api/friends/requests')).json;
  assert.deepEqual(incoming.map((r) => [r.from_user_id, r.user.login]), [[ALICE, 'alice']]);
  assert.deepEqual(Object.keys(incoming[0].user).sort(), ['avatar_url', 'display_name', 'id', 'is_online', 'last_seen_at', 'login', 'status']);
  assert.equal((await erin.post('/api/friends/accept', { user_id: ALICE })).status, 204);
  assert.ok(ids((await alice.get('/api/friends')).json).includes(ERIN));
  assert.deepEqual(ids((await erin.get('/api/friends')).json), [ALICE]);
  assert.equal((await alice.get('/api/notifications')).json[0].type, 'friend_request_accepted');

  // Rejecting: asking twice leaves one request; the rejection leaves no friendship.
  assert.deepEqual((await bob.post('/api/friends/request', { user_id: DAVE })).json, { accepted: false });
  assert.deepEqual((await bob.post('/api/friends/request', { user_id: DAVE })).json, { accepted: false });
  assert.deepEqual((await dave.get('/api/friends/requests')).json.map((r) => r.from_user_id), [BOB]);
  const received = (await dave.get('/api/notifications')).json.filter((n) => n.type === 'friend_request_received');
  assert.equal(received.length, 1);
  assert.equal(received[0].body, 'Bob Carter хочет добавить вас в друзья');
  assert.equal((await dave.post('/api/friends/reject', { user_id: BOB })).status, 204);
  assert.deepEqual((await dave.get('/api/friends/requests')).json, []);
  assert.ok(!ids((await bob.get('/api/friends')).json).includes(DAVE));

  // Removing works both ways round.
  assert.equal((await alice.del(`/api/friends/${BOB}`)).status, 204);
  assert.ok(!ids((await bob.get('/api/friends')).json).includes(ALICE));
  assert.equal((await alice.post(`/api/dm/${BOB}/messages`, { body: 'hi?' })).status, 403);
});

test('friend errors', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const cases = [
    ['post', '/api/friends/request', { user_id: ALICE }, 400, 'You cannot add yourself'],
    ['post', '/api/friends/request', { user_id: 999 }, 404, 'User not found'],
    ['post', '/api/friends/request', { user_id: BOB }, 409, 'Already friends'],
    ['post', '/api/friends/request', { user_id: '2' }, 400, 'user_id must be a positive integer'],
    ['post', '/api/friends/request', {}, 400, 'user_id must be a positive integer'],
    ['post', '/api/friends/accept', { user_id: ERIN }, 404, 'Friend request not found'],
    ['post', '/api/friends/reject', { user_id: CAROL }, 404, 'Friend request not found'],
    ['del', `/api/friends/${DAVE}`, undefined, 404, 'Not friends'],
  ];
  for (const [method, path, body, status, error] of cases) {
    const res = await alice[method](path, body);
    assert.equal(res.status, status, `${path} ${JSON.stringify(body)}`);
    assert.deepEqual(res.json, { error });
  }
});

test('user search by login or shown name, without yourself and your friends', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const cases = [
    ['er', ['erin']],
    ['VOLK', ['erin']],
    ['a', []],
    ['  da ', ['dave']],
    ['bob', []],
    ['zzz', []],
  ];
  for (const [q, expected] of cases) {
    const res = await alice.get(`/api/users/search?q=${encodeURIComponent(q)}`);
    assert.deepEqual(logins(res.json), expected, q);
  }
  assert.deepEqual(logins((await as(server, 'dave').get('/api/users/search?q=a')).json), []);
  assert.deepEqual(logins((await as(server, 'dave').get('/api/users/search?q=al')).json), ['alice']);
});

test('direct messages: unread counts, reading marks read, recent conversations newest first', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const bob = as(server, 'bob');
  const carol = as(server, 'carol');
  const unread = async (who) => (await who.get('/api/dm/unread-count')).json.count;

  assert.equal(await unread(alice), 2);
  assert.equal(await unread(bob), 0);
  let recent = (await alice.get('/api/dm/recent?limit=10')).json;
  assert.deepEqual(recent.map((c) => [c.friend.login, c.unread_count]), [['bob', 2], ['carol', 0]]);
  assert.deepEqual(Object.keys(recent[0].friend).sort(), ['avatar_url', 'display_name', 'id', 'login', 'status']);
  assert.equal(recent[0].last_message.body, 'Там новая шапка профиля.');

  // Reading the conversation marks bob's messages read; alice's own stay unread for bob.
  const history = (await alice.get(`/api/dm/${BOB}/messages?limit=50`)).json;
  assert.deepEqual(history.map((m) => m.from_user_id), [ALICE, BOB, BOB, BOB]);
  assert.deepEqual(Object.keys(history[0]), ['id', 'from_user_id', 'to_user_id', 'body', 'created_at']);
  assert.ok(history.every((m, i) => i === 0 || m.created_at >= history[i - 1].created_at), 'oldest first');
  assert.equal(await unread(alice), 0);

  const sent = await alice.post(`/api/dm/${BOB}/messages`, { body: '  скоро буду\n' });
  assert.equal(sent.status, 201);
  assert.equal(sent.json.from_user_id, ALICE);
  assert.equal(sent.json.body, 'скоро буду');
  assert.equal(await unread(bob), 1);
  assert.equal(await unread(alice), 0, 'your own message is not unread for you');

  await carol.post(`/api/dm/${ALICE}/messages`, { body: 'one' });
  await carol.post(`/api/dm/${ALICE}/messages`, { body: 'two' });
  assert.equal(await unread(alice), 2);
  recent = (await alice.get('/api/dm/recent?limit=10')).json;
  assert.deepEqual(recent.map((c) => [c.friend.login, c.unread_count, c.last_message.body]), [['carol', 2, 'two'], ['bob', 0, 'скоро буду']]);
  assert.equal((await alice.get('/api/dm/recent?limit=1')).json.length, 1);
  assert.deepEqual((await alice.get(`/api/dm/${CAROL}/messages?limit=2`)).json.map((m) => m.body), ['one', 'two']);
  assert.equal(await unread(alice), 0);

  const errors = [
    [`/api/dm/${ALICE}/messages`, { body: 'me' }, 400, 'You cannot message yourself'],
    ['/api/dm/999/messages', { body: 'x' }, 404, 'User not found'],
    [`/api/dm/${DAVE}/messages`, { body: 'x' }, 403, 'You can only message friends'],
    [`/api/dm/${BOB}/messages`, { body: '   ' }, 400, 'body required'],
    [`/api/dm/${BOB}/messages`, { body: 'x'.repeat(4001) }, 400, 'body is too long (at most 4000 characters)'],
  ];
  for (const [path, body, status, error] of errors) {
    const res = await alice.post(path, body);
    assert.equal(res.status, status, path);
    assert.deepEqual(res.json, { error });
  }
});

test('notifications: newest first, unread count, mark one and mark all', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const count = async () => (await alice.get('/api/notifications/unread-count')).json.count;
  const list = (await alice.get('/api/notifications')).json;
  assert.deepEqual(list.map((n) => n.type), ['mention', 'friend_request_received', 'friend_request_accepted', 'system']);
  assert.deepEqual(Object.keys(list[0]), ['id', 'type', 'title', 'body', 'created_at', 'read_at', 'metadata']);
  assert.equal(list[1].body, 'Dave хочет добавить вас в друзья', 'a user without a display name is named from the login');
  assert.equal(list[3].metadata, undefined, 'no actor, no metadata');
  assert.equal(await count(), 2);

  assert.equal((await alice.post(`/api/notifications/${list[0].id}/read`)).status, 204);
  assert.equal((await alice.post(`/api/notifications/${list[0].id}/read`)).status, 204, 'marking again is harmless');
  assert.equal(await count(), 1);
  const erinsNote = server.state.data.notifications.find((n) => n.user_id === ERIN).id;
  assert.equal((await alice.post(`/api/notifications/${erinsNote}/read`)).status, 404, "another user's notification");
  assert.equal((await alice.post('/api/notifications/read-all')).status, 204);
  assert.equal(await count(), 0);
  assert.ok((await alice.get('/api/notifications')).json.every((n) => typeof n.read_at === 'string'));
  assert.equal((await as(server, 'erin').get('/api/notifications/unread-count')).json.count, 1);
});

test('presence: a ping shows the user online to friends, going offline shows them away', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const bob = as(server, 'bob');
  const aliceAsSeen = async () => (await bob.get('/api/friends')).json.find((f) => f.id === ALICE);

  assert.equal((await alice.post('/api/account/offline')).status, 204);
  assert.equal((await aliceAsSeen()).is_online, false);
  const before = Date.now();
  assert.equal((await alice.post('/api/account/ping')).status, 204);
  const seen = await aliceAsSeen();
  assert.equal(seen.is_online, true);
  assert.ok(Date.parse(seen.last_seen_at) >= before - 5);
  await alice.patch('/api/account/profile', { status: 'invisible' });
  assert.equal((await aliceAsSeen()).status, 'invisible', 'the page decides what invisible shows');
});
