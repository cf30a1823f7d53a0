import inspector from 'node:inspector';
import { performance as nodePerformance } from 'node:perf_hooks';
import { setInterval as threadTimer } from 'node:timers';
import { isMainThread, Worker } from 'node:worker_threads';
import { beforeEach, expect, inject } from 'vitest';

// The DOM's matchers and Testing Library, for the files that run in a DOM;
// a file without one (`// @vitest-environment node`) does not load them.
if (typeof document !== 'undefined') {
  await import('@testing-library/jest-dom/vitest');
  const { configure } = await import('@testing-library/react');
  // A query that waits for something to show (findBy…, waitFor) waits up to
  // 10 s: on a loaded machine one render can take longer than the default second.
  configure({ asyncUtilTimeout: 10_000 });
}

// Each test file runs in a context of its own whose `performance` is the DOM's,
// which has no marks; the page's start mark needs the engine's whole timeline.
if (typeof performance.getEntriesByName !== 'function') {
  Object.defineProperty(globalThis, 'performance', { value: nodePerformance, configurable: true, writable: true });
}

// A test that holds the thread (an endless loop, promises that never let a
// timer run) is out of its time limit's reach: that timer needs the thread.
// A watcher on a thread of its own ends this worker process once the beat
// below has stopped for longer than a test may last, naming the test; the
// run goes on with the next file and counts this one's unfinished tests as
// failed. Time in which the watcher itself did not run (the whole process
// held up on a crowded machine) is not counted. The beat's timer is the
// engine's own, which fake timers leave alone. Only in a worker process of
// its own (the forks pool: in a worker thread the process is the whole
// run's), not under a debugger, whose pauses hold the thread too, and once
// in a process.
const WATCHER = `
const { parentPort, workerData } = require('node:worker_threads');
const { writeSync } = require('node:fs');
const beat = new Int32Array(workerData.beat);
const step = 250;
let seen = Atomics.load(beat, 0);
let held = 0;
let last = performance.now();
let test = workerData.file + ' (loading)';
parentPort.on('message', (name) => { test = name; });
setInterval(() => {
  const now = performance.now();
  const gap = now - last;
  last = now;
  const count = Atomics.load(beat, 0);
  if (count !== seen) {
    seen = count;
    held = 0;
    return;
  }
  held += Math.min(gap, 2 * step);
  if (held < workerData.limitMs) return;
  writeSync(2, '\\n' + test + ': held its thread for '
    + Math.round(held / 1000) + ' s, longer than a test may last; its worker is stopped\\n');
  process.kill(process.pid, 'SIGKILL');
}, step);
`;
const WATCHED = Symbol.for('nimbo.web-tests.thread-watcher');
type Watched = { [WATCHED]?: Worker };
if (isMainThread && process.send && !inspector.url() && !(process as Watched)[WATCHED]) {
  const beat = new Int32Array(new SharedArrayBuffer(4));
  const watcher = new Worker(WATCHER, {
    eval: true,
    workerData: { beat: beat.buffer, limitMs: inject('threadHeldLimitMs'), file: expect.getState().testPath ?? '(a test file)' },
  });
  watcher.unref();
  threadTimer(() => Atomics.add(beat, 0, 1), 250).unref();
  (process as Watched)[WATCHED] = watcher;
}
beforeEach(() => {
  const { testPath, currentTestName } = expect.getState();
  (process as Watched)[WATCHED]?.postMessage(`${testPath} > ${currentTestName}`);
});

declare module 'vitest' {
  export interface ProvidedContext {
    /** How long a test may hold the thread before its worker is stopped. */
    threadHeldLimitMs: number;
  }
}
