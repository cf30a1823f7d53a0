// The web step's counts (web-tests.mjs): from event lines, and from real runs
// of Vitest with web/vite.config.ts and web/vitest.setup.ts over small test
// files written for the run (outside web/, so no normal run finds them), with
// short limits.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { tally } from './web-tests.mjs';
import { alive, cleanUp, descendants, own, ownFolder, until } from './processes.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const WEB = path.resolve(HERE, '../../web');
// Bounds for a loaded machine of two cores, where Vitest and its DOM take
// some seconds to start.
const RUN_MS = 120_000;
const GONE_MS = 30_000;

const files = (...names) => ({ files: names });
const ok = (file, name = 'a test') => ({ test: name, file, state: 'passed' });
const bad = (file, name = 'a test') => ({ test: name, file, state: 'failed' });
const ended = (file, { unfinished = [], errors = [] } = {}) => ({ ended: file, unfinished, errors });
const end = (...unhandled) => ({ end: 'passed', unhandled });
const STOPPED = 'Error: [vitest-pool]: Worker forks emitted error. (Worker exited unexpectedly)';

describe('the counts from the event lines', () => {
  const CASES = [
    ['every test passed', [files('a', 'b'), ok('a'), ok('a'), ok('b'), ended('a'), ended('b'), end()], {}, [3, 0]],
    ['a failed test', [files('a'), ok('a'), bad('a'), ended('a'), end()], {}, [1, 1]],
    ['skipped tests count neither way', [files('a'), ok('a'), { test: 's', file: 'a', state: 'skipped' }, ended('a'), end()], {}, [1, 0]],
    ['a file that does not load', [files('a', 'b'), ok('b'), ended('a', { errors: ['SyntaxError: x'] }), ended('b'), end()], {}, [1, 1]],
    ['an error in a hook beside a failed test counts with it', [files('a'), bad('a'), ended('a', { errors: ['Error: hook'] }), end()], {}, [0, 1]],
    ['tests that a file ended without', [files('a'), ok('a'), ended('a', { unfinished: ['x', 'y'] }), end()], {}, [1, 2]],
    // The worker of b was stopped: b never ends, and the pool's error about
    // it is not a second failure.
    ['a file whose worker was stopped', [files('a', 'b'), ok('a'), ended('a'), { collected: 'b', tests: 3 }, ok('b'), end(STOPPED)], {}, [2, 2]],
    ['a stopped worker before its file was collected', [files('a'), end(STOPPED)], {}, [0, 1]],
    ['an error outside any test', [files('a'), ok('a'), ended('a'), end('Error: late')], {}, [1, 1]],
    ['a worker stopped besides its stopped file', [files('a'), ok('a'), ended('a'), end(STOPPED)], {}, [1, 1]],
    ['a run stopped midway', [files('a', 'b', 'c'), ok('a'), ended('a'), { collected: 'b', tests: 4 }, ok('b')], { stoppedBy: 'the limit' }, [2, 4]],
    ['a run that ended without its report', [files('a'), ok('a'), ended('a')], {}, [1, 1]],
    ['no file at all', [], { status: 1 }, [0, 1]],
    ['a status that the report does not explain', [files('a'), ok('a'), ended('a'), end()], { status: 1 }, [1, 1]],
  ];
  for (const [name, events, options, [passed, failed]] of CASES) {
    test(name, () => {
      const counts = tally(events, options);
      assert.deepEqual([counts.passed, counts.failed], [passed, failed], counts.notes.join('\n'));
    });
  }
});

// Also when this file is stopped midway (processes.mjs).
after(cleanUp);

// Runs the web step over the given test files with short limits; `stop(child)`
// may stop it midway. Gives {status, out, counts, left, leftInTmp}: `left`,
// the processes of the run still there once it ended; `leftInTmp`, what it
// left in the temporary folder it was given.
async function step(tests, { env = {}, stop } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-web-tests-'));
  ownFolder(dir);
  for (const [name, text] of Object.entries(tests)) fs.writeFileSync(path.join(dir, name), text);
  fs.writeFileSync(path.join(dir, 'vitest.config.mjs'), `
import base from ${JSON.stringify(path.join(WEB, 'vite.config.ts'))};
export default {
  ...base,
  root: ${JSON.stringify(dir)},
  cacheDir: ${JSON.stringify(path.join(dir, 'cache'))},
  test: {
    ...base.test,
    setupFiles: [${JSON.stringify(path.join(WEB, 'vitest.setup.ts'))}],
    include: ['*.fixture.ts'],
    testTimeout: 3000,
    hookTimeout: 3000,
    provide: { threadHeldLimitMs: 3000 },
  },
};
`);
  const results = path.join(dir, 'results');
  const tmp = path.join(dir, 'tmp');
  fs.mkdirSync(tmp);
  const child = spawn(process.execPath, [path.join(HERE, 'web-tests.mjs'), results, '--config', path.join(dir, 'vitest.config.mjs')], {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env, NO_COLOR: '1', TMPDIR: tmp },
  });
  own(child.pid);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const seen = new Set();
  const watching = setInterval(() => descendants(child.pid).forEach((p) => seen.add(p)), 100);
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  if (stop) await stop(child, results);
  let timer;
  const status = await Promise.race([exited, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the web step did not end within ${RUN_MS / 1000} s:\n${out}`)), RUN_MS);
  })]).finally(() => {
    clearTimeout(timer);
    clearInterval(watching);
  });
  await until('the run\'s processes ended', GONE_MS, () => [...seen].every((p) => !alive(p))).catch(() => {});
  const counts = fs.readFileSync(path.join(results, 'web-counts'), 'utf8').trim().split(' ').map(Number);
  return { status, out, counts, left: [...seen].filter(alive), leftInTmp: fs.readdirSync(tmp) };
}

const PASSES = `
it('draws into the DOM', () => {
  document.body.innerHTML = '<p>drawn</p>';
  expect(document.querySelector('p')?.textContent).toBe('drawn');
});
`;
const SPINS = `
it('passes before', () => expect(1).toBe(1));
it('spins', () => { for (;;) { /* never ends */ } });
it('comes after', () => expect(1).toBe(1));
`;
const WAITS = `
it('waits for ever', async () => { await new Promise(() => {}); });
it('passes after', () => expect(1).toBe(1));
`;
// Never collected: nothing but the step's limit ends it.
const NEVER_LOADS = `
await new Promise(() => { setInterval(() => {}, 1000); });
it('is never reached', () => {});
`;

describe('a run of Vitest', () => {
  test('a test that holds its thread is stopped and counted with its file; a wait that never ends fails alone; the run goes on', async () => {
    const run = await step({ 'passes.fixture.ts': PASSES, 'spins.fixture.ts': SPINS, 'waits.fixture.ts': WAITS });
    assert.match(run.out, /spins\.fixture\.ts > spins: held its thread for \d+ s/);
    assert.match(run.out, /web: spins\.fixture\.ts: did not end, 3 of its 3 tests unreported/);
    // passed: the DOM's and the one after the wait; failed: the wait, the three of the stopped file.
    assert.deepEqual(run.counts, [2, 4], run.out);
    assert.match(run.out, /^web: 2 passed, 4 failed$/m);
    assert.equal(run.status, 1);
    assert.deepEqual(run.left, []);
    assert.deepEqual(run.leftInTmp, []);
  });

  test('past the step\'s limit the run is stopped and what did not end counts as failed', async () => {
    const run = await step({ 'passes.fixture.ts': PASSES, 'never.fixture.ts': NEVER_LOADS }, {
      env: { NIMBO_WEB_TESTS_TIME_LIMIT_MS: '15000' },
    });
    assert.match(run.out, /web: the step's limit of 15 s was reached: stopping the run/);
    assert.match(run.out, /web: never\.fixture\.ts: did not end/);
    assert.ok(run.counts[1] >= 1, run.out);
    assert.match(run.out, /^web: \d+ passed, \d+ failed$/m);
    assert.equal(run.status, 1);
    assert.deepEqual(run.left, []);
    assert.deepEqual(run.leftInTmp, []);
  });

  test('a SIGTERM stops the whole run, which still ends with its counts', async () => {
    const run = await step({ 'never.fixture.ts': NEVER_LOADS }, {
      stop: async (child, results) => {
        await until('the run started', RUN_MS, () => {
          try {
            return fs.readFileSync(path.join(results, 'web-events.jsonl'), 'utf8').includes('"files"');
          } catch {
            return false;
          }
        });
        child.kill('SIGTERM');
      },
    });
    assert.match(run.out, /web: stopped by SIGTERM: stopping the run/);
    assert.deepEqual(run.counts, [0, 1], run.out);
    assert.equal(run.status, 1);
    assert.deepEqual(run.left, []);
    assert.deepEqual(run.leftInTmp, []);
  });
});
