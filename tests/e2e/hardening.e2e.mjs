// What a page cannot do to the window and what a signal cannot take away:
// the top frame stays on the own origin with its bridge, every call settles,
// and SIGTERM, SIGINT and SIGHUP end the program as closing its window does.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { keysOfOneHash } from './lib/collide.mjs';
import { group, scaled } from './lib/runner.mjs';
import { ORIGIN } from './lib/nimbo.mjs';
import { sleep, until, within } from './lib/proc.mjs';
import { SignInScreen, shownName, signOut, storage, waitSignedIn } from './lib/signin.mjs';

// Ways a page may try to take its top frame elsewhere.
const AWAY = [
  ['location.href = about:blank', () => { location.href = 'about:blank'; }],
  ['a click on a link to another site', () => {
    const a = document.createElement('a');
    a.href = 'https://example.com/';
    a.textContent = 'away';
    document.body.append(a);
    a.click();
  }],
  ['a meta refresh to about:blank', () => {
    const m = document.createElement('meta');
    m.httpEquiv = 'refresh';
    m.content = '0;url=about:blank';
    document.head.append(m);
  }],
  ['an address too long to load', () => { location.href = `${location.origin}/?${'a'.repeat(3 * 1024 * 1024)}`; }],
  ['a data: page', () => { location.href = 'data:text/html,<p>elsewhere</p>'; }],
];

// The top frame's address and whether the bridge is there.
async function whereIs(app) {
  return app.page.evaluate(() => ({
    href: location.href.slice(0, 200),
    origin: location.origin,
    bridge: typeof window.__NIMBO_SHELL__?.invoke === 'function',
  })).catch((e) => ({ error: e.message }));
}

// Why its groups run while no other group does.
const ALONE = 'a call answered within a second; the one after a wide call within 2 s';

export default [
  group('hardening: the top frame stays home, every call settles', async (t) => {
    const app = await t.app({ home: t.home('hardening-nav') });

    for (const [name, go] of AWAY) {
      await t.check(`${name}: still on the own origin with the bridge`, async () => {
        await app.page.evaluate(go).catch(() => {});
        await sleep(1500);
        const seen = await until('the own page with its bridge', async () => {
          const w = await whereIs(app);
          return w.origin === ORIGIN && w.bridge ? w : null;
        }, { timeout: scaled(8000), every: 200 }).catch(async (e) => {
          throw new Error(`${e.message}; the top frame: ${JSON.stringify(await whereIs(app))}`);
        });
        assert.equal(seen.origin, ORIGIN);
        assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12');
      });
    }

    await t.check('a command name with a lone surrogate is refused within a second', async () => {
      const got = await within(1000, app.page.evaluate(async () => {
        try {
          return { ok: true, value: await window.__NIMBO_SHELL__.invoke(`plugin:app|version${String.fromCharCode(0xd800)}`, {}) };
        } catch (e) {
          return { ok: false, errorType: typeof e, error: String(e) };
        }
      }), 'the answer to a lone-surrogate name');
      assert.equal(got.ok, false, `resolved with ${JSON.stringify(got.value)}`);
      assert.equal(got.errorType, 'string');
      assert.match(got.error, /^malformed message: the text holds a lone surrogate \(\\ud800\)/);
    });

    const wideKeys = [
      ['80,000 keys', Array.from({ length: 80000 }, (_, i) => `key${i}`)],
      ['80,000 keys of one standard-library hash', await keysOfOneHash(80000)],
    ];
    for (const [name, keys] of wideKeys) {
      await t.check(`an argument of ${name} is answered, and a call made meanwhile answers at once`, async () => {
        const got = await within(scaled(20000), app.page.evaluate(async (names) => {
          const wide = {};
          names.forEach((key, i) => { wide[key] = i; });
          const began = performance.now();
          const big = window.__NIMBO_SHELL__.invoke('plugin:app|version', wide)
            .then((value) => ({ value, ms: performance.now() - began }));
          const small = await window.__NIMBO_SHELL__.invoke('plugin:app|version', {});
          const smallMs = performance.now() - began;
          return { big: await big, small, smallMs };
        }, keys), 'the answers to a wide argument and a call after it');
        t.log(`${name}: the wide call answered after ${Math.round(got.big.ms)} ms, the one after it after ${Math.round(got.smallMs)} ms`);
        assert.equal(got.big.value, '0.2.12');
        assert.equal(got.small, '0.2.12');
        assert.ok(got.smallMs < 2000, `the call after the wide one took ${Math.round(got.smallMs)} ms`);
        // The window answered the driver meanwhile, and still does.
        assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12');
      });
    }

    await t.check("Qt's deleteLater over the web channel leaves the bridge working", async () => {
      await app.page.evaluate(() => {
        window.qt.webChannelTransport.send(JSON.stringify({ type: 6, object: 'nimbo', method: 'deleteLater', args: [], id: 424242 }));
      });
      await sleep(500);
      assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12');
    });
  }, { alone: ALONE }),

  group('hardening: a signal keeps a remembered sign-in', async (t) => {
    const server = await t.community();
    const home = t.home('hardening-signals');
    const login = `e2e_${randomBytes(3).toString('hex')}`;
    const password = 'e2e-password-1';
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'signals-0' });
    let user;
    await t.must('a new account is registered', async () => {
      await new SignInScreen(app).register(login, password);
      await app.page.waitForFunction(() => localStorage.getItem('nimbo_token'), { timeout: scaled(15000) });
      user = JSON.parse((await storage(app.page)).local.nimbo_user);
      await waitSignedIn(app.page, shownName(user));
    });

    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      await t.check(`signed in with "Запомнить меня", ${signal} one second later: exit 0, still signed in after a restart`, async () => {
        // A fresh sign-in, so that what is kept was written just before the signal.
        const screen = await signOut(app, { fresh: true });
        await screen.signIn(login, password, { remember: true });
        await waitSignedIn(app.page, shownName(user));
        assert.equal((await storage(app.page)).local.nimbo_remember_me, 'true');
        await sleep(1000);
        process.kill(app.proc.pid, signal);
        const end = await within(scaled(20000), app.proc.exited, `the program to end after ${signal}`);
        await app.stop();
        assert.deepEqual(end, { code: 0, signal: null });
        app = await t.app({ home, apiBaseUrl: server.url, label: `signals-${signal}` });
        await waitSignedIn(app.page, shownName(user)).catch(async (e) => {
          throw new Error(`${e.message}; web storage after the restart: ${JSON.stringify(await storage(app.page))}`);
        });
      });
    }
    await t.check('screenshot: signed in after the last restart', async () => {
      await app.screenshot(t.shotName('after-signals'));
    });
  }, { timeout: 240000, alone: ALONE }),
];
