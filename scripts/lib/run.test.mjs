// scripts/run.sh over a small tree of its own: the program is a stand-in
// that notes what it was started with and ends, the local servers stand-ins
// that only wait. A second run beside a first one (something already
// listens on the community server's port) starts no server and gives its
// program what the first gives its own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { alive, cleanUp, own, ownFolder, until } from './processes.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// Bounds for a loaded machine of two cores.
const RUN_MS = 60_000;

// The program ends once the servers its run started have noted themselves.
const PROGRAM = `#!/usr/bin/env node
const fs = require('node:fs');
const dir = process.env.STAND_IN_DIR;
const { QTWEBENGINE_CHROMIUM_FLAGS: flags = '', NIMBO_API_BASE_URL: address } = process.env;
fs.writeFileSync(dir + '/program', JSON.stringify({ flags, address }));
const wait = (process.env.STAND_IN_SERVERS ?? '').split(' ').filter(Boolean);
const end = Date.now() + ${RUN_MS / 2};
const check = () => {
  if (wait.every((f) => fs.existsSync(dir + '/' + f)) || Date.now() > end) process.exit(0);
  setTimeout(check, 50);
};
check();
`;
const SERVER = (name) => `
import fs from 'node:fs';
fs.writeFileSync(process.env.STAND_IN_DIR + '/${name}', String(process.pid));
setInterval(() => {}, 1000);
`;

const servers = [];
after(() => {
  for (const s of servers) s.close();
  cleanUp();
});

function tree() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-run-'));
  ownFolder(dir);
  const write = (file, text, mode = 0o644) => {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), text, { mode });
  };
  write('scripts/run.sh', fs.readFileSync(path.join(ROOT, 'scripts/run.sh')), 0o755);
  write('build/nimbo', PROGRAM, 0o755);
  write('tests/community-server/server.mjs', SERVER('community-server'));
  write('tests/media-server/server.mjs', SERVER('media-server'));
  return dir;
}

async function listen() {
  const server = net.createServer((socket) => socket.destroy()).listen(0, '127.0.0.1');
  servers.push(server);
  await once(server, 'listening');
  return server;
}

async function freePort() {
  const server = await listen();
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// Runs scripts/run.sh with `env` until its stand-in program has ended.
async function run(env) {
  const dir = tree();
  const child = spawn(path.join(dir, 'scripts/run.sh'), [], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, DISPLAY: ':stand-in', XDG_DATA_HOME: path.join(dir, 'data'), STAND_IN_DIR: dir, ...env },
  });
  own(child.pid);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  let timer;
  const status = await Promise.race([once(child, 'exit').then(([code]) => code), new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`scripts/run.sh did not end within ${RUN_MS / 1000} s:\n${out}`)), RUN_MS);
  })]).finally(() => clearTimeout(timer));
  const read = (file) => {
    try {
      return fs.readFileSync(path.join(dir, file), 'utf8');
    } catch {
      return null;
    }
  };
  return { status, out, program: JSON.parse(read('program') ?? 'null'), servers: ['community-server', 'media-server'].map(read) };
}

const ENV = { QTWEBENGINE_CHROMIUM_FLAGS: '--a-switch', NIMBO_FAKE_MICROPHONE: '1' };
const FLAGS = '--a-switch --allow-loopback-in-peer-connection --use-fake-device-for-media-stream';

test('the first run and a second one beside it give the program the same engine switches and the server\'s address', async () => {
  const port = await freePort();
  const first = await run({
    ...ENV,
    NIMBO_SERVER_PORT: String(port),
    NIMBO_MEDIA_PORT: String(await freePort()),
    STAND_IN_SERVERS: 'community-server media-server',
  });
  assert.match(first.out, new RegExp(`run: local community server on http://127.0.0.1:${port}`));
  assert.ok(first.servers.every(Boolean), first.out);
  await until('the first run\'s servers ended', RUN_MS, () => first.servers.every((p) => !alive(Number(p))));

  const taken = (await listen()).address().port;
  const second = await run({ ...ENV, NIMBO_SERVER_PORT: String(taken) });
  assert.match(second.out, new RegExp(`run: something already listens on 127.0.0.1:${taken}; using it`));
  assert.doesNotMatch(second.out, /local (community|media) server on/);

  for (const [name, r, p] of [['first', first, port], ['second', second, taken]]) {
    assert.equal(r.status, 0, `${name}: ${r.out}`);
    assert.deepEqual(r.program, { flags: FLAGS, address: `http://127.0.0.1:${p}` }, `${name}: ${r.out}`);
  }
});

test('an address of its own is kept', async () => {
  const r = await run({ NIMBO_SERVER_PORT: String((await listen()).address().port), NIMBO_API_BASE_URL: 'https://community.example' });
  assert.equal(r.program.address, 'https://community.example', r.out);
});
