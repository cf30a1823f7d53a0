// The web unit tests as `make test` runs them, counted whatever happens:
//
//   node scripts/lib/web-tests.mjs RESULTS_DIR [VITEST_ARGS...]
//
// Vitest runs in web/ in a process group of its own, with a reporter
// (web-tests-reporter.mjs) that writes each outcome as it comes to
// RESULTS_DIR/web-events.jsonl. The counts are made from those lines, so they
// are true also when the run does not end by itself:
// - a file whose worker was stopped (a test that held its thread, see
//   web/vitest.setup.ts) counts each of its tests that did not report as
//   failed, and the run goes on;
// - past the step's limit (NIMBO_WEB_TESTS_TIME_LIMIT_MS, 20 minutes unless
//   given) or on SIGINT, SIGTERM or SIGHUP, the whole group is stopped (the
//   signal is passed on; a second one, or a group that does not end, gets
//   SIGKILL) and every file that did not end counts as failed, one failure
//   for each of its tests that did not report, at least one.
// Vitest keeps its temporary files (the workers' copies of large modules) in
// a folder of its own under the temporary folder, which it removes only when
// it closes; it is given a temporary folder of this step's, removed once its
// group has ended, however the run ended.
// Errors outside any test count one each, and so does a status of Vitest's
// that its report does not explain. The last line reads "web: N passed, M
// failed"; RESULTS_DIR/web-counts holds "N M" for scripts/test.sh.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const WEB = path.resolve(HERE, '../../web');
const REPORTER = path.join(HERE, 'web-tests-reporter.mjs');
const DEFAULT_LIMIT_MS = 20 * 60 * 1000;
// How long the group has to end after the signal that stops it.
const GRACE_MS = 10 * 1000;
const WORKER_EXIT = 'Worker exited unexpectedly';

// The counts of a run from its event lines (see web-tests-reporter.mjs):
// {passed, failed, notes}, the notes naming what counted as failed beside
// the failed tests.
export function tally(events, { status = 0, stoppedBy = null } = {}) {
  const files = new Map();
  const file = (name) => {
    if (!files.has(name)) files.set(name, { collected: null, reported: 0, failed: 0, ended: null });
    return files.get(name);
  };
  let passed = 0;
  let failed = 0;
  let end = null;
  for (const e of events) {
    if (e.files) for (const name of e.files) file(name);
    else if (e.collected !== undefined) file(e.collected).collected = e.tests;
    else if (e.test !== undefined) {
      const f = file(e.file);
      f.reported += 1;
      if (e.state === 'passed') passed += 1;
      if (e.state === 'failed') {
        failed += 1;
        f.failed += 1;
      }
    } else if (e.ended !== undefined) file(e.ended).ended = e;
    else if (e.end !== undefined) end = e;
  }
  const notes = [];
  let cut = 0;
  for (const [name, f] of files) {
    if (f.ended) {
      if (f.ended.unfinished.length) {
        failed += f.ended.unfinished.length;
        cut += 1;
        notes.push(`${name}: ${f.ended.unfinished.length} test(s) did not finish: ${f.ended.unfinished.join('; ')}`);
      }
      if (f.ended.errors.length && f.failed === 0) {
        failed += 1;
        notes.push(`${name}: ${f.ended.errors[0]}`);
      }
      continue;
    }
    const open = Math.max(1, (f.collected ?? 0) - f.reported);
    failed += open;
    cut += 1;
    notes.push(`${name}: did not end${f.collected === null ? '' : `, ${open} of its ${f.collected} tests unreported`}`);
  }
  if (end) {
    // A worker that was stopped leaves its file unended and one error of the
    // pool beside it: the file has counted already.
    let exits = 0;
    for (const error of end.unhandled) {
      if (error.includes(WORKER_EXIT) && exits < cut) {
        exits += 1;
        continue;
      }
      failed += 1;
      notes.push(`outside any test: ${error}`);
    }
  } else if (!stoppedBy) {
    failed += 1;
    notes.push('the run ended without its report');
  }
  if (stoppedBy) notes.push(`the run was stopped: ${stoppedBy}`);
  if (files.size === 0 && failed === 0) {
    failed += 1;
    notes.push('no test file was reported');
  }
  if (status !== 0 && failed === 0) {
    failed += 1;
    notes.push(`Vitest ended with status ${status}, and its report says nothing failed`);
  }
  return { passed, failed, notes };
}

export function readEvents(file) {
  let text = '';
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch {
    return [];
  }
  // A line cut off by the stop is dropped.
  return text.split('\n').flatMap((line) => {
    try {
      return line ? [JSON.parse(line)] : [];
    } catch {
      return [];
    }
  });
}

function limitMs(env) {
  const text = env.NIMBO_WEB_TESTS_TIME_LIMIT_MS?.trim();
  if (!text) return DEFAULT_LIMIT_MS;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 1) throw new Error(`NIMBO_WEB_TESTS_TIME_LIMIT_MS=${JSON.stringify(text)}: not a whole number of at least 1`);
  return value;
}

// Once process group `pgid` has no process left (a bound for a loaded
// machine: a process killed ends within moments).
async function ended(pgid) {
  for (let i = 0; i < 200; i += 1) {
    try {
      process.kill(-pgid, 0);
    } catch {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function main([results, ...vitestArgs]) {
  if (!results) throw new Error('usage: web-tests.mjs RESULTS_DIR [VITEST_ARGS...]');
  const limit = limitMs(process.env);
  fs.mkdirSync(results, { recursive: true });
  const eventsFile = path.resolve(results, 'web-events.jsonl');
  fs.rmSync(eventsFile, { force: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-vitest-'));
  const child = spawn(path.join(WEB, 'node_modules/.bin/vitest'),
    ['run', '--reporter=default', `--reporter=${REPORTER}`, ...vitestArgs], {
      cwd: WEB,
      env: { ...process.env, CI: 'true', NIMBO_WEB_TESTS_EVENTS: eventsFile, TMPDIR: tmp },
      stdio: 'inherit',
      detached: true,
    });
  const group = (signal) => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // the group has ended
    }
  };
  let stoppedBy = null;
  let killer = null;
  const stop = (why, signal) => {
    if (stoppedBy) {
      group('SIGKILL');
      return;
    }
    stoppedBy = why;
    console.log(`\nweb: ${why}: stopping the run`);
    group(signal);
    killer = setTimeout(() => group('SIGKILL'), GRACE_MS);
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => stop(`stopped by ${signal}`, signal));
  const timer = setTimeout(() => stop(`the step's limit of ${Math.round(limit / 1000)} s was reached`, 'SIGTERM'), limit);
  const status = await new Promise((resolve) => {
    child.on('error', (e) => {
      console.log(`web: Vitest did not start: ${e.message}`);
      resolve(1);
    });
    child.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)));
  });
  clearTimeout(timer);
  clearTimeout(killer);
  // Whatever of the group outlived Vitest (a worker it could not stop).
  group('SIGKILL');
  await ended(child.pid);
  fs.rmSync(tmp, { recursive: true, force: true });
  const { passed, failed, notes } = tally(readEvents(eventsFile), { status, stoppedBy });
  for (const note of notes) console.log(`web: ${note}`);
  console.log(`web: ${passed} passed, ${failed} failed`);
  fs.writeFileSync(path.join(results, 'web-counts'), `${passed} ${failed}\n`);
  return failed === 0 ? 0 : 1;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (e) => {
    console.error(`web: ${e.message}`);
    process.exit(2);
  });
}
