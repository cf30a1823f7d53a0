// The server client in the real program: a call that the server answers with
// a redirect is not followed, to another host nor on the server itself, so
// neither the bearer token nor a password goes anywhere it points, and the page
// shows why the call failed; a 3xx that names no address reads as its status;
// an empty server address means the page's own origin, whose file server
// answers with the page document.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { openHubPage } from './lib/hub.mjs';
import { SignInScreen, shownName, waitSignedIn } from './lib/signin.mjs';

const REDIRECT_TEXT = 'Сервер перенаправил запрос на другой адрес — проверьте адрес сервера';
const HTML_TEXT = 'API недоступен — проверьте, что backend запущен';

const alice = { login: 'alice', display_name: 'Алиса Морозова' };

// The friends panel's failure once it shows one.
async function friendsFailure(page) {
  const shown = await page.waitForFunction(
    () => document.querySelector('.hub-panel-error')?.textContent.trim() ?? null,
    { timeout: scaled(15000), polling: 100 },
  );
  return shown.jsonValue();
}

// The friends panel read again: away to the feed and back.
async function reopenFriends(page) {
  await openHubPage(page, 'Лента');
  await page.waitForFunction(() => !document.querySelector('.hub-panel-error'), { timeout: scaled(10000), polling: 100 });
  await openHubPage(page, 'Друзья');
}

export default [
  group('server calls: a redirect is not followed, to another host nor on the server', async (t) => {
    const server = await t.community();
    const elsewhere = await server.catcher();
    const app = await t.app({ home: t.home('api-redirect'), apiBaseUrl: server.url, label: 'api-redirect' });
    const { page } = app;
    const screen = new SignInScreen(app);
    const logged = async (method, path) => (await server.requests()).filter((r) => r.method === method && r.path === path);

    await t.must('a sign-in moved to another host with its body fails with the redirect text; the password stays', async () => {
      await server.fault({ method: 'POST', path: '/api/auth/login', status: 307, location: `${elsewhere}/api/auth/login`, times: 1 });
      await screen.isShown();
      await screen.signIn(alice.login, 'alice-password');
      assert.equal(await screen.errorText(), REDIRECT_TEXT);
      assert.deepEqual(await server.caught(), [], 'the other host was reached');
      const logins = await logged('POST', '/api/auth/login');
      assert.equal(logins.length, 1);
      assert.equal(logins[0].status, 307);
    });

    await t.check('a sign-in moved to another path of the same server fails with the redirect text, and reaches nothing there', async () => {
      await server.fault({ method: 'POST', path: '/api/auth/login', status: 307, location: '/api/auth/login-here', times: 1 });
      await screen.signIn(alice.login, 'alice-password');
      assert.equal(await screen.errorText(), REDIRECT_TEXT);
      assert.deepEqual(await logged('POST', '/api/auth/login-here'), [], 'the redirect was followed');
      await app.screenshot(t.shotName('sign-in-same-server'));
    });

    await t.check('a sign-in answered 302 with no address fails with the redirect text, and is sent once', async () => {
      const before = (await logged('POST', '/api/auth/login')).length;
      await server.fault({ method: 'POST', path: '/api/auth/login', status: 302, times: 2 });
      await screen.signIn(alice.login, 'alice-password');
      assert.equal(await screen.errorText(), REDIRECT_TEXT);
      assert.equal((await logged('POST', '/api/auth/login')).length, before + 1, 'the sign-in was sent again');
      await server.clearFaults();
    });

    await t.must('signed in, calls with the token that are moved to another host fail there, and the token stays', async () => {
      await server.fault([
        { method: 'GET', path: '/api/groups', location: `${elsewhere}/api/groups` },
        { method: 'GET', path: '/api/friends', location: `${elsewhere}/api/friends` },
      ]);
      await screen.signIn(alice.login, 'alice-password');
      await waitSignedIn(page, shownName(alice));
      await page.waitForSelector('.hub-sidebar', { timeout: scaled(15000) });
      await openHubPage(page, 'Друзья');
      assert.equal(await friendsFailure(page), REDIRECT_TEXT);
      await app.screenshot(t.shotName('friends-redirect'));

      const moved = (await server.requests()).filter((r) => r.method === 'GET' && (r.path === '/api/groups' || r.path === '/api/friends'));
      assert.ok(moved.some((r) => r.path === '/api/groups'), 'the rail asked for the groups');
      assert.ok(moved.some((r) => r.path === '/api/friends'), 'the panel asked for the friends');
      for (const r of moved) {
        assert.equal(r.status, 302, `${r.path} was answered with the redirect`);
        assert.equal(r.authorization, true, `${r.path} carried the token to the server`);
      }
      assert.deepEqual(await server.caught(), [], 'the other host was reached');
      const groups = await page.$$eval('.side-server-btn[title]', (buttons) => buttons.map((b) => b.title));
      assert.ok(!groups.includes('Nimbo HQ'), `the rail shows groups: ${JSON.stringify(groups)}`);
    });

    await t.check('a read moved to another path of the same server fails with the redirect text, and reaches nothing there', async () => {
      await server.replaceFaults({ method: 'GET', path: '/api/friends', location: '/api/users/search?q=bo' });
      await reopenFriends(page);
      assert.equal(await friendsFailure(page), REDIRECT_TEXT);
      assert.deepEqual(await logged('GET', '/api/users/search'), [], 'the redirect was followed');
    });

    await t.check('a read answered 302 with no address fails with "HTTP 302"', async () => {
      await server.replaceFaults({ method: 'GET', path: '/api/friends', status: 302 });
      await reopenFriends(page);
      assert.equal(await friendsFailure(page), 'HTTP 302');
      await app.screenshot(t.shotName('friends-302-no-address'));
      assert.deepEqual(await server.caught(), [], 'the other host was reached');
      await server.clearFaults();
    });

    await t.check('why: a fetch that this engine lets follow takes the token to the other host', async () => {
      await server.fault({ method: 'GET', path: '/api/feed', location: `${elsewhere}/api/feed`, times: 1 });
      const followed = await page.evaluate(async (url) => {
        const answer = await fetch(`${url}/api/feed`, { headers: { Authorization: 'Bearer followed' } });
        return { status: answer.status, redirected: answer.redirected };
      }, server.url);
      assert.deepEqual(followed, { status: 200, redirected: true });
      const there = (await server.caught()).filter((r) => r.method === 'GET' && r.path === '/api/feed');
      assert.deepEqual(there.map((r) => r.authorization), [true]);
    });
  }),

  group('server calls: an empty server address is the page\'s own origin', async (t) => {
    const app = await t.app({ home: t.home('api-own-origin'), env: { NIMBO_API_BASE_URL: '' }, label: 'api-own-origin' });
    const screen = new SignInScreen(app);

    await t.must('the page takes the empty address as it is', async () => {
      const base = await app.page.evaluate(() => window.__NIMBO_SHELL__?.apiBaseUrl ?? null);
      assert.equal(base, '');
    });
    await t.check('a sign-in reaches the own origin and shows that the API is not there', async () => {
      await screen.isShown();
      await screen.signIn('alice', 'alice-password');
      assert.equal(await screen.errorText(), HTML_TEXT);
      await app.screenshot(t.shotName('own-origin-sign-in'));
    });
    await t.check('registering does the same', async () => {
      await screen.register('e2e_own_origin', 'own-origin-password');
      assert.equal(await screen.errorText(), HTML_TEXT);
    });
  }),
];
