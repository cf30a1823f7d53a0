// Child processes of the real-program tests: every one is started in a process
// group of its own, tracked here, and ended by its group id, so that the web
// engine's helper processes go with their parent. Nothing outlives the run.
import { spawn, execFile } from 'node:child_process';
import net from 'node:net';
import fs from 'node:fs';
import { scaled } from './scale.mjs';

const live = new Set();

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with the promise's value, or rejects with `what` after `ms`.
export function within(ms, promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Polls `probe` until it gives a value other than undefined/null/false.
export async function until(what, probe, { timeout = scaled(10000), every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= end) {
      throw new Error(`${what}: not reached within ${timeout} ms${last ? ` (last error: ${last.message})` : ''}`);
    }
    await sleep(every);
  }
}

// Starts a tracked child. `exited` resolves with {code, signal} once it ends.
export function start(command, args, options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  const record = { child, pid: child.pid, name: options.name || command, done: false, result: null };
  record.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      record.done = true;
      record.result = { code, signal };
      resolve(record.result);
    });
    child.once('error', (error) => {
      record.done = true;
      record.result = { code: null, signal: null, error };
      resolve(record.result);
    });
  });
  // Kept even after the leader ends: helpers left in its group are swept by
  // stop() or at exit.
  if (child.pid) live.add(record);
  return record;
}

function signalGroup(record, signal) {
  try {
    process.kill(-record.pid, signal);
    return true;
  } catch {
    return false; // no such group any more
  }
}

// Ends a child and everything in its process group: TERM, then KILL after
// `grace` ms. Safe to call twice and after the child has ended by itself.
export async function stop(record, grace = 3000) {
  if (!record || !record.pid) return record?.result;
  if (!record.done) {
    signalGroup(record, 'SIGTERM');
    await Promise.race([record.exited, sleep(grace)]);
  }
  signalGroup(record, 'SIGKILL');
  await Promise.race([record.exited, sleep(2000)]);
  live.delete(record);
  return record.result;
}

export async function stopAll() {
  await Promise.all([...live].map((r) => stop(r, 1500)));
}

// Last resort on any way out of the process: synchronous KILL of every group.
function killAllNow() {
  for (const record of live) signalGroup(record, 'SIGKILL');
  live.clear();
}
process.on('exit', killAllNow);

export function liveCount() {
  return [...live].filter((r) => !r.done).length;
}

// Runs a short command to its end and gives its output; bounded in time.
export function run(command, args, { env, timeout = 10000 } = {}) {
  return new Promise((resolve) => {
    execFile(command, args, { env, timeout, encoding: 'utf8', killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout, stderr, error });
    });
  });
}

// A port that nothing listens on right now (taken from the system, then freed).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A process's resident memory now and at its peak (since the start, or since
// "5" was written to its clear_refs), in KiB.
export function memoryKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}
