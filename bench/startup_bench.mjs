// The real program against a bare Qt WebEngine window that loads the same
// embedded page from the same scheme, measured in the same run:
//   - cold start: from starting the process to the page's first script
//     having run (the page's own DOMContentLoaded mark, which follows its
//     module script), and to the sign-in screen's first paint (inside the
//     shell it follows "Загрузка…", while the start reads the session's
//     copy), median of several alternating starts;
//   - start with a remembered session to the signed-in frame's first paint
//     (the page's own mark after its first painted frame), with the
//     community server unreachable in both, median of several alternating
//     starts over one seeded profile per program;
//   - bridge round trip of "plugin:app|version" against a raw web-channel
//     echo of a message of the same size, p50 and p99;
//   - the app script from the scheme (XHR from the page), median.
//
//   node bench/startup_bench.mjs --program build/nimbo --reference build/tools/nimbo_bare_window [--runs N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, quantile, runBench, sleep, startProgram } from './lib.mjs';

function parseArgs(argv) {
  const args = { program: null, reference: null, runs: 7, calls: 300 };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) throw new Error(`unknown or incomplete argument ${argv[i]}`);
    args[key] = key === 'runs' || key === 'calls' ? Number(argv[(i += 1)]) : argv[(i += 1)];
  }
  if (!args.program || !args.reference) throw new Error('--program and --reference are required');
  return args;
}

// Starts one program with a fresh home and returns once its page has loaded
// and shows the sign-in screen, with the times to its first script and to
// the sign-in screen. options.root: a home made by an earlier start, kept
// after this one; options.signedIn: the start is to sign in (from a
// remembered session), so it returns once the page has loaded.
async function launch(kind, args, options = {}) {
  const run = await startProgram(kind === 'nimbo' ? args.program : args.reference, {
    name: kind,
    root: options.root,
    apiBaseUrl: options.apiBaseUrl,
    argv: (root) => (kind === 'nimbo' ? [] : ['--profile', path.join(root, 'profile'), ...(options.echo ? ['--echo'] : [])]),
  });
  try {
    const { page, started } = run;
    const firstScript = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return performance.timeOrigin + nav.domContentLoadedEventStart;
    });
    if (options.signedIn) return { ...run, startMs: firstScript - started };
    // When a person can start typing: the first paint of the sign-in
    // screen's largest element (the page's first paint can be the title bar,
    // or "Загрузка…" while a start inside the shell reads the session's copy).
    const signIn = await page.evaluate(
      (tabs, timeout) =>
        new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error(`the sign-in screen was not painted within ${timeout} ms`)), timeout);
          new PerformanceObserver((list, observer) => {
            const panel = document.querySelector(tabs)?.closest('.nimbo-panel');
            const painted = list.getEntries().find((e) => e.element && panel?.contains(e.element));
            if (!painted) return;
            observer.disconnect();
            clearTimeout(timer);
            resolve(performance.timeOrigin + painted.startTime);
          }).observe({ type: 'largest-contentful-paint', buffered: true });
        }),
      SIGN_IN_TABS,
      30000,
    );
    return { ...run, startMs: firstScript - started, signInMs: signIn - started };
  } catch (e) {
    await run.stop();
    throw new Error(`${e.message}\n${run.stderr()}`);
  }
}

const ms = (x) => `${x.toFixed(3)} ms`;
// The sign-in screen's tabs: once they show, the page's start has decided (signed out).
const SIGN_IN_TABS = '[role="tablist"][aria-label="Вход или регистрация"]';

async function coldStarts(args) {
  const times = { nimbo: [], bare: [], nimboSignIn: [], bareSignIn: [] };
  // One start of each first, not counted: the system's file cache warms up.
  for (const kind of ['nimbo', 'bare']) await (await launch(kind, args)).stop();
  for (let i = 0; i < args.runs; i += 1) {
    for (const kind of i % 2 ? ['bare', 'nimbo'] : ['nimbo', 'bare']) {
      const run = await launch(kind, args);
      times[kind].push(run.startMs);
      times[`${kind}SignIn`].push(run.signInMs);
      await run.stop();
    }
  }
  return times;
}

// A remembered session in web storage and, in the shell, its copy, as the sign-in screen leaves them.
const SESSION_USER = { id: 1, login: 'alice', display_name: 'Алиса Морозова', avatar_url: null, banner_url: null, bio: null, status: 'online' };
const SESSION_TOKEN = `h.${Buffer.from(JSON.stringify({ id: 1, login: 'alice' })).toString('base64url')}.s`;
const FRAME_PAINT_MARK = 'nimbo-frame-painted';
// Where the built page looks for the server outside the shell, its own origin: given to
// the shell too, both programs ask the same address (one the engine refuses at once).
const PAGE_API_BASE_URL = '';

// Waits until a file of the engine's web storage below root holds the text
// (the engine writes a change to disk a few seconds after it, all of one
// script's writes together).
async function engineWrote(root, text, timeout = 60000) {
  const holds = (dir) => {
    try {
      return fs.readdirSync(dir, { withFileTypes: true }).some((e) => {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) return holds(p);
        return e.isFile() && dir.includes(`${path.sep}Local Storage`) && fs.readFileSync(p).includes(text);
      });
    } catch {
      return false; // a file the engine replaced meanwhile: looked at again
    }
  };
  const end = Date.now() + timeout;
  while (!holds(root)) {
    if (Date.now() > end) throw new Error(`the engine did not write web storage to disk within ${timeout} ms`);
    await sleep(200);
  }
}

async function rememberedStarts(args) {
  const times = { nimbo: [], bare: [], nimboPage: [], barePage: [] };
  const roots = {};
  try {
    for (const kind of ['nimbo', 'bare']) {
      roots[kind] = fs.mkdtempSync(path.join(os.tmpdir(), `nimbo-bench-session-${kind}-`));
      // launch() returns once the sign-in screen is painted: the page's start
      // has decided by then (inside the shell, the copy read, no session
      // found, web storage's session cleared), so these writes come after it.
      const run = await launch(kind, args, { root: roots[kind] });
      try {
        await run.page.evaluate(async (token, user) => {
          localStorage.setItem('nimbo_remember_me', 'true');
          localStorage.setItem('nimbo_token', token);
          localStorage.setItem('nimbo_user', JSON.stringify(user));
          await window.__NIMBO_SHELL__?.invoke('remember_session', { token, user: JSON.stringify(user) });
        }, SESSION_TOKEN, SESSION_USER);
        // The engine writes web storage to disk a few seconds after a change.
        await engineWrote(roots[kind], SESSION_TOKEN);
        const held = await run.page.evaluate(() => localStorage.getItem('nimbo_token'));
        if (held !== SESSION_TOKEN) throw new Error(`web storage holds ${JSON.stringify(held)} in place of the session's token`);
      } catch (e) {
        throw new Error(`${kind}: the remembered session was not set up (${e.message})\n${run.stderr()}`);
      } finally {
        await run.stop();
      }
    }
    for (let i = 0; i <= args.runs; i += 1) {
      for (const kind of i % 2 ? ['bare', 'nimbo'] : ['nimbo', 'bare']) {
        const run = await launch(kind, args, { root: roots[kind], apiBaseUrl: PAGE_API_BASE_URL, signedIn: true });
        try {
          const painted = await run.page
            .waitForFunction((mark) => performance.getEntriesByName(mark)[0]?.startTime, { timeout: 30000, polling: 10 }, FRAME_PAINT_MARK)
            .then((h) => h.jsonValue());
          const origin = await run.page.evaluate(() => performance.timeOrigin);
          // The first start of each only warms the system's file cache.
          if (i > 0) {
            times[kind].push(origin + painted - run.started);
            times[`${kind}Page`].push(painted);
          }
        } catch (e) {
          throw new Error(`${kind}: the signed-in frame was not painted (${e.message})`);
        } finally {
          await run.stop();
        }
      }
    }
  } finally {
    for (const root of Object.values(roots)) fs.rmSync(root, { recursive: true, force: true });
  }
  return times;
}

async function roundTrips(page, calls, expression) {
  return page.evaluate(expression, calls);
}

async function main() {
  const args = parseArgs(process.argv.slice(2));

  const cold = await coldStarts(args);
  const coldRatio = median(cold.nimbo) / median(cold.bare);
  console.log(`cold start to the page's first script (median of ${args.runs}):`);
  console.log(`  nimbo ${ms(median(cold.nimbo))}, bare window ${ms(median(cold.bare))}`);
  console.log(`ratio cold start                                 ${coldRatio.toFixed(3)}  (goal <= 1.15)`);
  console.log(`cold start to the sign-in screen's first paint (median of ${args.runs}):`);
  console.log(`  nimbo ${ms(median(cold.nimboSignIn))}, bare window ${ms(median(cold.bareSignIn))}`);
  console.log(`ratio start to the sign-in screen                ${(median(cold.nimboSignIn) / median(cold.bareSignIn)).toFixed(3)}`);

  const session = await rememberedStarts(args);
  console.log(`start with a remembered session to the signed-in frame's first paint (median of ${args.runs}):`);
  console.log(`  nimbo ${ms(median(session.nimbo))}, bare window ${ms(median(session.bare))}`);
  console.log(`  of which in the page (from its navigation): nimbo ${ms(median(session.nimboPage))}, bare window ${ms(median(session.barePage))}`);
  console.log(`ratio start to the signed-in frame               ${(median(session.nimbo) / median(session.bare)).toFixed(3)}  (goal <= 1.15)`);

  const nimbo = await launch('nimbo', args);
  const bare = await launch('bare', args, { echo: true });
  try {
    const bridge = await roundTrips(nimbo.page, args.calls, async (n) => {
      const shell = window.__NIMBO_SHELL__;
      for (let i = 0; i < 200; i += 1) await shell.invoke('plugin:app|version', {});
      // The page's clock has a coarse grain: each sample is the mean of a batch of calls.
      const out = [];
      for (let i = 0; i < n; i += 1) {
        const t = performance.now();
        for (let k = 0; k < 10; k += 1) await shell.invoke('plugin:app|version', {});
        out.push((performance.now() - t) / 10);
      }
      return out;
    });
    const raw = await roundTrips(bare.page, args.calls, async (n) => {
      const echo = await window.__echo;
      let settle = null;
      echo.deliver.connect((text) => settle(text));
      const once = (text) => new Promise((resolve) => {
        settle = resolve;
        echo.post(text);
      });
      // A message of the bridge's size, echoed untouched: the transport alone.
      const text = JSON.stringify({ key: 'k'.repeat(32), id: 1e9, cmd: 'plugin:app|version', args: '{}' });
      for (let i = 0; i < 200; i += 1) await once(text);
      const out = [];
      for (let i = 0; i < n; i += 1) {
        const t = performance.now();
        for (let k = 0; k < 10; k += 1) await once(text);
        out.push((performance.now() - t) / 10);
      }
      return out;
    });
    const [b50, b99, r50, r99] = [quantile(bridge, 0.5), quantile(bridge, 0.99), quantile(raw, 0.5), quantile(raw, 0.99)];
    console.log(`bridge round trip of plugin:app|version (${args.calls} samples, each the mean of 10 calls):`);
    console.log(`  bridge p50 ${ms(b50)} p99 ${ms(b99)}; raw web-channel echo p50 ${ms(r50)} p99 ${ms(r99)}`);
    console.log(`ratio bridge round trip p50                      ${(b50 / r50).toFixed(3)}  (goal <= 1.5)`);
    console.log(`ratio bridge round trip p99                      ${(b99 / r99).toFixed(3)}  (goal <= 1.5)`);

    const fetchScript = async (n) => {
      const src = new URL(document.querySelector('script[src]').src).pathname;
      const get = () => new Promise((resolve, reject) => {
        const x = new XMLHttpRequest();
        x.open('GET', `${src}?n=${Math.random()}`);
        x.onload = () => resolve(x.responseText.length);
        x.onerror = reject;
        x.send();
      });
      for (let i = 0; i < 5; i += 1) await get();
      const out = [];
      for (let i = 0; i < n; i += 1) {
        const t = performance.now();
        await get();
        out.push(performance.now() - t);
      }
      return out;
    };
    const s1 = await nimbo.page.evaluate(fetchScript, 40);
    const s2 = await bare.page.evaluate(fetchScript, 40);
    console.log('the app script from the scheme (XHR from the page, median of 40):');
    console.log(`  nimbo ${ms(median(s1))}, bare window ${ms(median(s2))}`);
    console.log(`ratio app script from the scheme                 ${(median(s1) / median(s2)).toFixed(3)}`);
  } finally {
    await nimbo.stop();
    await bare.stop();
  }
}

runBench('startup', main);
