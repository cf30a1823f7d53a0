// One start of the real program: its own data folders, a DevTools port that only
// the tests know, the page reached over puppeteer-core, and the page's shell
// bridge driven from inside the page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { start, stop, until, within, freePort } from './proc.mjs';
import { scaled } from './scale.mjs';

const require = createRequire(new URL('../../../web/package.json', import.meta.url));

function puppeteer() {
  try {
    return require('puppeteer-core');
  } catch (e) {
    throw new Error(`puppeteer-core is not installed in web/node_modules (scripts/setup.sh installs it): ${e.message}`);
  }
}

export const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
export const ORIGIN = 'nimbo://localhost';
export const DOCUMENT = 'nimbo://localhost/index.html';
export const IDENTIFIER = 'com.tesvarn.app';
// A port of the loopback where no feed listens (the discard service's).
const DEAD_FEED_PORT = 9;

function describeEnd(r) {
  if (r.error) return r.error.message;
  return r.signal ? `signal ${r.signal}` : `exit code ${r.code}`;
}

export function programPath() {
  const dir = process.env.BUILD_DIR || 'build';
  return path.resolve(ROOT, dir, 'nimbo');
}

// The folders of one user of the program. Start the program again with the same
// Home to find the same web storage, catalog and local database.
export class Home {
  constructor(tmpRoot, name) {
    this.root = fs.mkdtempSync(path.join(tmpRoot, `${name}-`));
    this.xdgData = path.join(this.root, 'data');
    this.dataDir = path.join(this.xdgData, IDENTIFIER);
    for (const sub of ['data', 'config', 'cache']) fs.mkdirSync(path.join(this.root, sub));
    fs.mkdirSync(path.join(this.root, 'run'), { mode: 0o700 });
  }

  file(name) {
    return path.join(this.dataDir, name);
  }
}

export class Nimbo {
  // options: display, guard (OutsideGuard), home (Home), apiBaseUrl, outDir, label,
  // chromiumFlags (extra engine switches, e.g. the fake microphone of voice tests),
  // env (further variables for this start, NIMBO_* ones included), program
  // (what to start in place of the built program, e.g. a wrapper that execs it)
  static async start(options) {
    const app = new Nimbo(options);
    try {
      await app.launch();
    } catch (e) {
      const tail = app.stderrTail().trim();
      await app.stop();
      if (tail) e.message += `\n--- program's standard error (last lines) ---\n${tail}`;
      throw e;
    }
    return app;
  }

  constructor({ display, guard, home, apiBaseUrl, outDir, label, chromiumFlags = [], env, program }) {
    Object.assign(this, { display, guard, home, apiBaseUrl, outDir, label, chromiumFlags, extraEnv: env || {}, program });
    this.stderr = '';
    this.proc = null;
    this.browser = null;
    this.page = null;
    this.pageErrors = [];
  }

  environment(port) {
    const env = this.display.env({
      XDG_DATA_HOME: this.home.xdgData,
      XDG_CONFIG_HOME: path.join(this.home.root, 'config'),
      XDG_CACHE_HOME: path.join(this.home.root, 'cache'),
      XDG_RUNTIME_DIR: path.join(this.home.root, 'run'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: [this.guard.chromiumFlags(), ...this.chromiumFlags].join(' '),
      NIMBO_API_BASE_URL: this.apiBaseUrl,
    });
    // Chromium refuses its sandbox as root; only then is it turned off.
    if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
    else delete env.QTWEBENGINE_DISABLE_SANDBOX;
    for (const key of Object.keys(env)) {
      if (/^NIMBO_/.test(key) && key !== 'NIMBO_API_BASE_URL') delete env[key];
    }
    // The native update check runs at every sign-in; unless a test gives a
    // feed of its own, it asks a loopback port where nothing listens, so the
    // program's own HTTP client never looks for the release host either.
    env.NIMBO_UPDATE_MANIFEST_URL = `https://127.0.0.1:${DEAD_FEED_PORT}/public/Nimbo/latest.json`;
    return { ...env, ...this.extraEnv };
  }

  async launch() {
    const program = this.program ?? programPath();
    if (!fs.existsSync(program)) throw new Error(`the program is not built: ${program} does not exist`);
    this.port = await freePort();
    const log = fs.createWriteStream(path.join(this.outDir, `${this.label}.log`));
    this.logStream = log;
    this.log = (line) => { if (!log.writableEnded) log.write(`${line}\n`); };
    this.proc = start(program, [], { name: 'nimbo', env: this.environment(this.port), stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.child.stdout.on('data', (d) => this.log(String(d).replace(/\n$/, '')));
    this.proc.child.stderr.on('data', (d) => {
      this.log(String(d).replace(/\n$/, ''));
      this.stderr = (this.stderr + d).slice(-32768);
    });
    this.proc.exited.then((r) => this.log(`== program ended: ${describeEnd(r)}`));

    const endpoint = `http://127.0.0.1:${this.port}`;
    await until('the DevTools endpoint', async () => {
      if (this.proc.done) throw new Error(`the program ended during start-up: ${describeEnd(this.proc.result)}`);
      const r = await fetch(`${endpoint}/json/version`, { signal: AbortSignal.timeout(1000) });
      return r.ok;
    }, { timeout: scaled(30000), every: 150 }).catch((e) => {
      if (this.proc.done) throw new Error(`the program ended during start-up: ${describeEnd(this.proc.result)}`);
      throw e;
    });
    // Every DevTools call the driver makes has this long to be answered.
    this.browser = await within(scaled(15000), puppeteer().connect({
      browserURL: endpoint, defaultViewport: null, protocolTimeout: scaled(20000),
    }), 'puppeteer.connect');
    const target = await this.browser.waitForTarget(
      (t) => t.type() === 'page' && t.url().startsWith(ORIGIN), { timeout: scaled(20000) });
    this.page = await within(scaled(10000), target.page(), 'the page of the main window');
    this.page.setDefaultTimeout(scaled(10000));
    this.page.on('pageerror', (e) => { this.pageErrors.push(e.message); this.log(`== page error: ${e.message}`); });
    this.page.on('console', (m) => this.log(`== console.${m.type()}: ${m.text()}`));
    await this.waitForBridge();
  }

  async waitForBridge() {
    await this.page.waitForFunction(
      () => document.readyState === 'complete' && typeof window.__NIMBO_SHELL__?.invoke === 'function',
      { timeout: scaled(20000), polling: 100 });
  }

  // Calls a command through the page's bridge: {ok: true, value} or
  // {ok: false, error, errorType} (the rejection as the page saw it).
  async invoke(command, args = {}) {
    return within(scaled(20000), this.page.evaluate(async (c, a) => {
      try {
        return { ok: true, value: await window.__NIMBO_SHELL__.invoke(c, a) };
      } catch (e) {
        return { ok: false, errorType: typeof e, error: typeof e === 'string' ? e : String(e?.message ?? e) };
      }
    }, command, args), `invoke ${command}`);
  }

  // A failure of the protocol because the program, and with it the page, ended.
  endedUnder(error) {
    return this.proc.done || /Target closed|Session closed|detached|Connection closed/i.test(error.message);
  }

  // Sends a command without waiting for its answer (closing ends the page,
  // so the page may be gone before the evaluation reports back).
  async send(command, args = {}) {
    await this.page.evaluate((c, a) => {
      window.__NIMBO_SHELL__.invoke(c, a).catch(() => {});
      return true;
    }, command, args).catch((e) => {
      if (!this.endedUnder(e)) throw e;
    });
  }

  // Clicks what ends the program (a selector or an element): the page may be
  // gone before the mouse events report back.
  async clickToEnd(target, { timeout = scaled(5000) } = {}) {
    const element = typeof target === 'string' ? await this.page.waitForSelector(target, { timeout }) : target;
    await element.click().catch((e) => {
      if (!this.endedUnder(e)) throw e;
    });
  }

  bridge() {
    return this.page.evaluate(() => {
      const s = window.__NIMBO_SHELL__;
      return {
        keys: Object.keys(s).sort(),
        windowLabel: s.windowLabel,
        apiBaseUrl: s.apiBaseUrl,
        listen: typeof s.listen,
        location: location.href,
        origin: location.origin,
        secure: window.isSecureContext,
      };
    });
  }

  async screenshot(name) {
    const file = path.join(this.outDir, `${name}.png`);
    await within(scaled(15000), this.page.screenshot({ path: file }), 'page screenshot');
    return file;
  }

  async captureScreen(name) {
    return this.display.capture(path.join(this.outDir, `${name}.screen.png`));
  }

  bodyText() {
    return this.page.evaluate(() => document.body?.innerText ?? '');
  }

  // Closes the window the way the page's close button does and waits for the
  // process to end: gives {code, signal}.
  async close(timeout = scaled(20000)) {
    await this.send('plugin:window|close', { label: 'main' });
    const result = await within(timeout, this.proc.exited, 'the program to end after closing its window');
    await this.stop();
    return result;
  }

  stderrTail(lines = 30) {
    return this.stderr.split('\n').slice(-lines).join('\n');
  }

  async stop() {
    if (this.browser) {
      try { await this.browser.disconnect(); } catch { /* already gone */ }
      this.browser = null;
    }
    if (this.proc) await stop(this.proc);
    this.logStream?.end();
  }
}

export function tempRoot() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-e2e-'));
}
