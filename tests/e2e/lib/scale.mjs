// How the run fits the machine it is on: how many groups run at once, and
// how much longer than on a quiet machine a wait may last here.
//
// The scale is one factor for the whole run, at least 1. The DevTools calls,
// every wait for something to show, and each group's and check's own limit
// are stretched by it (scaled(ms)); a check that measures how fast the
// program answers keeps its bound as written, and so does a pause (sleep).
import os from 'node:os';

// The cores one group's program keeps busy while it draws and answers (its
// browser, GPU and renderer processes), beside the other work of the machine.
const CORES_A_GROUP = 2;
// The room over the measured pressure: a wait is meant to end well before
// its limit, not at it.
const ROOM = 1.5;
const MAX_SCALE = 4;
// The whole run must fit, with the build and the other suites, in the
// 90 minutes a CI job gets.
const RUN_LIMIT_MS = 45 * 60 * 1000;
const MAX_RUN_LIMIT_MS = 60 * 60 * 1000;

let factor = 1;

// `ms` stretched by the run's scale.
export function scaled(ms) {
  return Math.ceil(ms * factor);
}

export function scale() {
  return factor;
}

export function setScale(value) {
  if (!(Number.isFinite(value) && value >= 1)) throw new Error(`the scale must be a number of at least 1, not ${value}`);
  factor = value;
}

function given(env, name) {
  const text = env[name];
  return text === undefined || text.trim() === '' ? null : text.trim();
}

function number(env, name, { whole = false, least }) {
  const text = given(env, name);
  if (text === null) return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < least || (whole && !Number.isInteger(value))) {
    throw new Error(`${name}=${JSON.stringify(env[name])}: not ${whole ? 'a whole number' : 'a number'} of at least ${least}`);
  }
  return value;
}

// The run's plan for this machine: {cores, load, lanes, scale, limitMs, why}.
// NIMBO_E2E_JOBS (groups at once), NIMBO_E2E_SCALE and NIMBO_E2E_TIME_LIMIT_MS
// take the place of what the machine suggests; a value that is not a number
// in range is an error.
export function plan({
  env = process.env,
  cores = os.availableParallelism(),
  online = os.cpus().length,
  load = os.loadavg()[0],
} = {}) {
  const lanes = number(env, 'NIMBO_E2E_JOBS', { whole: true, least: 1 }) ?? Math.max(1, Math.floor(cores / 3));
  const givenScale = number(env, 'NIMBO_E2E_SCALE', { least: 1 });
  // The runnable work per core once the run's own groups are going. The load
  // average is the whole machine's; this process may be held to some of its
  // cores (taskset), which then bear their share of it.
  const pressure = load / Math.max(cores, online) + (CORES_A_GROUP * lanes) / cores;
  const scaleNow = givenScale
    ?? Math.min(MAX_SCALE, Math.max(1, Math.round(ROOM * pressure * 10) / 10));
  const limitMs = number(env, 'NIMBO_E2E_TIME_LIMIT_MS', { whole: true, least: 1 })
    ?? Math.min(MAX_RUN_LIMIT_MS, Math.round(RUN_LIMIT_MS * scaleNow));
  const why = givenScale !== null
    ? 'NIMBO_E2E_SCALE'
    : `${cores} core${cores === 1 ? '' : 's'}, load ${load.toFixed(1)} at the start, ${lanes} at once`;
  return { cores, load, lanes, scale: scaleNow, limitMs, why };
}
