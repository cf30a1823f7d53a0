// The server client in the real program: a call that the server answers with
// a redirect to another host is not followed, so neither the bearer token nor
// a password reaches that host, and the page shows why the call failed; an
// empty server address means the page's own origin, whose file server answers
// with the page document.
import assert from 'node:assert/strict';
import { group } from './lib/runner.mjs';
import { SignInScreen, shownName, waitSignedIn } from './lib/signin.mjs';

const REDIRECT_TEXT = 'Сервер перенаправил запрос на другой адрес — проверьте адрес сервера';
const HTML_TEXT = 'API недоступен — проверьте, что backend запущен';

const alice = { login: 'alice', display_name: 'Алиса Морозова' };

export default [
  group('server calls: a redirect to another host is not followed', async (t) => {
    const server = await t.community();
    const elsewhere = await server.catcher();
    const app = await t.app({ home: t.home('api-redirect'), apiBaseUrl: server.url, label: 'api-redirect' });
    const { page } = app;
    const screen = new SignInScreen(app);

    await t.must('a sign-in moved to another host with its body fails with the redirect text; the password stays', async () => {
      await server.fault({ method: 'POST', path: '/api/auth/login', status: 307, location: `${elsewhere}/api/auth/login`, times: 1 });
      await screen.isShown();
      await screen.signIn(alice.login, 'alice-password');
      assert.equal(await screen.errorText(), REDIRECT_TEXT);
      assert.deepEqual(await server.caught(), [], 'the other host was reached');
      const logins = (await server.requests()).filter((r) => r.path === '/api/auth/login' && r.method === 'POST');
      assert.equal(logins.length, 1);
      assert.equal(logins[0].status, 307);
    });

    await t.must('signed in, calls with the token that are moved to another host fail there, and the token stays', async () => {
      await server.fault([
        { method: 'GET', path: '/api/groups', location: `${elsewhere}/api/groups` },
        { method: 'GET', path: '/api/friends', location: `${elsewhere}/api/friends` },
      ]);
      await screen.signIn(alice.login, 'alice-password');
      await waitSignedIn(page, shownName(alice));
      await page.waitForSelector('.hub-sidebar', { timeout: 15000 });
      const friends = await page.waitForFunction(
        () => [...document.querySelectorAll('.hub-sidebar button')].find((b) => b.textContent.includes('Друзья')) ?? null,
        { timeout: 10000, polling: 100 },
      );
      await friends.asElement().click();
      const shown = await page.waitForFunction(
        () => document.querySelector('.hub-panel-error')?.textContent.trim() ?? null,
        { timeout: 15000, polling: 100 },
      );
      assert.equal(await shown.jsonValue(), REDIRECT_TEXT);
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
