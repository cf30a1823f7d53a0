import test from 'node:test';
import assert from 'node:assert/strict';
import { call } from './client.mjs';
import { readTokenPayload } from './tokens.mjs';
import { serve, as, tinySeed } from './fixture.mjs';

test('groups and channels: members only, new groups start with a text channel, joining', async (t) => {
  const server = await serve(t, { seed: tinySeed() });
  const ann = as(server, 'ann');
  const cat = as(server, 'cat');
  assert.deepEqual((await ann.get('/api/groups')).json, [{ id: 1, name: 'Room', icon_url: null }]);
  assert.deepEqual((await ann.get('/api/channels?group_id=1')).json, [
    { id: 1, name: 'general', type: 'text' }, { id: 2, name: 'voice', type: 'voice' }, { id: 3, name: 'side', type: 'text' },
  ]);
  assert.deepEqual((await cat.get('/api/groups')).json, []);

  const errors = [
    [cat, 'get', '/api/channels?group_id=1', undefined, 403, 'Not a member of this group'],
    [ann, 'get', '/api/channels?group_id=9', undefined, 404, 'Group not found'],
    [ann, 'get', '/api/channels', undefined, 400, 'group_id required'],
    [ann, 'get', '/api/channels?group_id=abc', undefined, 400, 'group_id required'],
    [cat, 'get', '/api/messages?channel_id=1', undefined, 403, 'Not a member of this group'],
    [ann, 'get', '/api/messages?channel_id=42', undefined, 404, 'Channel not found'],
    [ann, 'post', '/api/groups', { name: '  ' }, 400, 'name required'],
    [ann, 'post', '/api/groups', { name: 'x', icon_url: 'javascript:alert(1)' }, 400, 'icon_url must be a data:image/ address or an http(s) address'],
    [ann, 'post', '/api/channels', { group_id: 1, name: 'x', type: 'video' }, 400, 'type must be "text" or "voice"'],
    [cat, 'post', '/api/channels', { group_id: 1, name: 'x' }, 403, 'Not a member of this group'],
    [ann, 'post', '/api/groups/9/join', undefined, 404, 'Group not found'],
  ];
  for (const [who, method, path, body, status, error] of errors) {
    const res = await who[method](path, body);
    assert.equal(res.status, status, `${path} ${JSON.stringify(body)}`);
    assert.deepEqual(res.json, { error }, path);
  }

  const made = await cat.post('/api/groups', { name: ' Cats ', icon_url: 'https://example.com/cat.png' });
  assert.equal(made.status, 201);
  assert.deepEqual(made.json, { id: 2, name: 'Cats', icon_url: 'https://example.com/cat.png' });
  assert.deepEqual((await cat.get('/api/channels?group_id=2')).json, [{ id: 4, name: 'general', type: 'text' }]);
  const ch = await cat.post('/api/channels', { group_id: 2, name: 'Talk', type: 'voice' });
  assert.deepEqual(ch.json, { id: 5, name: 'Talk', type: 'voice' });
  assert.deepEqual((await cat.post('/api/channels', { group_id: 2, name: 'plain' })).json.type, 'text');

  assert.equal((await ann.post('/api/groups/2/join')).status, 200);
  assert.equal((await ann.post('/api/groups/2/join')).status, 200, 'joining twice is harmless');
  assert.deepEqual((await ann.get('/api/groups')).json.map((g) => g.name), ['Room', 'Cats']);
});

test('channel history: oldest first, the last `limit` messages, limits clamped', async (t) => {
  const seed = tinySeed();
  seed.groups[0].channels[0].messages = Array.from({ length: 120 }, (_, i) => ({
    from: i % 2 ? 'ann' : 'ben', body: `m${i}`, created_at: `-${120 - i}m`,
  }));
  const server = await serve(t, { seed });
  const ann = as(server, 'ann');
  const bodies = async (q) => (await ann.get(`/api/messages?channel_id=1${q}`)).json.map((m) => m.body);
  const cases = [
    ['', 50, 'm70', 'm119'],
    ['&limit=2', 2, 'm118', 'm119'],
    ['&limit=2.9', 2, 'm118', 'm119'],
    ['&limit=0', 1, 'm119', 'm119'],
    ['&limit=-5', 1, 'm119', 'm119'],
    ['&limit=500', 100, 'm20', 'm119'],
    ['&limit=abc', 50, 'm70', 'm119'],
  ];
  for (const [q, length, first, last] of cases) {
    const got = await bodies(q);
    assert.equal(got.length, length, q);
    assert.equal(got[0], first, q);
    assert.equal(got.at(-1), last, q);
  }
  const list = (await ann.get('/api/messages?channel_id=1&limit=100')).json;
  assert.ok(list.every((m, i) => i === 0 || (m.id > list[i - 1].id && m.created_at >= list[i - 1].created_at)));

  const errors = [
    [{ channel_id: 1, body: '   ' }, 400, 'body required'],
    [{ channel_id: 1 }, 400, 'body required'],
    [{ channel_id: 2, body: 'hi' }, 400, 'Not a text channel'],
    [{ channel_id: '1', body: 'hi' }, 400, 'channel_id must be a positive integer'],
    [{ channel_id: 1, body: 'y'.repeat(4001) }, 400, 'body is too long (at most 4000 characters)'],
    [{ raw: '{"channel_id": 1' }, 400, 'Request body is not valid JSON'],
  ];
  for (const [body, status, error] of errors) {
    const res = await ann.post('/api/messages', body);
    assert.equal(res.status, status, JSON.stringify(body));
    assert.deepEqual(res.json, { error });
  }
  assert.equal((await as(server, 'cat').post('/api/messages', { channel_id: 1, body: 'let me in' })).status, 403);
});

test('profile: read with statistics and achievements, validated changes, the whole user back', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const profile = (await alice.get('/api/account/profile')).json;
  assert.equal(profile.login, 'alice');
  assert.equal(profile.friends_count, 2);
  assert.equal(profile.messages_sent, 2 + 2, 'two channel messages and two direct messages in the seed');
  assert.ok(!Number.isNaN(Date.parse(profile.registered_at)));
  assert.deepEqual(profile.achievements.map((a) => [a.id, a.unlocked_at !== null]),
    [['welcome', true], ['first_message', true], ['first_friend', true], ['chatterbox', false]]);
  assert.ok(profile.achievements.every((a) => a.icon && a.title && a.description));

  const avatar = `data:image/jpeg;base64,${'B'.repeat(1000)}`;
  const ok = [
    [{ display_name: '  Алиса  ' }, { display_name: 'Алиса' }],
    [{ display_name: '' }, { display_name: null }],
    [{ display_name: null }, { display_name: null }],
    [{ display_name: 'x'.repeat(64) }, { display_name: 'x'.repeat(64) }],
    [{ bio: 'я'.repeat(190) }, { bio: 'я'.repeat(190) }],
    [{ bio: '   ' }, { bio: null }],
    [{ bio: 'Hi', banner_url: 'preset:forest' }, { bio: 'Hi', banner_url: 'preset:forest' }],
    [{ banner_url: null }, { banner_url: null }],
    [{ banner_url: 'https://example.com/b.png' }, { banner_url: 'https://example.com/b.png' }],
    [{ avatar_url: avatar }, { avatar_url: avatar }],
    ...['idle', 'dnd', 'invisible', 'online'].map((status) => [{ status }, { status }]),
    [{}, {}],
  ];
  for (const [changes, expected] of ok) {
    const res = await alice.patch('/api/account/profile', changes);
    assert.equal(res.status, 200, JSON.stringify(changes).slice(0, 80));
    assert.deepEqual(Object.keys(res.json), ['id', 'login', 'display_name', 'avatar_url', 'banner_url', 'bio', 'status']);
    for (const [k, v] of Object.entries(expected)) assert.equal(res.json[k], v, k);
  }
  const after = (await alice.get('/api/account/profile')).json;
  assert.equal(after.avatar_url, avatar);
  assert.equal(after.banner_url, 'https://example.com/b.png');

  const refused = [
    [{ bio: 'я'.repeat(191) }, 'bio must be at most 190 characters'],
    [{ display_name: 'x'.repeat(65) }, 'display_name must be at most 64 characters'],
    [{ display_name: 7 }, 'display_name must be a text or null'],
    [{ status: 'away' }, 'status must be one of online, idle, dnd, invisible'],
    [{ avatar_url: 'ftp://example.com/a.png' }, 'avatar_url must be a data:image/ address or an http(s) address'],
    [{ avatar_url: 'preset:ocean' }, 'avatar_url must be a data:image/ address or an http(s) address'],
    [{ banner_url: 'preset:' }, 'banner_url must be "preset:" and an id, a data:image/ address or an http(s) address'],
    [{ avatar_url: `data:image/jpeg;base64,${'C'.repeat(600_000)}` }, 'avatar_url is too long (at most 600000 characters)'],
    [{ login: 'mallory' }, 'Unknown profile field: login'],
    [{ bio: 'fine', status: 'nope' }, 'status must be one of online, idle, dnd, invisible'],
    [[1], 'Request body must be a JSON object'],
  ];
  for (const [changes, error] of refused) {
    const res = await alice.patch('/api/account/profile', changes);
    assert.equal(res.status, 400, error);
    assert.deepEqual(res.json, { error });
  }
  assert.notEqual((await alice.get('/api/account/profile')).json.bio, 'fine', 'a refused change changes nothing');
});

test('voice token: a media server address, a signed room grant and the room name', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const res = await alice.post('/api/voice/rtc/token', { channel_id: 2 });
  assert.equal(res.status, 200);
  assert.equal(res.json.url, 'ws://127.0.0.1:7880');
  assert.equal(res.json.room_name, 'nimbo-channel-2');
  const grant = readTokenPayload(res.json.token);
  assert.equal(grant.login, 'alice');
  assert.deepEqual(grant.video, { room: 'nimbo-channel-2', roomJoin: true, canPublish: true, canSubscribe: true });
  assert.equal((await call(server.url, 'GET', '/api/groups', { token: res.json.token })).status, 401, 'a room grant is no session');

  assert.deepEqual((await alice.post('/api/voice/rtc/token', { channel_id: 1 })).json, { error: 'Not a voice channel' });
  assert.equal((await as(server, 'bob').post('/api/voice/rtc/token', { channel_id: 3 })).status, 403);

  const bare = await serve(t, { livekitUrl: null });
  const refused = await as(bare, 'alice').post('/api/voice/rtc/token', { channel_id: 2 });
  assert.equal(refused.status, 503);
  assert.match(refused.json.error, /LiveKit/);
});

test('unknown paths, wrong methods, oversized bodies and the rest of the interface', async (t) => {
  const server = await serve(t);
  const alice = as(server, 'alice');
  const cases = [
    ['GET', '/api/nope', 404, { error: 'Not found' }],
    ['GET', '/', 404, { error: 'Not found' }],
    ['GET', '/api/groups/', 404, { error: 'Not found' }],
    ['DELETE', '/api/groups', 405, { error: 'Method not allowed' }],
    ['GET', '/api/auth/login', 405, { error: 'Method not allowed' }],
  ];
  for (const [method, path, status, json] of cases) {
    const res = await call(server.url, method, path, { token: alice.token });
    assert.equal(res.status, status, `${method} ${path}`);
    assert.deepEqual(res.json, json);
  }
  const big = await alice.patch('/api/account/profile', { bio: 'x'.repeat(9 * 1024 * 1024) });
  assert.equal(big.status, 413);
  assert.equal(big.json.error, 'Request body too large (at most 8388608 bytes)');
  assert.equal((await alice.get('/api/groups')).status, 200, 'the server carries on');

  const feed = await alice.get('/api/feed?limit=3');
  assert.equal(feed.json.length, 3);
  assert.equal(feed.json[0].body, 'Смотрю!', 'newest first');
  assert.equal((await alice.get('/api/feed?limit=500')).json.length, 7, 'every message of her groups');
});
