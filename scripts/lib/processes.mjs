// What the test scripts' own checks need to see processes end.
import fs from 'node:fs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// fn() once it gives something, tried every 50 ms for up to `ms`.
export async function until(what, ms, fn) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms / 1000} s`);
    await sleep(50);
  }
}

// Whether pid names a process that runs (a zombie has ended).
export function alive(pid) {
  try {
    return !/^\S+ \(.*\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// Every process below pid, found through /proc.
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      found.push(c);
      walk(c);
    }
  };
  walk(pid);
  return found;
}

// Ends a process group, if it is still there.
export function killGroup(pgid, signal = 'SIGKILL') {
  try {
    process.kill(-pgid, signal);
  } catch {
    // ended
  }
}

// When pid started (clock ticks since boot), or null when nothing runs as pid.
function startTime(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  } catch {
    return null;
  }
}

// What a test file started and the folders it made: `own(pid)` a process
// (with what runs below it, and its process group when it leads one),
// `ownFolder(dir)` a folder. `cleanUp()`, the file's `after`, ends and
// removes them; so does a SIGINT, SIGTERM or SIGHUP to the file's process,
// which would end it before its `after` runs (a stop of the suite), and the
// process then ends by that signal as it would have. A process that has
// ended is left alone, as is its group: its number may be another's by then.
const owned = { pids: new Map(), folders: new Set() };
let watching = false;

function watchSignals() {
  if (watching) return;
  watching = true;
  const signals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  // Held until the clean-up is done: a second signal (the runner passes its
  // own on) would end the process midway.
  const onSignal = (signal) => {
    cleanUp();
    for (const s of signals) process.removeListener(s, onSignal);
    process.kill(process.pid, signal);
  };
  for (const s of signals) process.on(s, onSignal);
}

export function own(pid) {
  watchSignals();
  owned.pids.set(pid, startTime(pid));
  return pid;
}

export function ownFolder(dir) {
  watchSignals();
  owned.folders.add(dir);
  return dir;
}

export function cleanUp() {
  const pids = [...owned.pids].filter(([pid, start]) => start !== null && startTime(pid) === start && alive(pid)).map(([pid]) => pid);
  // Every process is found before any is ended, while each still has its parent.
  const all = [...pids, ...pids.flatMap((p) => descendants(p))];
  for (const pid of pids) killGroup(pid);
  for (const pid of all) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended
    }
  }
  owned.pids.clear();
  // A process that is being killed may still write into a folder: the
  // folders go once they have ended (a bound for a loaded machine).
  const tick = new Int32Array(new SharedArrayBuffer(4));
  for (let i = 0; i < 500 && all.some(alive); i += 1) Atomics.wait(tick, 0, 0, 20);
  for (const dir of owned.folders) fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  owned.folders.clear();
}
