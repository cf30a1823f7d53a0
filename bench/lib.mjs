// What the benchmarks that drive the real program share: one start of a
// program over a scratch home with its DevTools port, a free loopback port,
// a bounded wait, and the statistics of a series.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it gives a true value, for at most `timeout` ms.
export async function poll(what, probe, timeout = 30000, every = 10) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch {
      /* not yet */
    }
    if (Date.now() > end) throw new Error(`${what}: not reached within ${timeout} ms`);
    await sleep(every);
  }
}

export function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}
export const median = (xs) => quantile(xs, 0.5);

const now = () => performance.timeOrigin + performance.now();

// Starts `program` over a scratch home (XDG data, config, cache and runtime
// folders under one root) with the engine's DevTools on a free port, and
// returns once its page from the program's scheme has loaded.
//   name:        names the root and the errors
//   root:        a home made by an earlier start, kept after this one
//   prepare:     (root) => ..., after the folders are made, before the start
//   argv:        (root) => [...], the program's arguments
//   apiBaseUrl:  NIMBO_API_BASE_URL (default: an address where nothing listens)
//   connect:     options for puppeteer.connect (protocolTimeout, ...)
// Gives { page, browser, started (the spawn's time, on the clock of
// performance.timeOrigin), root, stderr(), stop() }; stop() ends the program's
// process group and removes the root unless it was given.
export async function startProgram(program, options = {}) {
  const { name = 'nimbo', prepare, argv = () => [], apiBaseUrl = 'http://127.0.0.1:9', connect = {} } = options;
  const keep = Boolean(options.root);
  const root = options.root ?? fs.mkdtempSync(path.join(os.tmpdir(), `nimbo-bench-${name}-`));
  for (const sub of ['data', 'config', 'cache']) fs.mkdirSync(path.join(root, sub), { recursive: true });
  fs.mkdirSync(path.join(root, 'run'), { mode: 0o700, recursive: true });
  if (prepare) await prepare(root);
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    NIMBO_API_BASE_URL: apiBaseUrl,
  };
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const started = now();
  const child = spawn(program, argv(root), { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  let browser = null;
  const stop = async () => {
    try {
      await browser?.disconnect();
    } catch {
      /* gone */
    }
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* gone */
    }
    await sleep(100);
    if (!keep) fs.rmSync(root, { recursive: true, force: true });
  };
  try {
    const endpoint = `http://127.0.0.1:${port}`;
    await poll(`${name}: DevTools endpoint`, async () => (await fetch(`${endpoint}/json/version`)).ok);
    browser = await puppeteer.connect({ browserURL: endpoint, defaultViewport: null, ...connect });
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith('nimbo://localhost'), { timeout: 30000 });
    const page = await target.page();
    await page.waitForFunction(() => document.readyState === 'complete', { timeout: 30000, polling: 10 });
    return { page, browser, started, root, stderr: () => stderr, stop };
  } catch (e) {
    await stop();
    throw new Error(`${e.message}\n${stderr}`);
  }
}

// In the page: resolves at the first moment after the next frame has been
// painted (a task queued from the frame's animation callback runs once the
// frame is out).
export const AFTER_PAINT = `() => new Promise((resolve) => requestAnimationFrame(() => {
  const c = new MessageChannel();
  c.port1.onmessage = () => resolve(performance.now());
  c.port2.postMessage(0);
}))`;

// The page as the engine paints it without the look's compositing: one style
// rule that switches every backdrop blur off. The reference of the paint
// figures: the same page, in the same run, as a user's other pages paint.
export const NO_BACKDROP_CSS = '*, *::before, *::after { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }';

export async function setBackdrop(page, on) {
  await page.evaluate((css, enabled) => {
    document.getElementById('bench-no-backdrop')?.remove();
    if (!enabled) {
      const style = document.createElement('style');
      style.id = 'bench-no-backdrop';
      style.textContent = css;
      document.head.append(style);
    }
  }, NO_BACKDROP_CSS, on);
  // Two frames, so that the change is painted before anything is timed.
  await page.evaluate(`(${AFTER_PAINT})().then(${AFTER_PAINT})`);
}

// Types `text` into the element of `selector`, one key at a time, and gives
// each key's time from its event to the frame painted after it (ms). Each key
// waits for the frame of the one before, so that no key's figure holds
// another's.
export async function keyToPaint(page, selector, text) {
  await page.evaluate((sel, afterPaint) => {
    const input = document.querySelector(sel);
    if (!input) throw new Error(`no element ${sel}`);
    // eslint-disable-next-line no-eval
    const paint = (0, eval)(afterPaint);
    window.__benchKeys?.abort();
    window.__benchKeys = new AbortController();
    window.__keyTimes = [];
    input.addEventListener('keydown', (e) => {
      const at = e.timeStamp;
      paint().then((t) => window.__keyTimes.push(t - at));
    }, { capture: true, signal: window.__benchKeys.signal });
    input.focus();
  }, selector, AFTER_PAINT);
  for (let i = 0; i < text.length; i += 1) {
    await page.keyboard.type(text[i]);
    await page.waitForFunction((n) => window.__keyTimes.length >= n, { timeout: 30000, polling: 5 }, i + 1);
    await sleep(20);
  }
  return page.evaluate(() => {
    window.__benchKeys.abort();
    return window.__keyTimes;
  });
}

// Figures of one measure taken with the look's backdrop and without it, in
// turns (`rounds` of each), so that a machine's changing load falls on both.
// `measure()` gives an array of ms; gives { with, without } (all figures).
export async function withAndWithoutBackdrop(page, rounds, measure) {
  const figures = { with: [], without: [] };
  for (let i = 0; i < rounds; i += 1) {
    for (const on of i % 2 ? [false, true] : [true, false]) {
      await setBackdrop(page, on);
      figures[on ? 'with' : 'without'].push(...(await measure()));
    }
  }
  await setBackdrop(page, true);
  return figures;
}

// Keys typed into the field of `selector`, with the backdrop and without it
// in turns (`rounds` of each); the field is emptied after each round, so
// that every round types the same text. Gives { with, without } (ms a key).
export function keysWithAndWithoutBackdrop(page, rounds, selector, text) {
  return withAndWithoutBackdrop(page, rounds, async () => {
    const keys = await keyToPaint(page, selector, text);
    await page.evaluate((sel) => document.querySelector(sel).select(), selector);
    await page.keyboard.press('Backspace');
    return keys;
  });
}

// A screenshot of the page into NIMBO_BENCH_SHOTS (a folder), when it is set.
export async function shot(page, name) {
  const dir = process.env.NIMBO_BENCH_SHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// Runs a benchmark's main: exit 0 once it has printed its figures, 1 with
// the failure's stack on standard error.
export function runBench(name, main) {
  main().then(
    () => process.exit(0),
    (e) => {
      console.error(`${name} bench: ${e.stack || e.message}`);
      process.exit(1);
    },
  );
}
