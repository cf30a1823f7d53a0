// `make test` and `make run` stopped by a signal, the way an editor's stop
// button, a CI job or Ctrl-C sends it: the suite that runs (or the program)
// gets it once, stops as it does on it, and nothing that the chain started
// outlives it.
//
// The chain is the real one: the Makefile's own recipe line for
// scripts/test.sh (or scripts/run.sh), and the scripts themselves, in a small
// tree of their own. For `make test` its C++ suite is a single quick CTest
// test; its real-program suite is a stand-in for tests/e2e/run.mjs that, like
// the real one, keeps a helper in a process group of its own, notes each
// signal it gets, and on the first one stops its helper, removes its folder
// and prints its summary half a second later (time enough for a second
// signal to arrive if one were sent). For `make run` the program and the two
// local servers are stand-ins: the program notes each signal it gets and
// ends on a SIGTERM half a second later, as closing its window does.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { alive, cleanUp, descendants, own, ownFolder, until } from './processes.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// Bounds for a loaded machine of two cores: the chain starts in about a
// second and ends in about one after the signal on a quiet one.
const READY_MS = 60_000;
const GONE_MS = 30_000;

const STAND_IN = `
import fs from 'node:fs';
import { spawn } from 'node:child_process';
const dir = process.env.STAND_IN_DIR;
const folder = fs.mkdtempSync(dir + '/run-');
const helper = spawn('sleep', ['600'], { detached: true, stdio: 'ignore' });
const got = [];
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    got.push(sig);
    fs.writeFileSync(dir + '/signals', got.join(' '));
    if (got.length > 1) return;
    setTimeout(() => {
      process.kill(-helper.pid, 'SIGKILL');
      fs.rmSync(folder, { recursive: true, force: true });
      console.log('not ok 2 - cut short\\n# pass 1\\n# fail 1');
      process.exit(1);
    }, 500);
  });
}
console.log('ok 1 - started');
fs.writeFileSync(dir + '/started', JSON.stringify({ pid: process.pid, helper: helper.pid, folder }));
setInterval(() => {}, 1000);
`;

const PROGRAM = `#!/usr/bin/env node
const fs = require('node:fs');
const dir = process.env.STAND_IN_DIR;
const got = [];
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    got.push(sig);
    fs.writeFileSync(dir + '/signals', got.join(' '));
    if (sig === 'SIGTERM') setTimeout(() => process.exit(0), 500);
  });
}
fs.writeFileSync(dir + '/started', JSON.stringify({ pid: process.pid }));
setInterval(() => {}, 1000);
`;
// A local server: it only notes its process id.
const SERVER = (name) => `
import fs from 'node:fs';
fs.writeFileSync(process.env.STAND_IN_DIR + '/${name}', String(process.pid));
setInterval(() => {}, 1000);
`;

// The Makefile's recipe line of `rule` that starts `script`.
function recipeLine(rule, script) {
  const lines = fs.readFileSync(path.join(ROOT, 'Makefile'), 'utf8').split('\n');
  const start = lines.findIndex((l) => l.startsWith(`${rule}:`));
  const line = lines.slice(start + 1).find((l) => l.startsWith('\t') && l.includes(script));
  assert.ok(line, `the Makefile starts ${script} in its ${rule} rule`);
  return line;
}

after(cleanUp);

function write(dir, file, text, mode = 0o644) {
  fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
  fs.writeFileSync(path.join(dir, file), text, { mode });
}

function copy(dir, file) {
  if (!fs.existsSync(path.join(ROOT, file))) return;
  fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
  fs.copyFileSync(path.join(ROOT, file), path.join(dir, file));
  fs.chmodSync(path.join(dir, file), 0o755);
}

// A tree for `make test` or `make run`.
function tree(rule) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-test-signals-'));
  ownFolder(dir);
  copy(dir, 'scripts/lib/recipe.sh');
  if (rule === 'test') {
    copy(dir, 'scripts/test.sh');
    write(dir, 'build/CTestTestfile.cmake', 'add_test(quick "true")\n');
    write(dir, 'tests/e2e/run.mjs', STAND_IN);
    write(dir, 'Makefile', `test:\n${recipeLine('test', 'scripts/test.sh')}\n`);
  } else {
    copy(dir, 'scripts/run.sh');
    write(dir, 'build/nimbo', PROGRAM, 0o755);
    write(dir, 'tests/community-server/server.mjs', SERVER('community-server'));
    write(dir, 'tests/media-server/server.mjs', SERVER('media-server'));
    write(dir, 'Makefile', `run:\n${recipeLine('run', 'scripts/run.sh')}\n`);
  }
  return dir;
}

// A port that nothing listens on now.
async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

const CASES = [
  // An editor's stop button, a CI that signals one process: make passes a
  // SIGTERM on; a SIGINT or SIGHUP it only waits on.
  { name: 'SIGTERM to make alone', signal: 'SIGTERM', to: 'make', seen: 'SIGTERM' },
  { name: 'SIGINT to make alone', signal: 'SIGINT', to: 'make', seen: 'SIGINT' },
  { name: 'SIGHUP to make alone', signal: 'SIGHUP', to: 'make', seen: 'SIGHUP' },
  // make itself killed: the script gets a SIGTERM as make dies.
  { name: 'SIGKILL to make alone', signal: 'SIGKILL', to: 'make', seen: 'SIGTERM' },
  // `timeout make test`, a CI that signals the group: make and the script
  // both get it, and make passes its own on; the suite sees one.
  { name: 'SIGTERM to the group', signal: 'SIGTERM', to: 'group', seen: 'SIGTERM' },
  // Ctrl-C.
  { name: 'SIGINT to the group', signal: 'SIGINT', to: 'group', seen: 'SIGINT' },
];

// Starts `make RULE` over a tree of its own, in a process group of its own,
// and waits until its stand-in has started.
async function start(rule, env = {}) {
  const dir = tree(rule);
  const make = spawn('make', ['-s', '-C', dir, rule], {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, XDG_DATA_HOME: path.join(dir, 'data'), ...env, STAND_IN_DIR: dir, MAKEFLAGS: '' },
  });
  own(make.pid);
  let out = '';
  make.stdout.on('data', (d) => { out += d; });
  make.stderr.on('data', (d) => { out += d; });
  const closed = new Promise((resolve) => make.stdout.on('close', resolve));
  const started = await until('the stand-in started', READY_MS, () => {
    try {
      return JSON.parse(fs.readFileSync(path.join(dir, 'started'), 'utf8'));
    } catch {
      return null;
    }
  });
  return { dir, make, started, closed, out: () => out };
}

// Sends the case's signal and waits until every process of `chain` and the
// output have ended.
async function stop(c, { make, closed }, chain) {
  process.kill(c.to === 'make' ? make.pid : -make.pid, c.signal);
  await until(`every process of the chain ended (${chain.join(' ')})`, GONE_MS, () => chain.every((p) => !alive(p)));
  let timer;
  await Promise.race([closed, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('the output did not close')), GONE_MS);
  })]).finally(() => clearTimeout(timer));
}

for (const c of CASES) {
  test(`make test, ${c.name}: the running suite gets ${c.seen} once, and nothing is left`, async () => {
    const run = await start('test');
    const { dir, make, started } = run;
    own(started.helper);
    const chain = [make.pid, ...descendants(make.pid), started.helper];
    assert.ok(chain.includes(started.pid), 'the stand-in runs under make');

    await stop(c, run, chain);
    const out = run.out();
    assert.equal(fs.readFileSync(path.join(dir, 'signals'), 'utf8'), c.seen, out);
    assert.equal(fs.existsSync(started.folder), false, 'the suite removed its folder on its way out');
    const lines = out.trim().split('\n');
    assert.ok(lines.includes('== real program: 1 passed, 1 failed'), out);
    assert.ok(lines.includes(`== stopped by ${c.seen}: 0 passed, 1 failed`), out);
    assert.match(out, /^\d+ passed, \d+ failed$/m);
  });
}

// scripts/run.sh ends the program on each of these as closing its window
// does (a SIGTERM to it), and the local servers with it.
const RUN_CASES = CASES.filter((c) => c.to === 'make' && c.signal !== 'SIGKILL');
for (const c of RUN_CASES) {
  test(`make run, ${c.name}: the program gets one SIGTERM, and nothing is left`, async () => {
    const run = await start('run', {
      DISPLAY: ':stand-in',
      NIMBO_SERVER_PORT: String(await freePort()),
      NIMBO_MEDIA_PORT: String(await freePort()),
    });
    const { dir, make, started } = run;
    const servers = await until('the local servers started', READY_MS, () => {
      try {
        return ['community-server', 'media-server'].map((f) => Number(fs.readFileSync(path.join(dir, f), 'utf8')));
      } catch {
        return null;
      }
    });
    const chain = [make.pid, ...descendants(make.pid)];
    for (const p of [started.pid, ...servers]) assert.ok(chain.includes(p), `${p} runs under make`);

    await stop(c, run, chain);
    assert.equal(fs.readFileSync(path.join(dir, 'signals'), 'utf8'), 'SIGTERM', run.out());
  });
}
