// Signing in and registering in the real program against the local community
// server: the screen, the session in web storage across reloads and restarts,
// the local database, and what the screen shows when the server fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { group, scaled } from './lib/runner.mjs';
import { until } from './lib/proc.mjs';
import { SignInScreen, TEXTS, shownName, signOut, storage, waitSignedIn } from './lib/signin.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));

// The local database's tables with their columns in order, and the primary key.
const LOCAL_TABLES = {
  user_settings: { columns: ['key', 'value', 'updated_at'], key: ['key'] },
  message_cache: { columns: ['id', 'channel_id', 'user_id', 'user_login', 'body', 'created_at', 'cached_at'], key: ['channel_id', 'id'] },
  drafts: { columns: ['channel_id', 'body', 'updated_at'], key: ['channel_id'] },
  read_state: { columns: ['channel_id', 'last_read_message_id', 'updated_at'], key: ['channel_id'] },
};

function readTables(file) {
  const Database = require('better-sqlite3');
  const db = new Database(file, { readonly: true, fileMustExist: true });
  try {
    const names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid").all().map((r) => r.name);
    const tables = {};
    for (const name of names) {
      const info = db.prepare(`PRAGMA table_info(${JSON.stringify(name)})`).all();
      tables[name] = {
        columns: info.map((c) => c.name),
        key: info.filter((c) => c.pk > 0).sort((a, b) => a.pk - b.pk).map((c) => c.name),
      };
    }
    return { names, tables };
  } finally {
    db.close();
  }
}

const SERVER_MESSAGES = {
  html: 'API недоступен — проверьте, что backend запущен',
  invalid: 'Неверный логин или пароль',
  internal: 'Внутренняя ошибка сервера',
  // The web view's own text for a request that never reached a server.
  network: 'Failed to fetch',
};

export default [
  group('sign-in: register, sign out, sign in, restarts', async (t) => {
    const server = await t.community();
    const home = t.home('signin');
    const login = `e2e_${randomBytes(3).toString('hex')}`;
    const password = 'e2e-password-1';
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'signin-1' });
    let screen = new SignInScreen(app);

    await t.must('the sign-in screen is shown first, on the sign-in tab', async () => {
      await screen.isShown();
      const s = await screen.state();
      assert.deepEqual(s.tabs, [{ name: TEXTS.signInTab, selected: true }, { name: TEXTS.registerTab, selected: false }]);
      assert.ok(s.signInLine, `"${TEXTS.signInLine}" is not shown`);
      assert.deepEqual(s.labels, [TEXTS.login, TEXTS.password, TEXTS.remember]);
      assert.deepEqual(s.button, { text: TEXTS.signIn, disabled: false });
      assert.equal(s.remember, false, 'remember-me starts unticked on a fresh profile');
      assert.equal(s.error, null);
    });
    await t.check('screenshot of the sign-in screen', async () => {
      await app.page.waitForFunction(() => [...document.images].every((i) => i.complete), { timeout: scaled(5000) }).catch(() => {});
      await app.screenshot(t.shotName('sign-in'));
      await app.captureScreen(t.shotName('sign-in'));
    });
    await t.check('the registration tab asks for a confirmation; a mismatch is refused without a request', async () => {
      await screen.tab(TEXTS.registerTab);
      const s = await screen.state();
      assert.deepEqual(s.tabs.map((x) => x.selected), [false, true]);
      assert.ok(s.registerLine, `"${TEXTS.registerLine}" is not shown`);
      assert.deepEqual(s.labels, [TEXTS.login, TEXTS.password, TEXTS.confirm]);
      assert.deepEqual(s.button, { text: TEXTS.register, disabled: false });
      await screen.register(login, password, `${password}-other`);
      assert.equal(await screen.errorText(), 'Пароли не совпадают');
      const sent = (await server.requests()).filter((r) => r.path === '/api/auth/register');
      assert.deepEqual(sent, []);
      await app.screenshot(t.shotName('register-mismatch'));
    });

    let user;
    await t.must('registering a new user signs in and shows the user\'s name', async () => {
      await screen.register(`  ${login} `, password);
      await app.page.waitForFunction(() => localStorage.getItem('nimbo_token'), { timeout: scaled(15000) });
      user = JSON.parse((await storage(app.page)).local.nimbo_user);
      assert.equal(user.login, login, 'the login is sent trimmed');
      await waitSignedIn(app.page, shownName(user));
      await app.screenshot(t.shotName('registered'));
    });
    await t.check('a new account is remembered: token and user in localStorage, flag "true"', async () => {
      const s = await storage(app.page);
      assert.equal(s.local.nimbo_remember_me, 'true');
      assert.ok(s.local.nimbo_token);
      assert.equal(s.session.nimbo_token, undefined);
      assert.ok(!JSON.stringify(s).includes(password), 'the password is kept in web storage');
    });
    await t.check('the session on disk is private: the data folder and the web storage are mode 0700', async () => {
      const found = [];
      const walk = (dir, depth) => {
        for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
          if (!e.isDirectory()) continue;
          const p = path.join(dir, e.name);
          if (e.name === 'Local Storage') found.push(p);
          else if (depth < 4) walk(p, depth + 1);
        }
      };
      walk(home.dataDir, 0);
      assert.equal(found.length, 1, `web storage folders under the data folder: ${JSON.stringify(found)}`);
      const open = [];
      for (let dir = found[0]; dir.startsWith(home.dataDir); dir = path.dirname(dir)) {
        const mode = fs.statSync(dir).mode & 0o777;
        if (mode & 0o077) open.push(`${path.relative(home.xdgData, dir)} ${mode.toString(8)}`);
      }
      assert.deepEqual(open, []);
    });
    await t.check('nimbo-local.db holds the four tables', async () => {
      const file = home.file('nimbo-local.db');
      const got = await until('the local database with its tables', () => {
        if (!fs.existsSync(file)) return null;
        const r = readTables(file);
        return Object.keys(LOCAL_TABLES).every((n) => r.names.includes(n)) ? r : null;
      }, { timeout: scaled(10000), every: 200 });
      assert.deepEqual(got.names, Object.keys(LOCAL_TABLES));
      for (const [name, want] of Object.entries(LOCAL_TABLES)) assert.deepEqual(got.tables[name], want, name);
    });
    await t.check('a reload keeps the user signed in', async () => {
      await app.page.reload({ waitUntil: 'load' });
      await waitSignedIn(app.page, shownName(user));
    });

    const signOutFresh = async () => {
      screen = await signOut(app, { fresh: true });
    };
    await t.must('signing out shows the sign-in screen, and a fresh page stays signed out', signOutFresh);
    await t.check('a wrong password shows "Неверный логин или пароль"', async () => {
      await screen.signIn(login, 'not-the-password');
      assert.equal(await screen.errorText(), SERVER_MESSAGES.invalid);
      const s = await storage(app.page);
      assert.equal(s.local.nimbo_token ?? s.session.nimbo_token, undefined);
    });
    await t.must('signing in with remember-me ticked keeps the session in localStorage', async () => {
      await screen.signIn(login, password, { remember: true });
      await waitSignedIn(app.page, shownName(user));
      const s = await storage(app.page);
      assert.equal(s.local.nimbo_remember_me, 'true');
      assert.ok(s.local.nimbo_token);
      assert.equal(s.session.nimbo_token, undefined);
    });
    await t.check('remembered: after closing and starting again the user is still signed in', async () => {
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      app = await t.app({ home, apiBaseUrl: server.url, label: 'signin-2' });
      await waitSignedIn(app.page, shownName(user)).catch(async (e) => {
        throw new Error(`${e.message}; web storage after the restart: ${JSON.stringify(await storage(app.page))}`);
      });
      await app.screenshot(t.shotName('restart-remembered'));
    });

    await t.must('signing in without remember-me keeps the session in sessionStorage only', async () => {
      await signOutFresh();
      assert.equal((await screen.state()).remember, false);
      await screen.signIn(login, password, { remember: false });
      await waitSignedIn(app.page, shownName(user));
      const s = await storage(app.page);
      assert.deepEqual(s.local, { nimbo_remember_me: 'false' });
      assert.ok(s.session.nimbo_token);
      assert.ok(s.session.nimbo_user);
    });
    await t.check('not remembered: after closing and starting again the sign-in screen is shown', async () => {
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      app = await t.app({ home, apiBaseUrl: server.url, label: 'signin-3' });
      screen = new SignInScreen(app);
      await screen.isShown().catch(async (e) => {
        throw new Error(`${e.message}; web storage after the restart: ${JSON.stringify(await storage(app.page))}`);
      });
      assert.equal((await screen.state()).remember, false, 'the stored flag "false" leaves remember-me unticked');
      assert.deepEqual((await storage(app.page)).session, {});
    });
  }, { timeout: 240000 }),

  group('sign-in: what the screen shows when the server fails', async (t) => {
    const server = await t.community();
    const app = await t.app({ apiBaseUrl: server.url, label: 'server-faults' });
    const screen = new SignInScreen(app);
    await t.must('the sign-in screen is shown', () => screen.isShown());

    // A scripted answer to the next sign-in, and the text the screen shows.
    const cases = [
      ['an HTML page (status 200)', { status: 200, body: '<!doctype html><html><body>proxy</body></html>', contentType: 'text/html' }, SERVER_MESSAGES.html],
      ['an HTML page without its content type (status 404)', { status: 404, body: '  <!DOCTYPE html><p>not here</p>', contentType: 'text/plain' }, SERVER_MESSAGES.html],
      ['500 with an empty body', { status: 500, body: '' }, 'HTTP 500'],
      ['500 {"error": "Internal server error"}', { status: 500, json: { error: 'Internal server error' } }, SERVER_MESSAGES.internal],
      // The engine may send a request again on a fresh connection when a
      // reused one drops; every try is dropped.
      ['a dropped connection', { drop: true, times: 3 }, SERVER_MESSAGES.network],
    ];
    for (const [what, answer, shown] of cases) {
      await t.check(`${what} shows "${shown}"`, async () => {
        await server.fault({ method: 'POST', path: '/api/auth/login', times: 1, ...answer });
        await screen.signIn('alice', 'alice-password');
        try {
          assert.equal(await screen.errorText(), shown);
        } finally {
          await server.clearFaults();
        }
        const s = await storage(app.page);
        assert.equal(s.local.nimbo_token ?? s.session.nimbo_token, undefined, 'signed in after a failure');
      });
    }
    await t.check('a server that is down shows the web view\'s network error', async () => {
      await server.close();
      await screen.signIn('alice', 'alice-password');
      assert.equal(await screen.errorText(), SERVER_MESSAGES.network);
      await app.screenshot(t.shotName('server-down'));
    });
  }),
];
