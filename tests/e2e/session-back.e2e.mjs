// A remembered session started while the community server cannot be reached,
// then the server back: the page keeps the session, shows what failed, and
// once the session's check answers again every failed view reads again (the
// rail's groups, the profile page's figures, the friends list and its count).
//
// A remembered session's start decided by its copy alone, whatever the web
// engine kept on disk: an older state of its own (the remember flag of a
// session signed out before, without the token that followed) brings the
// session back from the copy; the copy gone with a sign-out ends it, even
// where web storage still holds the token.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { until } from './lib/proc.mjs';
import { group, scaled } from './lib/runner.mjs';
import { SignInScreen, signOut, storage, waitSignedIn } from './lib/signin.mjs';

const NAME = 'Алиса Морозова';
// Every API request is dropped: the page sees the web view's network error.
const UNREACHABLE = { pathRegex: '^/api/', drop: true };

// What the profile page shows: its failure line and its three figures.
const profileShown = (app) => app.page.evaluate(() => ({
  error: document.querySelector('.hub-panel-error')?.textContent ?? null,
  figures: [...document.querySelectorAll('.hub-stat-tile-value')].map((e) => e.textContent),
}));

// The rail's group buttons (the add button aside).
const railGroups = (app) => app.page.evaluate(() =>
  [...document.querySelectorAll('nav[aria-label="Серверы"] button')].map((b) => b.getAttribute('aria-label')).filter((n) => n !== 'Добавить сервер'));

const friendsShown = (app) => app.page.evaluate(() => ({
  summary: document.querySelector('.hub-toolbar-sub')?.textContent ?? null,
  rows: [...document.querySelectorAll('.hub-friend-row .hub-friend-name')].map((e) => e.textContent),
  error: document.querySelector('.hub-panel-error')?.textContent ?? null,
}));

async function openFriends(app) {
  const button = await app.page.waitForFunction(
    () => [...document.querySelectorAll('.hub-nav-btn')].find((b) => b.querySelector('span:not(.hub-nav-icon):not(.hub-nav-badge)')?.textContent === 'Друзья'),
    { timeout: scaled(10000) },
  );
  await button.asElement().click();
}

const COPY_FILE = 'remembered-session.json';

// The session's copy in its file, or null when there is none.
function copyOf(home) {
  try {
    return JSON.parse(fs.readFileSync(home.file(COPY_FILE), 'utf8'));
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
}

// Web storage made to hold what is given, over DevTools, behind the page's
// back; a close then has the engine write it to disk as its state.
const setWebStorage = (app, stored) => app.page.evaluate((entries) => {
  localStorage.clear();
  sessionStorage.clear();
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
}, stored);

export default [
  group('remembered session: the copy alone decides a start, whatever web storage kept', async (t) => {
    const server = await t.community();
    const home = t.home('session-copy');
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'session-copy-1' });
    let remembered;
    await t.must('signed in with "remember": web storage and the copy hold the session', async () => {
      await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
      await waitSignedIn(app.page, NAME);
      remembered = (await storage(app.page)).local;
      assert.equal(remembered.nimbo_remember_me, 'true');
      assert.ok(remembered.nimbo_token);
      await until('the copy written', () => copyOf(home)?.token === remembered.nimbo_token);
    });

    await t.check('web storage that kept only the flag: the next start is signed in from the copy', async () => {
      await setWebStorage(app, { nimbo_remember_me: 'true' });
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      app = await t.app({ home, apiBaseUrl: server.url, label: 'session-copy-flag' });
      await waitSignedIn(app.page, NAME, scaled(20000)).catch(async (e) => {
        throw new Error(`${e.message}; web storage: ${JSON.stringify(await storage(app.page))}; copy: ${JSON.stringify(copyOf(home))}`);
      });
      await app.screenshot(t.shotName('flag-only-signed-in'));
      const { local } = await storage(app.page);
      assert.deepEqual([local.nimbo_remember_me, local.nimbo_token], ['true', remembered.nimbo_token], 'the copy\'s session written back to web storage');
      assert.equal(copyOf(home)?.token, remembered.nimbo_token);
    });

    await t.check('a sign-out removes the copy: the next start shows the sign-in screen though web storage kept the session', async () => {
      await signOut(app);
      await until('the copy removed', () => copyOf(home) === null);
      // As an engine that could not write the sign-out's removal keeps it.
      await setWebStorage(app, remembered);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      app = await t.app({ home, apiBaseUrl: server.url, label: 'session-copy-signed-out' });
      await new SignInScreen(app).isShown(scaled(20000));
      assert.deepEqual((await storage(app.page)).local, { nimbo_remember_me: 'true' });
      assert.equal(copyOf(home), null);
    });
  }, { timeout: 180000 }),

  group('offline start, then the server back: the failed views read again', async (t) => {
    const server = await t.community();
    const home = t.home('session-back');
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'session-back-1' });
    await t.must('signed in with "remember"', async () => {
      await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
      await waitSignedIn(app.page, NAME);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    });

    const startOffline = async (label) => {
      await server.replaceFaults(UNREACHABLE);
      app = await t.app({ home, apiBaseUrl: server.url, label });
      await waitSignedIn(app.page, NAME, scaled(20000));
    };

    await t.check('the profile page: "Failed to fetch" and "…" while offline, the figures once the server is back', async () => {
      await startOffline('session-back-profile');
      await app.page.waitForFunction(() => document.querySelector('.hub-panel-error')?.textContent === 'Failed to fetch', { timeout: scaled(15000) });
      assert.deepEqual(await profileShown(app), { error: 'Failed to fetch', figures: ['…', '…', '…'] });
      assert.deepEqual(await railGroups(app), []);
      await app.screenshot(t.shotName('profile-offline'));

      await server.clearFaults();
      // The session is checked again every 10 s while the server was away.
      await app.page.waitForFunction(() => document.querySelectorAll('nav[aria-label="Серверы"] button').length > 1, { timeout: scaled(25000), polling: 200 });
      await app.page.waitForFunction(() => !document.querySelector('.hub-panel-error'), { timeout: scaled(5000), polling: 100 }).catch(() => undefined);
      const shown = await profileShown(app);
      await app.screenshot(t.shotName('profile-back'));
      assert.equal(shown.error, null, 'the profile page still shows its failure');
      assert.ok(shown.figures.every((f) => f !== '…'), `the figures: ${JSON.stringify(shown.figures)}`);
      assert.ok((await railGroups(app)).length > 0);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }, { timeout: 60000 });

    await t.check('the friends page: its list and its count in the header once the server is back', async () => {
      await startOffline('session-back-friends');
      await openFriends(app);
      await app.page.waitForFunction(() => document.querySelector('.hub-panel-error')?.textContent === 'Failed to fetch', { timeout: scaled(15000) });
      assert.deepEqual(await friendsShown(app), { summary: '0 друзей', rows: [], error: 'Failed to fetch' });
      await app.screenshot(t.shotName('friends-offline'));

      await server.clearFaults();
      await app.page.waitForFunction(() => document.querySelectorAll('nav[aria-label="Серверы"] button').length > 1, { timeout: scaled(25000), polling: 200 });
      await app.page.waitForFunction(() => document.querySelectorAll('.hub-friend-row').length > 0, { timeout: scaled(5000), polling: 100 }).catch(() => undefined);
      const shown = await friendsShown(app);
      await app.screenshot(t.shotName('friends-back'));
      assert.deepEqual(shown, { summary: '2 друзей · 1 заявок', rows: ['Bob Carter', 'Carol'], error: null });
    }, { timeout: 60000 });
  }, { timeout: 240000 }),
];
