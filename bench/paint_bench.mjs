// How fast the real program paints a key in the views before the messenger,
// against the same page in the same run with every backdrop blur switched off
// by one style rule (what the engine's other pages cost): from each key's
// event to the frame painted after it, in
//   - the sign-in screen's login field,
//   - the home hub's name field (the profile page, under its banner),
//   - the profile dialog's biography (the dialog over the darkened hub),
//   - the hub's name field again under a banner picture (the badges over it
//     blur what they cover).
// With NIMBO_BENCH_SHOTS set to a folder, each view is saved there as it
// shows, with its backdrop and without it.
//
//   node bench/paint_bench.mjs --program build/nimbo [--rounds N] [--keys N]
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { pngFromRows } from '../web/assets/png.mjs';
import { keysWithAndWithoutBackdrop, median, quantile, runBench, setBackdrop, shot, sleep, startProgram } from './lib.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const GOAL = 1.3;

function parseArgs(argv) {
  const args = { program: null, rounds: 6, keys: 10 };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) throw new Error(`unknown or incomplete argument ${argv[i]}`);
    args[key] = key === 'program' ? argv[(i += 1)] : Number(argv[(i += 1)]);
  }
  if (!args.program) throw new Error('--program is required');
  return args;
}

// A banner picture with detail that a blur changes: squares of 8 px.
function bannerPicture() {
  const [width, height] = [320, 120];
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const on = ((x >> 3) + (y >> 3)) % 2 === 0;
      raw.set(on ? [240, 200, 40] : [30, 60, 140], y * row + 1 + x * 3);
    }
  }
  return `data:image/png;base64,${pngFromRows(width, height, 3, raw).toString('base64')}`;
}

const SEED = {
  users: [
    { login: 'bench', password: 'bench-password', display_name: 'Bench' },
    { login: 'pictured', password: 'pictured-password', display_name: 'Pictured', banner_url: bannerPicture() },
  ],
  groups: [],
};
const TEXT = 'the quick brown fox jumps over the lazy dog';
const ms = (x) => `${x.toFixed(1)} ms`;

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const { startServer } = await import(pathToFileURL(path.join(ROOT, 'tests/community-server/server.mjs')).href);
  const server = await startServer({ port: 0, host: '127.0.0.1', seed: SEED });
  let program;
  const results = [];
  // One view: its screenshots, then its keys with and without the backdrop.
  const measureView = async (name, selector, label) => {
    const { page } = program;
    await page.waitForSelector(selector, { visible: true, timeout: 20000 });
    await sleep(500);
    await shot(page, `${name}-backdrop`);
    await setBackdrop(page, false);
    await shot(page, `${name}-no-backdrop`);
    await setBackdrop(page, true);
    const figures = await keysWithAndWithoutBackdrop(page, args.rounds, selector, TEXT.slice(0, args.keys));
    results.push({ label, figures, ratio: median(figures.with) / median(figures.without) });
  };
  try {
    program = await startProgram(args.program, { name: 'paint', apiBaseUrl: server.url.replace(/\/$/, '') });
    const { page } = program;
    await page.waitForFunction(() => window.__NIMBO_SHELL__, { timeout: 30000 });

    await measureView('sign-in', 'input[id$="-login"]', 'sign-in screen, the login field');

    // Signed in as a seeded user, remembered: the hub shows.
    const signIn = async (login, displayName) => {
      const user = server.state.data.users.find((u) => u.login === login);
      const session = { token: server.tokenFor(login), user: { id: user.id, login, display_name: displayName, avatar_url: null, banner_url: user.banner_url ?? null, bio: null, status: 'online' } };
      await page.evaluate(async (s) => {
        localStorage.setItem('nimbo_token', s.token);
        localStorage.setItem('nimbo_user', JSON.stringify(s.user));
        localStorage.setItem('nimbo_remember_me', 'true');
        await window.__NIMBO_SHELL__.invoke('remember_session', { token: s.token, user: JSON.stringify(s.user) });
      }, session);
      await page.reload({ waitUntil: 'load' });
    };
    await signIn('bench', 'Bench');
    await measureView('hub', '#hub-display-name', 'hub, the name field');

    const edit = await page.waitForSelector('.hub-hero-edit-profile-btn', { timeout: 20000 });
    await edit.click();
    await measureView('profile-dialog', '#hub-bio-input', 'profile dialog, the biography');

    await signIn('pictured', 'Pictured');
    await page.waitForFunction(() => document.querySelector('.hub-hero-bg')?.style.backgroundImage, { timeout: 20000 });
    await measureView('hub-picture', '#hub-display-name', 'hub under a banner picture, the name field');

    console.log(`a key's event to the painted frame, with the backdrop and without it (${args.rounds} rounds of ${args.keys} keys each):`);
    for (const { label, figures } of results) {
      console.log(`  ${label}: p50 ${ms(median(figures.with))} (p95 ${ms(quantile(figures.with, 0.95))}), ` +
        `without ${ms(median(figures.without))} (p95 ${ms(quantile(figures.without, 0.95))})`);
    }
    for (const { label, ratio } of results) console.log(`ratio ${`${label}, key p50`.padEnd(44)} ${ratio.toFixed(3)}  (goal <= ${GOAL})`);
  } catch (e) {
    throw new Error(program ? `${e.message}\n${program.stderr()}` : e.message);
  } finally {
    await program?.stop();
    await server.close();
  }
}

runBench('paint', main);
