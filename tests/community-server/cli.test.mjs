import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, client, signIn, spawnServer } from './client.mjs';
import { startServer } from './server.mjs';
import { compileSeed } from './store.mjs';

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'community-server-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5 }));
  return dir;
}

test('the command prints its address, serves the seed and stops cleanly', async (t) => {
  const server = await spawnServer(['--port', '0']);
  t.after(() => server.stop());
  assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+$/);
  const { token } = await signIn(server.url, 'alice');
  assert.equal((await client(server.url, token).get('/api/groups')).json[0].name, 'Nimbo HQ');
  assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

test('--state keeps users, messages and passwords across a restart, written atomically', async (t) => {
  const dir = tempDir(t);
  const stateFile = path.join(dir, 'state.json');
  const args = ['--port', '0', '--state', stateFile, '--secret', 'kept-secret'];

  const first = await spawnServer(args);
  const reg = await call(first.url, 'POST', '/api/auth/register', { body: { login: 'keeper', password: 'keeper-pw-1' } });
  assert.equal(reg.status, 201);
  const posted = await client(first.url, reg.json.token).post('/api/messages', { channel_id: 1, body: 'kept' });
  assert.equal(posted.status, 201);
  await first.stop();

  const text = fs.readFileSync(stateFile, 'utf8');
  assert.ok(text.includes('"keeper"'));
  assert.ok(!text.includes('keeper-pw-1') && !text.includes('alice-password'), 'no plain password on disk');
  assert.equal(fs.statSync(stateFile).mode & 0o777, 0o600);
  assert.deepEqual(fs.readdirSync(dir), ['state.json'], 'no temporary file left behind');

  // Stopped before the folder is removed: a running server may still be
  // writing its state there.
  const second = await spawnServer(args);
  try {
    await signIn(second.url, 'keeper', 'keeper-pw-1');
    const me = client(second.url, reg.json.token);
    const history = (await me.get('/api/messages?channel_id=1')).json;
    assert.deepEqual(history.at(-1), posted.json);
    // Ids go on from where they were.
    const next = await me.post('/api/messages', { channel_id: 1, body: 'again' });
    assert.equal(next.json.id, posted.json.id + 1);
  } finally {
    await second.stop();
  }
});

test('bad command lines and bad files end with a clear message', async (t) => {
  const dir = tempDir(t);
  const badSeed = path.join(dir, 'seed.json');
  fs.writeFileSync(badSeed, JSON.stringify({ users: [{ login: 'a', password: 'p' }], friendships: [['a', 'zed']] }));
  const notJson = path.join(dir, 'broken.json');
  fs.writeFileSync(notJson, '{"users": [');
  const badState = path.join(dir, 'state.json');
  fs.writeFileSync(badState, JSON.stringify({ hello: 1 }));
  const cases = [
    [['--host', '0.0.0.0'], 1, 'refusing to listen on "0.0.0.0": only 127.0.0.1, localhost or ::1'],
    [['--port', 'abc'], 2, '--port must be a number from 0 to 65535'],
    [['--port', '70000'], 2, '--port must be a number from 0 to 65535'],
    [['--colour'], 2, "Unknown option '--colour'"],
    [['--port', '0', '--seed', badSeed], 1, 'seed.friendships[0]: no seeded user "zed"'],
    [['--port', '0', '--seed', notJson], 1, `seed ${notJson}:`],
    [['--port', '0', '--state', badState], 1, `state ${badState}: ${badState}: not a community server state file`],
  ];
  const results = await Promise.all(cases.map(([args]) => spawnServer(args).then(
    (s) => { s.stop(); return null; },
    (e) => e,
  )));
  cases.forEach(([args, code, message], i) => {
    const err = results[i];
    assert.ok(err, `${args.join(' ')} should fail`);
    assert.equal(err.code, code, args.join(' '));
    assert.ok(err.stderr.includes(message), `${args.join(' ')}: ${err.stderr}`);
  });
});

test('the port in use is reported, and only loopback hosts are accepted in-process too', async (t) => {
  const one = await startServer({ port: 0 });
  t.after(() => one.close());
  await assert.rejects(startServer({ port: one.port }), { message: `cannot listen on 127.0.0.1:${one.port}: address in use` });
  await assert.rejects(startServer({ port: 0, host: '192.168.1.1' }), /refusing to listen/);
});

test('seed checks name the faulty place', async () => {
  const cases = [
    [{ users: [{ login: 'a', password: 'pw' }, { login: 'A', password: 'pw' }] }, 'seed.users[1]: login "A" is used twice'],
    [{ users: [{ login: 'a' }] }, 'seed.users[0]: "password" (or "password_hash") is required'],
    [{ users: [{ login: 'a', password: 'pw', status: 'busy' }] }, 'seed.users[0]: unknown status "busy"'],
    [{ users: [{ login: 'a', password: 'pw', registered_at: 'yesterday' }] }, 'seed.users[0].registered_at: "yesterday" is not an ISO-8601 time or a relative time like "-5m"'],
    [{ groups: [{ name: 'g', channels: [{ name: 'c', type: 'video' }] }] }, 'seed.groups[0].channels[0]: type must be "text" or "voice"'],
    [{ groups: [{ name: 'g', members: ['ghost'] }] }, 'seed.groups[0].members[0]: no seeded user "ghost"'],
    [{ notifications: [] , users: [{ login: 'a', password: 'pw' }], direct_messages: [{ from: 'a', to: 'b', body: 'x' }] }, 'seed.direct_messages[0].to: no seeded user "b"'],
    [{ users: [{ login: 'a', password: 'pw' }], notifications: [{ user: 'a', type: 'custom' }] }, 'seed.notifications[0]: "title" is required for type "custom"'],
    [[], 'seed: must be a JSON object'],
  ];
  for (const [seed, message] of cases) {
    await assert.rejects(compileSeed(seed), { message }, message);
  }
});
