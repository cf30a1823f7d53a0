// The messenger in the real program, measured against plain pages of the same
// engine in the same run:
//   - opening a text channel whose cache holds 500 messages (the most the page
//     keeps and shows for a channel; the server's history read fails, so the
//     view shows the cache), from the click to the painted list (its newest
//     rows drawn: the list draws the rows near its view), against the same
//     page painting the same 500 rows with plain DOM calls from data it
//     already holds, with every backdrop blur switched off (a page of the
//     same engine without the look's compositing); median of several openings;
//   - typing in that channel's input: from each key's event to the next
//     painted frame, against the same input with every backdrop blur off;
//   - a scroll step of that channel's list (the history, upwards): from the
//     step to the next painted frame, against the same with every backdrop
//     blur off.
// The figures with and without the blur are taken in turns. With
// NIMBO_BENCH_SHOTS set to a folder, the channel is saved there with and
// without the blur.
//
//   node bench/messenger_bench.mjs --program build/nimbo [--runs N] [--keys N]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { AFTER_PAINT, keysWithAndWithoutBackdrop, median, quantile, runBench, setBackdrop, shot, sleep, startProgram, withAndWithoutBackdrop } from './lib.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const require = createRequire(new URL('../web/package.json', import.meta.url));
const Database = require('better-sqlite3');

const MESSAGES = 500; // the most messages the page keeps for a channel
const FRAME_MS = 1000 / 60;

function parseArgs(argv) {
  const args = { program: null, runs: 9, keys: 60, rounds: 6, steps: 10 };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) throw new Error(`unknown or incomplete argument ${argv[i]}`);
    args[key] = key === 'program' ? argv[(i += 1)] : Number(argv[(i += 1)]);
  }
  if (!args.program) throw new Error('--program is required');
  return args;
}

const SEED = {
  users: [{ login: 'bench', password: 'bench-password', display_name: 'Bench' }],
  groups: [{ name: 'Bench', owner: 'bench', channels: [{ name: 'general', type: 'text' }, { name: 'side', type: 'text' }] }],
};

const LOCAL_SCHEMA = `
CREATE TABLE IF NOT EXISTS user_settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS message_cache (id INTEGER NOT NULL, channel_id INTEGER NOT NULL, user_id INTEGER, user_login TEXT,
  body TEXT NOT NULL, created_at TEXT NOT NULL, cached_at TEXT NOT NULL, PRIMARY KEY (channel_id, id));
CREATE TABLE IF NOT EXISTS drafts (channel_id INTEGER PRIMARY KEY NOT NULL, body TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS read_state (channel_id INTEGER PRIMARY KEY NOT NULL, last_read_message_id INTEGER, updated_at TEXT NOT NULL);
`;

function cachedMessages() {
  const start = Date.UTC(2026, 0, 1);
  return Array.from({ length: MESSAGES }, (_, i) => ({
    id: i + 1,
    channel_id: 1,
    user_id: (i % 4) + 1,
    user_login: ['alice', 'bob', 'carol', 'dave'][i % 4],
    body: `Message ${i + 1}: ${'a fairly ordinary line of chat text '.repeat(1 + (i % 3))}`.trim(),
    created_at: new Date(start + i * 60000).toISOString(),
  }));
}

// The data folder with a local database whose cache holds the channel's messages.
function prepareHome(root) {
  const dataDir = path.join(root, 'data', 'com.tesvarn.app');
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const db = new Database(path.join(dataDir, 'nimbo-local.db'));
  db.exec(LOCAL_SCHEMA);
  const insert = db.prepare('INSERT INTO message_cache VALUES (?, ?, ?, ?, ?, ?, ?)');
  const now = new Date().toISOString();
  db.transaction(() => {
    for (const m of cachedMessages()) insert.run(m.id, 1, m.user_id, m.user_login, m.body, m.created_at, now);
  })();
  db.close();
}

const ms = (x) => `${x.toFixed(2)} ms`;


async function main() {
  const args = parseArgs(process.argv.slice(2));
  const { startServer } = await import(pathToFileURL(path.join(ROOT, 'tests/community-server/server.mjs')).href);
  const server = await startServer({ port: 0, host: '127.0.0.1', seed: SEED });
  // The history read never gets an answer: the view falls back to its cache.
  server.faults.add({ pathRegex: '^/api/messages\\?', method: 'GET', drop: true });

  let program;
  try {
    program = await startProgram(args.program, { name: 'messenger', prepare: prepareHome, apiBaseUrl: server.url.replace(/\/$/, '') });
    const { page } = program;
    await page.waitForFunction(() => window.__NIMBO_SHELL__, { timeout: 30000 });

    // Signed in as the seeded user, remembered.
    const user = server.state.data.users.find((u) => u.login === 'bench');
    const session = { token: server.tokenFor('bench'), user: { id: user.id, login: 'bench', display_name: 'Bench', avatar_url: null, banner_url: null, bio: null, status: 'online' } };
    await page.evaluate(async (s) => {
      localStorage.setItem('nimbo_token', s.token);
      localStorage.setItem('nimbo_user', JSON.stringify(s.user));
      localStorage.setItem('nimbo_remember_me', 'true');
      // The shell's copy of the remembered session, which a start asks for.
      await window.__NIMBO_SHELL__.invoke('remember_session', { token: s.token, user: JSON.stringify(s.user) });
    }, session);
    await page.reload({ waitUntil: 'load' });
    const rail = await page.waitForSelector('nav[aria-label="Серверы"] ::-p-aria([name="Bench"][role="button"])', { timeout: 20000 });
    await rail.click();
    await page.waitForFunction(() => document.querySelectorAll('aside.nimbo-panel button').length === 2, { timeout: 20000, polling: 20 });

    const openChannel = (name, rows) => page.evaluate(async (n, count, afterPaint) => {
      const button = [...document.querySelectorAll('aside.nimbo-panel button')].find((b) => b.textContent.trim() === n);
      // The list draws the rows near its view: shown once it holds the
      // channel's messages and draws the newest.
      const shown = () => {
        const section = document.querySelector('section.nimbo-panel');
        const log = section?.querySelector('[role="log"]');
        if (section?.querySelector('.text-sm.font-medium')?.textContent !== n || !log) return false;
        const rows = log.querySelectorAll('[data-message-row]');
        if (count === 0) return rows.length === 0;
        const newest = rows[rows.length - 1];
        return newest?.getAttribute('aria-setsize') === String(count) && newest.getAttribute('aria-posinset') === String(count);
      };
      const started = performance.now();
      button.click();
      await new Promise((resolve) => {
        const check = () => (shown() ? resolve() : requestAnimationFrame(check));
        check();
      });
      // eslint-disable-next-line no-eval
      const painted = await (0, eval)(afterPaint)();
      return painted - started;
    }, name, rows, AFTER_PAINT);

    // The plain page: the same rows, markup and times from data in hand, into an
    // element laid over the window.
    const messages = cachedMessages();
    const plainPaint = () => page.evaluate(async (list, afterPaint) => {
      document.getElementById('bench-plain')?.remove();
      await new Promise((r) => requestAnimationFrame(() => r()));
      const started = performance.now();
      const holder = document.createElement('div');
      holder.id = 'bench-plain';
      holder.className = 'flex-1 overflow-y-auto p-4';
      holder.style.cssText = 'position:fixed;inset:60px 20px 20px 300px;z-index:20000;background:#0f172a';
      for (const m of list) {
        const block = document.createElement('div');
        block.className = 'mb-3';
        const line = document.createElement('div');
        line.className = 'flex items-baseline gap-2';
        const who = document.createElement('span');
        who.className = 'text-sm font-medium text-sky-200';
        who.textContent = m.user_login;
        const when = document.createElement('span');
        when.className = 'text-xs text-slate-500';
        when.textContent = new Date(m.created_at).toLocaleString();
        line.append(who, when);
        const body = document.createElement('div');
        body.className = 'mt-0.5 text-sm text-slate-200';
        body.textContent = m.body;
        block.append(line, body);
        holder.append(block);
      }
      document.body.append(holder);
      holder.scrollTop = holder.scrollHeight;
      // eslint-disable-next-line no-eval
      const painted = await (0, eval)(afterPaint)();
      return painted - started;
    }, messages, AFTER_PAINT);

    // Warm-up, not counted.
    await openChannel('#general', MESSAGES);
    await openChannel('#side', 0);
    await plainPaint();
    const opened = [];
    const plain = [];
    for (let i = 0; i < args.runs; i += 1) {
      await page.evaluate(() => document.getElementById('bench-plain')?.remove());
      await openChannel('#side', 0);
      await sleep(100);
      opened.push(await openChannel('#general', MESSAGES));
      await sleep(100);
      await setBackdrop(page, false);
      plain.push(await plainPaint());
      await setBackdrop(page, true);
      await sleep(100);
    }
    await page.evaluate(() => document.getElementById('bench-plain')?.remove());
    // The opened list ends scrolled to its newest message.
    await sleep(1500);
    const atEnd = await page.evaluate(() => {
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      return list.scrollHeight > list.clientHeight && Math.abs(list.scrollTop + list.clientHeight - list.scrollHeight) < 2;
    });
    if (process.env.NIMBO_BENCH_SHOT) await page.screenshot({ path: process.env.NIMBO_BENCH_SHOT });
    if (!atEnd) throw new Error('the opened channel does not show its newest message');
    console.log(`opening a text channel with ${MESSAGES} cached messages, click to painted list (median of ${args.runs}):`);
    console.log(`  messenger ${ms(median(opened))}, plain page ${ms(median(plain))}`);
    console.log(`ratio text channel open                          ${(median(opened) / median(plain)).toFixed(3)}  (goal <= 1)`);
    await shot(page, 'channel-backdrop');
    await setBackdrop(page, false);
    await shot(page, 'channel-no-backdrop');
    await setBackdrop(page, true);

    // Scrolling the history: each step to the next painted frame.
    const scrollSteps = () => page.evaluate(async (steps, afterPaint) => {
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      // eslint-disable-next-line no-eval
      const paint = (0, eval)(afterPaint);
      list.scrollTop = list.scrollHeight;
      await paint();
      await paint();
      const times = [];
      for (let i = 0; i < steps; i += 1) {
        const started = performance.now();
        list.scrollTop -= 120;
        times.push((await paint()) - started);
      }
      return times;
    }, args.steps, AFTER_PAINT);
    await scrollSteps();
    const scrolled = await withAndWithoutBackdrop(page, args.rounds, scrollSteps);
    console.log(`scrolling that channel's list by 120 px, step to painted frame (${scrolled.with.length} steps each):`);
    console.log(`  messenger p50 ${ms(median(scrolled.with))} p95 ${ms(quantile(scrolled.with, 0.95))}; ` +
      `without the blur p50 ${ms(median(scrolled.without))} p95 ${ms(quantile(scrolled.without, 0.95))}`);
    console.log(`ratio scroll, step to painted frame p50          ${(median(scrolled.with) / median(scrolled.without)).toFixed(3)}  (goal <= 1.3)`);
    await page.evaluate(() => {
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      list.scrollTop = list.scrollHeight;
    });

    // Typing: each key's event to the next painted frame.
    const typing = async (selector) => {
      await page.evaluate((sel, afterPaint) => {
        const input = document.querySelector(sel);
        window.__keyTimes = [];
        // eslint-disable-next-line no-eval
        const paint = (0, eval)(afterPaint);
        window.__work = [];
        let began = 0;
        window.__benchInput?.abort();
        window.__benchInput = new AbortController();
        input.addEventListener('keydown', (e) => {
          const at = e.timeStamp;
          began = at;
          paint().then((t) => window.__keyTimes.push(t - at));
        }, { capture: true, signal: window.__benchInput.signal });
        // After the page's own handlers of the key (React's, at the root), with
        // the layout they cause: the script and layout work of one key.
        window.addEventListener('input', () => {
          void document.body.offsetHeight;
          window.__work.push(performance.now() - began);
        }, { signal: window.__benchInput.signal });
        input.focus();
      }, selector, AFTER_PAINT);
      const text = 'the quick brown fox jumps over the lazy dog again and again!';
      for (const ch of text.slice(0, args.keys)) {
        await page.keyboard.type(ch);
        await sleep(20);
      }
      await sleep(200);
      return page.evaluate(() => {
        window.__benchInput.abort();
        return { paint: window.__keyTimes, work: window.__work };
      });
    };
    const composer = 'section.nimbo-panel input';
    const app = await typing(composer);
    // Each key on its own, with the blur and without it, in turns.
    const keyed = await keysWithAndWithoutBackdrop(page, args.rounds, composer, 'typing into the channel'.slice(0, 15));
    console.log(`typing in the input of that channel (${app.work.length} keys in a row; ${keyed.with.length} keys one by one each way):`);
    console.log(`  script and layout of a key: p50 ${ms(median(app.work))} p95 ${ms(quantile(app.work, 0.95))} max ${ms(Math.max(...app.work))}`);
    console.log(`  key event to painted frame, keys in a row: p50 ${ms(median(app.paint))} p95 ${ms(quantile(app.paint, 0.95))}`);
    console.log(`  key event to painted frame, one by one: messenger p50 ${ms(median(keyed.with))} p95 ${ms(quantile(keyed.with, 0.95))}; ` +
      `without the blur p50 ${ms(median(keyed.without))} p95 ${ms(quantile(keyed.without, 0.95))}`);
    console.log(`ratio typing, key to painted frame p50           ${(median(keyed.with) / median(keyed.without)).toFixed(3)}  (goal <= 1.3)`);
    console.log(`typing, script and layout p95 in frames          ${(quantile(app.work, 0.95) / FRAME_MS).toFixed(3)}  (goal <= 1; a frame is ${FRAME_MS.toFixed(1)} ms)`);
  } catch (e) {
    throw new Error(program ? `${e.message}\n${program.stderr()}` : e.message);
  } finally {
    await program?.stop();
    await server.close();
  }
}

runBench('messenger', main);
