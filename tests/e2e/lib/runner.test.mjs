// The runner's own behaviour, with groups that start no program: groups side
// by side on lanes and alone, reports in the order added, a group past its
// limit, a run cut short and what node's TAP summary then counts, and the
// machine's plan.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Runner, group } from './runner.mjs';
import { plan } from './scale.mjs';
import { sleep } from './proc.mjs';

const RUNNER = new URL('./runner.mjs', import.meta.url).href;

function setUp() {
  const tmpRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-runner-test-'));
  const lanes = [1, 2].map((n) => ({ display: { name: `:lane${n}` }, guard: { hosts: () => [] } }));
  const community = { deadUrl: 'http://127.0.0.1:9', start: async () => ({ close: async () => {} }) };
  const runner = new Runner({ outDir: tmpRoot });
  return { runner, start: (count = 2) => runner.start({ lanes: lanes.slice(0, count), tmpRoot, community }), tmpRoot };
}

// Reports every entry in order, as node's runner does, into plain data:
// [{name, checks: [[name, 'ok' | message]], fault}].
async function reportAll(runner) {
  const out = [];
  for (const entry of runner.entries) {
    const checks = [];
    const nt = {
      diagnostic: () => {},
      test: async (name, fn) => {
        try {
          await fn();
          checks.push([name, 'ok']);
        } catch (e) {
          checks.push([name, e.message]);
        }
      },
    };
    let fault = null;
    await runner.report(entry, nt).catch((e) => { fault = e.message; });
    out.push({ name: entry.group.name, checks, fault });
  }
  return out;
}

test('groups share the lanes, one that runs alone has the machine, reports keep the order added', async () => {
  const { runner, start, tmpRoot } = setUp();
  let running = 0;
  const seen = {};
  const span = (name, ms, options) => group(name, async (t) => {
    running += 1;
    seen[name] = { beside: running - 1, began: Date.now() };
    await t.check('waits', () => sleep(ms));
    running -= 1;
    seen[name].ended = Date.now();
  }, options);
  runner.add('a.e2e.mjs', span('slow', 150));
  runner.add('b.e2e.mjs', span('quick', 10));
  runner.add('c.e2e.mjs', span('alone', 30, { alone: 'it measures how fast it answers' }));
  runner.add('d.e2e.mjs', span('after', 10));
  start();
  const reports = await reportAll(runner);

  assert.deepEqual(reports.map((r) => r.name), ['slow', 'quick', 'alone', 'after']);
  assert.ok(reports.every((r) => r.fault === null && r.checks[0][1] === 'ok'), JSON.stringify(reports));
  assert.equal(seen.quick.beside, 1, 'the quick group ran beside the slow one');
  assert.ok(seen.quick.ended < seen.slow.ended);
  assert.equal(seen.alone.beside, 0, 'the alone group ran with no other');
  assert.ok(seen.alone.began >= seen.slow.ended);
  assert.ok(seen.after.began >= seen.alone.ended, 'a group after the alone one waited for it');
  assert.deepEqual(runner.entries[2].events[0], { log: 'runs alone: it measures how fast it answers' });
  assert.deepEqual(runner.tally, { pass: 8, fail: 0 });
  fs.rmSync(tmpRoot, { recursive: true, force: true });
});

test('a group that runs alone says why', () => {
  for (const alone of [true, '', '  ', 1]) {
    assert.throws(() => group('g', async () => {}, { alone }), /^Error: group "g": alone says why the group runs alone, not /);
  }
  assert.equal(group('g', async () => {}).alone, null);
});

test('a failed must stops its group; a group past its limit is ended, cleaned up, and starts nothing more', async () => {
  const { runner, start, tmpRoot } = setUp();
  const done = [];
  let lateCheck = null;
  runner.add('a.e2e.mjs', group('must', async (t) => {
    await t.must('first', () => { throw new Error('broken'); });
    await t.check('second', () => done.push('second ran'));
  }));
  runner.add('b.e2e.mjs', group('hangs', async (t) => {
    t.cleanup(() => done.push('cleaned'));
    await sleep(200);
    lateCheck = t.check('late', () => done.push('late ran')).catch((e) => e.message);
  }, { timeout: 50 }));
  start(1);
  const reports = await reportAll(runner);
  await sleep(250);

  assert.deepEqual(reports[0], { name: 'must', checks: [['first', 'broken']], fault: null });
  assert.equal(reports[1].checks.length, 0);
  assert.match(reports[1].fault, /^group "hangs": no answer within 50 ms$/);
  assert.deepEqual(done, ['cleaned']);
  assert.match(await lateCheck, /group "hangs" has ended/);
  assert.deepEqual(runner.tally, { pass: 0, fail: 3 });
  fs.rmSync(tmpRoot, { recursive: true, force: true });
});

test('cut short: the running group ends as failed after its passed checks, the waiting ones as not run', async () => {
  const { runner, start, tmpRoot } = setUp();
  const done = [];
  runner.add('a.e2e.mjs', group('running', async (t) => {
    t.cleanup(() => done.push('cleaned'));
    await t.check('passed', () => {});
    setTimeout(() => runner.cut('the limit was reached'), 20);
    await t.check('cut in the middle', () => sleep(300));
  }));
  runner.add('b.e2e.mjs', group('waiting', async () => done.push('waiting ran')));
  start(1);
  const reports = await reportAll(runner);
  await sleep(300);

  assert.deepEqual(reports, [
    { name: 'running', checks: [['passed', 'ok']], fault: 'cut short: the limit was reached' },
    { name: 'waiting', checks: [], fault: 'not run: the limit was reached' },
  ]);
  assert.deepEqual(done, ['cleaned']);
  assert.deepEqual(runner.tally, { pass: 1, fail: 2 });
  assert.deepEqual(runner.failures.map((f) => f.name).sort(), ['running › (group)', 'waiting › (not run)']);
  fs.rmSync(tmpRoot, { recursive: true, force: true });
});

test('cut short under node\'s runner: the TAP summary counts the checks that ran and each group that did not end', async () => {
  const tmpRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-runner-test-'));
  const script = path.join(tmpRoot, 'cut.mjs');
  fs.writeFileSync(script, `
    import { test } from 'node:test';
    import { Runner, group } from ${JSON.stringify(RUNNER)};
    const runner = new Runner({ outDir: ${JSON.stringify(tmpRoot)} });
    const lanes = [{ display: { name: ':lane' }, guard: {} }];
    const community = { deadUrl: 'http://127.0.0.1:9' };
    const groups = [
      group('first', async (t) => { await t.check('a', () => {}); await t.check('b', () => {}); }),
      group('cut', async (t) => {
        await t.check('c', () => {});
        runner.cut('the limit');
        await t.check('d', () => new Promise(() => {}));
      }),
      group('never', async (t) => { await t.check('e', () => {}); }),
    ];
    for (const g of groups) {
      const entry = runner.add('x.e2e.mjs', g);
      test(g.name, (nt) => runner.report(entry, nt));
    }
    runner.start({ lanes, tmpRoot: ${JSON.stringify(tmpRoot)}, community });
  `);
  // Its own run of node's runner, not a part of the one running this file.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const stdout = await new Promise((resolve) => {
    execFile(process.execPath, ['--test-force-exit', '--test-reporter=tap', script], { env, timeout: 30000 }, (_, out) => resolve(out));
  });
  const count = (name) => Number(new RegExp(`^# ${name} (\\d+)$`, 'm').exec(stdout)?.[1]);
  // a, b, first, c pass; cut and never fail.
  assert.deepEqual({ pass: count('pass'), fail: count('fail') }, { pass: 4, fail: 2 }, stdout);
  assert.match(stdout, /^not ok 2 - cut$/m);
  assert.match(stdout, /^not ok 3 - never$/m);
  fs.rmSync(tmpRoot, { recursive: true, force: true });
});

test('the plan: groups at once and the scale from the machine, or as given; a bad value is an error', () => {
  const cases = [
    // [env, cores, online, load] → {lanes, scale, limit in minutes}
    [{}, 8, 8, 0.5, { lanes: 2, scale: 1, minutes: 45 }],
    [{}, 2, 2, 0.2, { lanes: 1, scale: 1.7, minutes: 60 }],
    [{}, 8, 8, 20, { lanes: 2, scale: 4, minutes: 60 }],
    // Held to 2 of 8 cores, those bear a quarter of the machine's load.
    [{}, 2, 8, 8, { lanes: 1, scale: 3, minutes: 60 }],
    [{ NIMBO_E2E_JOBS: '3', NIMBO_E2E_SCALE: '1.25', NIMBO_E2E_TIME_LIMIT_MS: '60000' }, 8, 8, 30,
      { lanes: 3, scale: 1.25, minutes: 1 }],
    [{ NIMBO_E2E_SCALE: ' ' }, 16, 16, 0, { lanes: 5, scale: 1, minutes: 45 }],
  ];
  for (const [env, cores, online, load, want] of cases) {
    const got = plan({ env, cores, online, load });
    assert.deepEqual({ lanes: got.lanes, scale: got.scale, minutes: got.limitMs / 60000 }, want, JSON.stringify(env));
  }
  for (const [name, value] of [['NIMBO_E2E_JOBS', '0'], ['NIMBO_E2E_JOBS', '1.5'], ['NIMBO_E2E_SCALE', '0.9'],
    ['NIMBO_E2E_SCALE', 'fast'], ['NIMBO_E2E_TIME_LIMIT_MS', '15m']]) {
    assert.throws(() => plan({ env: { [name]: value }, cores: 4, online: 4, load: 0 }), new RegExp(`^Error: ${name}=`));
  }
});
