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
