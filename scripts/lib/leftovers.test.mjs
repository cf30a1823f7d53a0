// The test scripts' own suites stopped midway, as scripts/test.sh stops a
// suite (the signal to the whole group of node's test runner): each file
// ends what it started and removes what it made in the temporary folder,
// though its `after` never runs. Each file runs with a temporary folder of
// this test's, which must be empty once the run has ended.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { alive, cleanUp, descendants, own, ownFolder, until } from './processes.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
// Bounds for a loaded machine of two cores.
const READY_MS = 120_000;
const GONE_MS = 30_000;

after(cleanUp);

// Whether a file named `name` lies somewhere below `dir`.
function holds(dir, name) {
  try {
    return fs.readdirSync(dir, { recursive: true }).some((f) => path.basename(String(f)) === name);
  } catch {
    return false;
  }
}

const CASES = [
  // A make chain under way: the tree's stand-in has started.
  { file: 'test-signals.test.mjs', signal: 'SIGINT', midway: 'started' },
  // Vitest under way: it has named its test files.
  { file: 'web-tests.test.mjs', signal: 'SIGTERM', midway: 'web-events.jsonl' },
];

for (const c of CASES) {
  test(`${c.file} stopped by ${c.signal} midway leaves no process and nothing in the temporary folder`, async () => {
    const tmp = ownFolder(fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-leftovers-')));
    // A runner of its own, not one that reports to this file's runner.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const runner = spawn(process.execPath, ['--test', '--test-reporter=tap', path.join(HERE, c.file)], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...env, TMPDIR: tmp },
    });
    own(runner.pid);
    let out = '';
    runner.stdout.on('data', (d) => { out += d; });
    runner.stderr.on('data', (d) => { out += d; });
    const seen = new Set();
    const watching = setInterval(() => descendants(runner.pid).forEach((p) => seen.add(p)), 50);
    try {
      await until(`${c.file} got under way`, READY_MS, () => holds(tmp, c.midway));
      // What runs now is what the stop must end.
      await new Promise((resolve) => setTimeout(resolve, 500));
      process.kill(-runner.pid, c.signal);
      await until('the run ended', GONE_MS, () => !alive(runner.pid) && [...seen].every((p) => !alive(p)));
    } finally {
      clearInterval(watching);
    }
    assert.deepEqual(fs.readdirSync(tmp, { recursive: true }), [], out);
  });
}
