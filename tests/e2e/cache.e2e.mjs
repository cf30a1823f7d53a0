// The web engine keeps no answer of the server for later: a read that the
// server once answered with a permanent redirect (301, 308) or with a long
// max-age reaches the server again once it is fixed, in the same page, after
// a reload and after a restart, and the page shows what the server says now.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { IDENTIFIER } from './lib/nimbo.mjs';
import { sleep } from './lib/proc.mjs';
import { openHubPage } from './lib/hub.mjs';
import { SignInScreen, waitSignedIn } from './lib/signin.mjs';

const NAME = 'Алиса Морозова';
const REDIRECT_TEXT = 'Сервер перенаправил запрос на другой адрес — проверьте адрес сервера';
const STALE_FRIEND = {
  id: 77, login: 'stale', display_name: 'Старый список', avatar_url: null, status: 'offline', is_online: false, last_seen_at: null,
};

// Each view: the read it makes, how to make it read while a fault is set
// ("fail") and again once the server is fixed ("again"), and what it shows.
const VIEWS = {
  profile: {
    path: '/api/account/profile',
    // The start page: the profile is read when the page starts.
    async fail(app) {
      await app.page.reload({ waitUntil: 'load' });
      await waitSignedIn(app.page, NAME);
    },
    // The session's check asks for the profile again every 10 s while it fails.
    again: async () => undefined,
    state: (app) => app.page.evaluate(() => {
      const error = document.querySelector('.hub-panel-error')?.textContent ?? null;
      const figures = [...document.querySelectorAll('.hub-stat-tile-value')].map((e) => e.textContent);
      return figures.length === 3 ? { error, figures } : null;
    }),
    // The figures of the seeded profile, as shown at the sign-in.
    fresh: null,
  },
  friends: {
    path: '/api/friends',
    async fail(app) {
      await openHubPage(app.page, 'Лента');
      await app.page.waitForFunction(() => !document.querySelector('.hub-friend-row, .hub-panel-error'), { timeout: scaled(10000) });
      await openHubPage(app.page, 'Друзья');
    },
    again(app) { return this.fail(app); },
    state: (app) => app.page.evaluate(() => {
      const error = document.querySelector('.hub-panel-error')?.textContent ?? null;
      const rows = [...document.querySelectorAll('.hub-friend-row .hub-friend-name')].map((e) => e.textContent);
      return error || rows.length ? { error, rows } : null;
    }),
    fresh: { error: null, rows: ['Bob Carter', 'Carol'] },
  },
};

// What the view shows once it shows `expected`, or what it shows after `timeout`.
async function settle(app, view, expected, timeout = scaled(15000)) {
  const end = Date.now() + timeout;
  let shown = null;
  for (;;) {
    shown = await view.state(app);
    try {
      assert.deepEqual(shown, expected);
      return shown;
    } catch {
      if (Date.now() > end) return shown;
    }
    await sleep(200);
  }
}

export default [
  group('server calls: no answer comes from the web engine\'s cache', async (t) => {
    const server = await t.community();
    const elsewhere = await server.catcher();
    const home = t.home('cache');
    // What an earlier version left: the web view's HTTP cache with an answer in it.
    const leftCache = path.join(home.root, 'cache', IDENTIFIER, 'QtWebEngine', 'nimbo', 'Cache', 'Cache_Data');
    fs.mkdirSync(leftCache, { recursive: true });
    fs.writeFileSync(path.join(leftCache, 'index'), 'an answer of an earlier run');

    let app = await t.app({ home, apiBaseUrl: server.url, label: 'cache-1' });
    await t.must('signed in with "remember"', async () => {
      await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
      await waitSignedIn(app.page, NAME);
      await app.page.waitForFunction(() => document.querySelector('.hub-stat-tile-value')?.textContent !== '…', { timeout: scaled(15000) });
      VIEWS.profile.fresh = await VIEWS.profile.state(app);
      assert.equal(VIEWS.profile.fresh.error, null);
      assert.ok(VIEWS.profile.fresh.figures.every((f) => f !== '…'), JSON.stringify(VIEWS.profile.fresh));
    });

    await t.check('the web view\'s HTTP cache of an earlier run is gone, and none is made', async () => {
      assert.equal(fs.existsSync(path.join(home.root, 'cache', IDENTIFIER)), false, 'the old cache folder is still there');
    });

    const asked = async (view) => (await server.requests()).filter((r) => r.method === 'GET' && r.path === view.path);
    const steps = {
      'read again': async (view) => view.again(app),
      'after a reload': async (view) => {
        await app.page.reload({ waitUntil: 'load' });
        await waitSignedIn(app.page, NAME);
        await view.again(app);
      },
      'after a restart': async (view) => {
        assert.deepEqual(await app.close(), { code: 0, signal: null });
        app = await t.app({ home, apiBaseUrl: server.url, label: `cache-${view.path.split('/').at(-1)}-restart` });
        await waitSignedIn(app.page, NAME, scaled(20000));
        await view.again(app);
      },
    };

    const cases = [
      ['a 200 of the friends list with max-age=3600', 'friends',
        { status: 200, json: [STALE_FRIEND], cacheControl: 'max-age=3600', times: 1 }, { error: null, rows: ['Старый список'] }],
      ['a 301 of the profile', 'profile', { status: 301, location: `${elsewhere}${VIEWS.profile.path}` }, { error: REDIRECT_TEXT, figures: ['…', '…', '…'] }],
      ['a 308 of the friends list', 'friends', { status: 308, location: `${elsewhere}${VIEWS.friends.path}` }, { error: REDIRECT_TEXT, rows: [] }],
    ];
    for (const [name, viewName, fault, failed] of cases) {
      const view = VIEWS[viewName];
      await t.check(`${name}, then the server fixed: the page asks the server and shows its answer again and again`, async () => {
        await server.replaceFaults({ method: 'GET', pathRegex: `^${view.path}$`, ...fault });
        await view.fail(app);
        assert.deepEqual(await settle(app, view, failed), failed);
        await app.screenshot(t.shotName(`${viewName}-${fault.status}`));
        await server.clearFaults();

        for (const [step, run] of Object.entries(steps)) {
          const before = (await asked(view)).length;
          await run(view);
          assert.deepEqual(await settle(app, view, view.fresh, scaled(25000)), view.fresh, `${step}: the page shows`);
          const since = (await asked(view)).slice(before);
          assert.ok(since.some((r) => r.status === 200), `${step}: the server was asked ${JSON.stringify(since)}`);
        }
        await app.screenshot(t.shotName(`${viewName}-${fault.status}-fixed`));
      }, { timeout: 120000 });
    }

    // The engine keeps a cache in memory for the run: a read that asks it is
    // answered from it, a read that passes it by reaches the server.
    const whyCases = [
      ['a 200 with max-age=3600', { status: 200, json: ['kept'], cacheControl: 'max-age=3600' }, '["kept"]'],
      ['a 301', { status: 301, location: `${elsewhere}/api/groups` }, 'opaqueredirect'],
    ];
    for (const [name, fault, kept] of whyCases) {
      await t.check(`why: ${name} answers a read that asks the engine's cache, and not one with "no-store"`, async () => {
        const probe = `why=${fault.status}`;
        await server.replaceFaults({ method: 'GET', pathRegex: `^/api/groups\\?${probe}$`, ...fault, times: 1 });
        const read = (cache) => app.page.evaluate(async (url, init) => {
          const answer = await fetch(url, { redirect: 'manual', ...init });
          return answer.type === 'opaqueredirect' ? answer.type : JSON.stringify(await answer.json());
        }, `${server.url}/api/groups?${probe}`, cache ? { cache } : {});
        const reached = async () => (await server.requests()).filter((r) => r.path === '/api/groups' && `why=${r.query.why}` === probe).length;
        assert.deepEqual([await read(), await read()], [kept, kept]);
        assert.equal(await reached(), 1, 'the second read reached the server');
        assert.notEqual(await read('no-store'), kept);
        assert.equal(await reached(), 2, 'the read with "no-store" did not reach the server');
        await server.clearFaults();
      });
    }

    await t.check('why no preflight comes of it: a read without the cache is a simple request still', async () => {
      const status = await app.page.evaluate(async (url) => (await fetch(`${url}/api/groups?simple=1`, { cache: 'no-store' })).status, server.url);
      assert.equal(status, 401);
      const seen = (await server.requests()).filter((r) => r.path === '/api/groups' && r.query.simple === '1');
      assert.deepEqual(seen.map((r) => r.method), ['GET']);
    });

    await t.check('nothing reached the host the redirects named, and no HTTP cache was made', async () => {
      assert.deepEqual(await server.caught(), []);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.equal(fs.existsSync(path.join(home.root, 'cache', IDENTIFIER)), false, 'the web view made a cache folder');
    });
  }, { timeout: 600000 }),

  group('one folder for the cache and the data: the web view\'s profile outlives a restart', async (t) => {
    const home = t.home('one-folder');
    // $XDG_CACHE_HOME is $XDG_DATA_HOME: where an earlier version kept its
    // HTTP cache is where this one keeps the web view's profile.
    const env = { XDG_CACHE_HOME: home.xdgData };
    const profile = path.join(home.dataDir, 'QtWebEngine', 'nimbo');
    let app = await t.app({ home, env, label: 'one-folder-1' });
    await t.must('a key is written to the page\'s storage', async () => {
      await app.page.evaluate(() => localStorage.setItem('nimbo-e2e-kept', 'from the first run'));
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.ok(fs.existsSync(profile), 'no profile folder after the first run');
    });
    for (const run of [2, 3]) {
      await t.check(`start ${run}: the key and the profile are there`, async () => {
        app = await t.app({ home, env, label: `one-folder-${run}` });
        assert.equal(await app.page.evaluate(() => localStorage.getItem('nimbo-e2e-kept')), 'from the first run');
        assert.deepEqual(await app.close(), { code: 0, signal: null });
        assert.ok(fs.existsSync(profile), 'the profile folder was removed');
      });
    }
  }),
];
