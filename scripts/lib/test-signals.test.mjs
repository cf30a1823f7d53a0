// `make test` stopped by a signal, the way an editor's stop button, a CI job
// or Ctrl-C sends it: the suite that runs gets it once, stops as it does on
// it, and nothing that the chain started outlives it.
//
// The chain is the real one: the Makefile's own recipe line for
// scripts/test.sh, and the script itself, in a small tree of their own. Its
// C++ suite is a single quick CTest test; its real-program suite is a
// stand-in for tests/e2e/run.mjs that, like the real one, keeps a helper in a
// process group of its own, notes each signal it gets, and on the first one
// stops its helper, removes its folder and prints its summary half a second
// later (time enough for a second signal to arrive if one were sent).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { alive, descendants, killGroup, until } from './processes.mjs';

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

// The Makefile's recipe line that starts scripts/test.sh.
function recipeLine() {
  const lines = fs.readFileSync(path.join(ROOT, 'Makefile'), 'utf8').split('\n');
  const start = lines.findIndex((l) => l.startsWith('test:'));
  const line = lines.slice(start + 1).find((l) => l.startsWith('\t') && l.includes('scripts/test.sh'));
  assert.ok(line, 'the Makefile starts scripts/test.sh in its test rule');
  return line;
}

const trees = [];
const groups = [];
after(() => {
  for (const pgid of groups) killGroup(pgid);
  for (const dir of trees) fs.rmSync(dir, { recursive: true, force: true });
});

function tree() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-test-signals-'));
  trees.push(dir);
  fs.mkdirSync(path.join(dir, 'scripts'));
  fs.copyFileSync(path.join(ROOT, 'scripts/test.sh'), path.join(dir, 'scripts/test.sh'));
  fs.chmodSync(path.join(dir, 'scripts/test.sh'), 0o755);
  fs.mkdirSync(path.join(dir, 'build'));
  fs.writeFileSync(path.join(dir, 'build/CTestTestfile.cmake'), 'add_test(quick "true")\n');
  fs.mkdirSync(path.join(dir, 'tests/e2e'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'tests/e2e/run.mjs'), STAND_IN);
  fs.writeFileSync(path.join(dir, 'Makefile'), `test:\n${recipeLine()}\n`);
  return dir;
}

const CASES = [
  // An editor's stop button, a CI that signals one process: make passes it on.
  { name: 'SIGTERM to make alone', signal: 'SIGTERM', to: 'make', seen: 'SIGTERM' },
  // make itself killed: the script gets a SIGTERM as make dies.
  { name: 'SIGKILL to make alone', signal: 'SIGKILL', to: 'make', seen: 'SIGTERM' },
  // `timeout make test`, a CI that signals the group: make and the script
  // both get it, and make passes its own on; the suite sees one.
  { name: 'SIGTERM to the group', signal: 'SIGTERM', to: 'group', seen: 'SIGTERM' },
  // Ctrl-C.
  { name: 'SIGINT to the group', signal: 'SIGINT', to: 'group', seen: 'SIGINT' },
];

for (const c of CASES) {
  test(`${c.name}: the running suite gets ${c.seen} once, and nothing is left`, async () => {
    const dir = tree();
    const make = spawn('make', ['-s', '-C', dir, 'test'], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, STAND_IN_DIR: dir, MAKEFLAGS: '' },
    });
    groups.push(make.pid);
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
    groups.push(started.helper);
    const chain = [make.pid, ...descendants(make.pid), started.helper];
    assert.ok(chain.includes(started.pid), 'the stand-in runs under make');

    process.kill(c.to === 'make' ? make.pid : -make.pid, c.signal);

    await until(`every process of the chain ended (${chain.join(' ')})`, GONE_MS, () => chain.every((p) => !alive(p)));
    let timer;
    await Promise.race([closed, new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('the output did not close')), GONE_MS);
    })]).finally(() => clearTimeout(timer));
    assert.equal(fs.readFileSync(path.join(dir, 'signals'), 'utf8'), c.seen, out);
    assert.equal(fs.existsSync(started.folder), false, 'the suite removed its folder on its way out');
    const lines = out.trim().split('\n');
    assert.ok(lines.includes('== real program: 1 passed, 1 failed'), out);
    assert.ok(lines.includes(`== stopped by ${c.seen}: 0 passed, 1 failed`), out);
    assert.match(out, /^\d+ passed, \d+ failed$/m);
  });
}
