// A remembered session started while the community server cannot be reached,
// then the server back: the page keeps the session, shows what failed, and
// once the session's check answers again every failed view reads again (the
// rail's groups, the profile page's figures, the friends list and its count).
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { SignInScreen, waitSignedIn } from './lib/signin.mjs';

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

export default [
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
