// The test controls over HTTP (what a harness in another process uses) and
// the command line.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startMediaServer } from './server.mjs';
import { SignalClient, proto } from './client.mjs';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

async function control(server, method, route, body) {
  const r = await fetch(`${server.httpUrl}/__test/${route}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
  });
  const text = await r.text();
  return { status: r.status, json: text ? JSON.parse(text) : null, cors: r.headers.get('access-control-allow-origin') };
}

test('a participant added, made to speak, muted and removed over HTTP reaches a client in the room', async (t) => {
  const server = await startMediaServer({ port: 0, apiSecret: 's' });
  t.after(() => server.close());
  assert.deepEqual((await control(server, 'GET', 'health')).json, { ok: true });
  const { json: { token } } = await control(server, 'POST', 'token', { room: 'lounge', identity: 'ann', name: 'Ann' });
  const ann = await SignalClient.connect(server.url, token);
  t.after(() => ann.close());

  const added = await control(server, 'POST', 'participants', { room: 'lounge', identity: 'bob', name: 'Bob' });
  assert.equal(added.status, 201);
  assert.equal(added.cors, null, 'the controls are not for web pages');
  assert.deepEqual([added.json.identity, added.json.name, added.json.kind, added.json.tracks.length], ['bob', 'Bob', 'added', 1]);
  await ann.next('update', (u) => u.participants[0].identity === 'bob');

  const speaking = await control(server, 'POST', 'speaking', { room: 'lounge', identity: 'bob', speaking: true, level: 0.5 });
  assert.deepEqual([speaking.status, speaking.json.speaking, speaking.json.level], [200, true, 0.5]);
  assert.equal((await ann.next('speakersChanged')).speakers[0].active, true);

  assert.equal((await control(server, 'POST', 'mute', { room: 'lounge', identity: 'bob', muted: true })).json.tracks[0].muted, true);
  assert.equal((await ann.next('update', (u) => u.participants[0].tracks[0]?.muted)).participants[0].identity, 'bob');

  const quiet = await control(server, 'POST', 'participants', { room: 'lounge', identity: 'cat', audio: false });
  assert.deepEqual(quiet.json.tracks, []);

  const state = (await control(server, 'GET', 'state')).json;
  assert.deepEqual(state.rooms[0].participants.map((p) => [p.identity, p.kind]), [['ann', 'client'], ['bob', 'added'], ['cat', 'added']]);
  assert.equal((await control(server, 'POST', 'remove', { room: 'lounge', identity: 'bob' })).status, 204);
  await ann.next('update', (u) => u.participants[0].identity === 'bob' && u.participants[0].state === proto.ParticipantInfo_State.DISCONNECTED);

  const log = (await control(server, 'GET', 'log')).json;
  assert.deepEqual(log.filter((e) => e.identity === 'bob' && e.kind !== 'signal').map((e) => e.kind), ['join', 'speaking', 'mute', 'leave']);
  const last = log.at(-1).seq;
  assert.ok((await control(server, 'GET', `log?since=${last}`)).json.every((e) => e.seq > last));

  assert.equal((await control(server, 'POST', 'reset')).status, 204);
  assert.equal(await ann.closed, 1000, 'a reset sends the clients away');
  assert.deepEqual((await control(server, 'GET', 'state')).json, { rooms: [] });
});

test('bad control requests are refused with a reason and change nothing', async (t) => {
  const server = await startMediaServer({ port: 0, apiSecret: 's' });
  t.after(() => server.close());
  await control(server, 'POST', 'participants', { room: 'r', identity: 'bob' });
  const before = server.state();
  const CASES = [
    ['POST', 'participants', { identity: 'x' }, 400, 'room required'],
    ['POST', 'participants', { room: 'r', identity: '' }, 400, 'identity must be a non-empty text'],
    ['POST', 'participants', { room: 'r', identity: 'x', audio: 'yes' }, 400, 'audio must be true or false'],
    ['POST', 'participants', '{not json', 400, 'Request body is not a JSON object'],
    ['POST', 'participants', '[1]', 400, 'Request body is not a JSON object'],
    ['POST', 'speaking', { room: 'r', identity: 'bob' }, 400, 'speaking must be true or false'],
    ['POST', 'speaking', { room: 'r', identity: 'bob', speaking: true, level: 2 }, 400, 'level must be a number from 0 to 1'],
    ['POST', 'speaking', { room: 'r', identity: 'nobody', speaking: true }, 404, 'no participant "nobody" in room "r"'],
    ['POST', 'mute', { room: 'r', identity: 'bob', muted: 'on' }, 400, 'muted must be true or false'],
    ['POST', 'mute', { room: 'elsewhere', identity: 'bob', muted: true }, 404, 'no participant "bob" in room "elsewhere"'],
    ['POST', 'remove', { room: 'r' }, 400, 'identity required'],
    ['GET', 'participants', undefined, 405, 'Method not allowed'],
    ['POST', 'state', {}, 405, 'Method not allowed'],
    ['POST', 'token', { room: 'r' }, 400, 'identity required'],
    ['GET', 'nothing', undefined, 404, 'Not found'],
  ];
  for (const [method, route, body, status, error] of CASES) {
    const r = await control(server, method, route, body);
    assert.deepEqual([r.status, r.json?.error], [status, error], `${method} ${route} ${JSON.stringify(body)}`);
  }
  const cat = await control(server, 'POST', 'participants', { room: 'r', identity: 'cat' });
  assert.equal(cat.status, 201);
  await control(server, 'POST', 'remove', { room: 'r', identity: 'cat' });
  assert.deepEqual(server.state().rooms[0].participants, before.rooms[0].participants);
});

function run(args, env) {
  const child = spawn(process.execPath, [SERVER, ...args], { env: { PATH: process.env.PATH, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve({ code, out, err })));
  return { child, ended, line: () => out };
}

test('command line: one line when listening, the secret from the environment, clean exit on SIGTERM', async () => {
  const [missing, badPort, unknown, badHost] = await Promise.all([
    run(['--port', '0'], {}).ended,
    run(['--port', 'x'], { LIVEKIT_API_SECRET: 's' }).ended,
    run(['--bogus'], { LIVEKIT_API_SECRET: 's' }).ended,
    run(['--host', '10.0.0.1', '--port', '0'], { LIVEKIT_API_SECRET: 's' }).ended,
  ]);
  assert.equal(missing.code, 2);
  assert.match(missing.err, /LIVEKIT_API_SECRET is not set/);
  assert.deepEqual([badPort.code, unknown.code, badHost.code], [2, 2, 1]);
  assert.match(badHost.err, /only 127\.0\.0\.1/);

  const p = run(['--port', '0', '--api-key', 'cli-key'], { LIVEKIT_API_SECRET: 'cli-secret' });
  const began = Date.now();
  while (!/\n/.test(p.line()) && Date.now() - began < 10000) await new Promise((r) => setTimeout(r, 50));
  const m = /^media server listening on (ws:\/\/127\.0\.0\.1:(\d+))\n$/.exec(p.line());
  assert.ok(m, p.line());
  const probe = await startMediaServer({ port: 0, apiKey: 'cli-key', apiSecret: 'cli-secret' });
  const token = probe.token({ room: 'r', identity: 'ann' });
  await probe.close();
  const ok = await fetch(`http://127.0.0.1:${m[2]}/rtc/validate?access_token=${token}`);
  assert.equal(ok.status, 200, 'the key and secret given are the ones that check tokens');
  p.child.kill('SIGTERM');
  const end = await p.ended;
  assert.equal(end.code, 0);
  assert.equal(end.err, '');
});
