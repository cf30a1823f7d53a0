// The application frame in the real program against the local community
// server: the title bar and the window it drives (through the page's buttons
// and through real mouse input from the X server), the servers rail, the
// title-bar menus with the server's data, and the status across a restart.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { sleep, until } from './lib/proc.mjs';
import { SCREEN } from './lib/display.mjs';
import { SignInScreen } from './lib/signin.mjs';
import { call, signIn } from '../community-server/client.mjs';

// The account trigger opens a menu: this engine gives it a pop-up role of its
// own, so it is found by its name alone.
const aria = (role, name) => (role === 'popup'
  ? `::-p-aria(${name})`
  : `::-p-aria([name="${name}"][role="${role}"])`);

async function find(app, role, name, timeout = scaled(10000)) {
  return app.page.waitForSelector(aria(role, name), { timeout });
}

async function click(app, role, name) {
  await (await find(app, role, name)).click();
}

const crumbs = (app) =>
  app.page.evaluate(() => document.querySelector('nav[aria-label="Путь"]')?.innerText.replace(/\s+/g, ' ').trim() ?? null);

async function waitCrumbs(app, text) {
  await app.page.waitForFunction((want) => {
    const nav = document.querySelector('nav[aria-label="Путь"]');
    return nav && nav.innerText.replace(/\s+/g, '') === want.replace(/\s+/g, '');
  }, { timeout: scaled(10000), polling: 100 }, text);
}

// The middle drawer button's label: "Развернуть" or "Восстановить".
const middleLabel = (app) =>
  app.page.evaluate(() => document.querySelectorAll('.titlebar-controls-drawer .titlebar-btn')[1]?.getAttribute('aria-label'));

async function waitMiddle(app, label) {
  await app.page.waitForFunction((want) =>
    document.querySelectorAll('.titlebar-controls-drawer .titlebar-btn')[1]?.getAttribute('aria-label') === want,
  { timeout: scaled(5000), polling: 50 }, label);
}

const drawerOpen = (app) =>
  app.page.evaluate(() => document.querySelector('.titlebar-controls-drawer')?.classList.contains('titlebar-controls-drawer--open'));

async function openDrawer(app) {
  if (!(await drawerOpen(app))) await click(app, 'button', 'Управление окном');
  await app.page.waitForFunction(() => {
    const d = document.querySelector('.titlebar-controls-drawer--open');
    return d && d.getBoundingClientRect().width >= 84;
  }, { timeout: scaled(3000) });
}

const maximised = (d) => /MAXIMIZED_VERT/.test(d.state) && /MAXIMIZED_HORZ/.test(d.state);

// The screen point of the middle of the title bar's free area.
async function spacerPoint(app, win) {
  const r = await app.page.evaluate(() => {
    const b = document.querySelector('.titlebar-drag').getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, width: b.width };
  });
  assert.ok(r.width > 100, `the free area of the title bar is ${r.width} px wide`);
  return { x: Math.round(win.x + r.x), y: Math.round(win.y + r.y) };
}

export default [
  group('frame: title bar, window, rail, menus, status', async (t) => {
    const server = await t.community();
    const home = t.home('frame');
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'frame-1' });
    let winId;
    const win = () => t.display.describe(winId);

    await t.must('signing in as alice shows the frame: path, rail, cluster', async () => {
      winId = await t.display.waitForWindow('Nimbo');
      const screen = new SignInScreen(app);
      await screen.isShown();
      assert.equal(await crumbs(app), 'Вход');
      await screen.signIn('alice', 'alice-password', { remember: true });
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await waitCrumbs(app, 'Главная › Профиль');
      await find(app, 'button', 'Nimbo HQ');
      await find(app, 'button', 'Дизайн-клуб');
      const add = await find(app, 'button', 'Добавить сервер');
      assert.equal(await add.evaluate((b) => b.disabled), true);
      const account = await find(app, 'popup', 'Аккаунт');
      assert.match(await account.evaluate((b) => b.textContent), /Алиса Морозова/);
    });

    await t.check('the badges show the server\'s unread counts', async () => {
      const badge = await find(app, 'button', 'Сообщения').then((b) =>
        b.waitForSelector('.titlebar-msg-badge', { timeout: scaled(5000) }));
      assert.equal(await badge.evaluate((b) => b.textContent), '2');
      assert.equal(await badge.evaluate((b) => b.getAttribute('aria-label')), 'Непрочитанных сообщений: 2');
      await app.page.waitForSelector('.titlebar-notify-dot', { timeout: scaled(5000) });
    });
    await t.check('screenshot of the frame', async () => {
      await app.page.waitForFunction(() => [...document.images].every((i) => i.complete), { timeout: scaled(5000) }).catch(() => {});
      await app.screenshot(t.shotName('frame'));
    });

    await t.check('the messages menu lists the conversations; both menus stay open together', async () => {
      await click(app, 'button', 'Сообщения');
      await app.page.waitForSelector('.dm-recent-item', { timeout: scaled(5000) });
      const rows = await app.page.$$eval('.dm-recent-item', (items) => items.map((i) => ({
        name: i.querySelector('.dm-recent-title').textContent,
        unread: i.classList.contains('dm-recent-item--unread'),
        count: i.querySelector('.dm-recent-unread')?.textContent ?? null,
        time: i.querySelector('.dm-recent-time')?.textContent ?? null,
      })));
      assert.deepEqual(rows.map((r) => [r.name, r.unread, r.count]), [['Bob Carter', true, '2'], ['Carol', false, null]]);
      assert.ok(rows.every((r) => r.time), 'every row shows a time');
      await app.screenshot(t.shotName('messages-menu'));
      await click(app, 'button', 'Уведомления');
      await app.page.waitForSelector('.notify-item', { timeout: scaled(5000) });
      assert.equal((await app.page.$$('[role="menu"]')).length, 2);
      await app.screenshot(t.shotName('menus'));
    });

    await t.check('the notifications menu shows the server\'s entries; "Прочитать все" clears them', async () => {
      const items = await app.page.$$eval('.notify-item', (list) => list.map((i) => ({
        title: i.querySelector('.notify-item-title').textContent,
        unread: i.classList.contains('notify-item--unread'),
      })));
      const own = (await call(server.url, 'GET', '/api/notifications', { token: await aliceToken() })).json;
      assert.deepEqual(items.map((i) => i.title), own.map((n) => n.title));
      assert.equal(items.filter((i) => i.unread).length, 2);
      await click(app, 'button', 'Прочитать все');
      await app.page.waitForFunction(() => !document.querySelector('.notify-item--unread') && !document.querySelector('.titlebar-notify-dot'), { timeout: scaled(5000) });
      const count = (await call(server.url, 'GET', '/api/notifications/unread-count', { token: await aliceToken() })).json;
      assert.deepEqual(count, { count: 0 });
      assert.equal(await app.page.$(aria('button', 'Прочитать все')), null);
    });

    await t.check('a press in the content panel closes every open menu', async () => {
      const box = await app.page.evaluate(() => {
        const b = document.querySelector('.app-body-content').getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
      });
      await app.page.mouse.click(box.x, box.y);
      await app.page.waitForFunction(() => !document.querySelector('[role="menu"]'), { timeout: scaled(3000) });
    });

    await t.check('the rail opens a group; "Главная" goes back', async () => {
      await click(app, 'button', 'Nimbo HQ');
      await waitCrumbs(app, 'Главная › Nimbo HQ');
      const current = await app.page.$eval('.side-server-btn--active', (b) => b.getAttribute('aria-label'));
      assert.equal(current, 'Nimbo HQ');
      await find(app, 'region', 'Nimbo HQ').catch(async () => {
        assert.ok(await app.page.$('main.app-main.p-3'), 'the messenger panel is not shown');
      });
      await click(app, 'button', 'Главная');
      await waitCrumbs(app, 'Главная › Профиль');
      assert.equal(await app.page.$('.side-server-btn--active'), null);
    });

    let start;
    await t.must('the window is shown at 1280 × 800, not maximised', async () => {
      start = await until('the window mapped', async () => {
        const d = await win();
        return d.mapState === 'IsViewable' && d.width ? d : null;
      });
      assert.equal(maximised(start), false, start.state);
    });

    await t.check('"Развернуть" maximises; the button turns into "Восстановить"; back again', async () => {
      await openDrawer(app);
      assert.equal(await middleLabel(app), 'Развернуть');
      await click(app, 'button', 'Развернуть');
      const big = await until('the window maximised', async () => { const d = await win(); return maximised(d) ? d : null; }, { timeout: scaled(5000) });
      assert.deepEqual([big.width, big.height], [SCREEN.width, SCREEN.height]);
      await waitMiddle(app, 'Восстановить');
      assert.ok(await app.page.$('.titlebar-icon--restore'), 'the two-squares icon');
      assert.equal(await drawerOpen(app), true, 'the drawer stays open');
      await app.screenshot(t.shotName('maximised'));
      await app.captureScreen(t.shotName('maximised'));
      await click(app, 'button', 'Восстановить');
      await until('the window restored', async () => { const d = await win(); return !maximised(d) && d.width === 1280 ? d : null; }, { timeout: scaled(5000) });
      await waitMiddle(app, 'Развернуть');
    });

    await t.check('the button follows a maximise from outside the page', async () => {
      // The shell's own command, called from outside the page's buttons.
      await app.invoke('plugin:window|toggle_maximize', { label: 'main' });
      await until('the window maximised', async () => maximised(await win()), { timeout: scaled(5000) });
      await waitMiddle(app, 'Восстановить');
      await app.invoke('plugin:window|toggle_maximize', { label: 'main' });
      await until('the window restored', async () => !maximised(await win()), { timeout: scaled(5000) });
      await waitMiddle(app, 'Развернуть');
    });

    await t.check('a double-click on the free area toggles once, each time', async () => {
      // Close the drawer first so no press lands on it.
      await app.page.keyboard.press('Escape');
      const d0 = await win();
      const p = await spacerPoint(app, d0);
      await t.display.x('xdotool', ['mousemove', String(p.x), String(p.y)]);
      await sleep(150);
      await t.display.x('xdotool', ['click', '--repeat', '2', '--delay', '90', '1']);
      await until('the window maximised', async () => maximised(await win()), { timeout: scaled(5000) });
      await sleep(800);
      assert.equal(maximised(await win()), true, 'a second toggle followed the first');
      await waitMiddle(app, 'Восстановить');
      const d1 = await win();
      const q = await spacerPoint(app, d1);
      await t.display.x('xdotool', ['mousemove', String(q.x), String(q.y)]);
      await sleep(150);
      await t.display.x('xdotool', ['click', '--repeat', '2', '--delay', '90', '1']);
      await until('the window restored', async () => !maximised(await win()), { timeout: scaled(5000) });
      await sleep(800);
      assert.equal(maximised(await win()), false, 'a second toggle followed the first');
      await waitMiddle(app, 'Развернуть');
    });

    await t.check('a drag on the free area moves the window, and is no click', async () => {
      await until('the window at rest', async () => (await win()).width === 1280, { timeout: scaled(5000) });
      const before = await win();
      const p = await spacerPoint(app, before);
      const x = (command, ...args) => t.display.x('xdotool', [command, ...args.map(String)]);
      await x('mousemove', p.x, p.y);
      await sleep(100);
      await x('mousedown', 1);
      for (let i = 1; i <= 10; i += 1) {
        await x('mousemove', p.x + i * 12, p.y + i * 6);
        await sleep(30);
      }
      await x('mouseup', 1);
      const moved = await until('the window moved', async () => {
        const d = await win();
        return d.x !== before.x || d.y !== before.y ? d : null;
      }, { timeout: scaled(5000) });
      await sleep(300);
      const after = await win();
      // The move begins at the first motion, so the window follows the rest of the way.
      const dx = after.x - before.x;
      const dy = after.y - before.y;
      assert.ok(dx >= 100 && dx <= 124 && dy >= 50 && dy <= 64,
        `moved from ${before.x},${before.y} to ${moved.x},${moved.y} (then ${after.x},${after.y})`);
      // A second press right after the drag: together with it no double-click toggle.
      const q = await spacerPoint(app, after);
      await x('mousemove', q.x, q.y);
      await x('click', 1);
      await sleep(800);
      assert.equal(maximised(await win()), false, after.state);
      assert.deepEqual([after.width, after.height], [1280, 800]);
    });

    await t.check('"Свернуть" minimises the window', async () => {
      await openDrawer(app);
      await click(app, 'button', 'Свернуть');
      await until('the window minimised', async () => /HIDDEN/.test((await win()).state), { timeout: scaled(5000) });
      await t.display.x('xdotool', ['windowactivate', winId]);
      await until('the window shown again', async () => {
        const d = await win();
        return d.mapState === 'IsViewable' && !/HIDDEN/.test(d.state);
      }, { timeout: scaled(5000) });
    });

    await t.check('the account menu shows the version; a status change shows at once and reaches the server', async () => {
      await click(app, 'popup', 'Аккаунт');
      await app.page.waitForFunction(() => document.querySelector('.account-about-version')?.textContent === 'Версия 0.2.12', { timeout: scaled(5000) });
      await app.screenshot(t.shotName('account-menu'));
      // The version came through the small second script, a file of its own under /assets/ that the page document does not name.
      const cdp = await app.page.createCDPSession();
      const parsed = [];
      cdp.on('Debugger.scriptParsed', (e) => parsed.push(e.url));
      await cdp.send('Debugger.enable');
      await sleep(300);
      await cdp.detach();
      const named = await app.page.evaluate(() => [...document.querySelectorAll('script[src]')].map((s) => s.src));
      const second = [...new Set(parsed)].filter((u) => /^nimbo:\/\/localhost\/assets\/[^/]+\.js$/.test(u) && !named.includes(u));
      assert.equal(second.length, 1, JSON.stringify({ parsed, named }));
      await click(app, 'menuitemradio', 'Не беспокоить');
      await app.page.waitForSelector('.account-trigger .user-status-dot--dnd', { timeout: scaled(2000) });
      const profile = await until('the server has the status', async () => {
        const p = (await call(server.url, 'GET', '/api/account/profile', { token: await aliceToken() })).json;
        return p.status === 'dnd' ? p : null;
      }, { timeout: scaled(5000) });
      assert.equal(profile.status, 'dnd');
      await app.page.keyboard.press('Escape');
    });

    await t.check('"Закрыть" ends the program with exit code 0', async () => {
      await openDrawer(app);
      const ended = app.proc.exited;
      await app.clickToEnd(await find(app, 'button', 'Закрыть'));
      const result = await Promise.race([ended, sleep(scaled(15000)).then(() => 'timeout')]);
      assert.deepEqual(result === 'timeout' ? result : { code: result.code, signal: result.signal }, { code: 0, signal: null });
      await app.stop();
    });

    await t.check('after a restart the remembered session shows the frame with the new status', async () => {
      app = await t.app({ home, apiBaseUrl: server.url, label: 'frame-2' });
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await app.page.waitForSelector('.account-trigger .user-status-dot--dnd', { timeout: scaled(5000) });
      await click(app, 'popup', 'Аккаунт');
      const checked = await app.page.$eval('[role="menuitemradio"][aria-checked="true"]', (b) => b.textContent);
      assert.equal(checked, 'Не беспокоить');
      await app.page.keyboard.press('Escape');
    });

    await t.check('a start with the server down keeps the session and shows the frame', async () => {
      await app.close();
      app = await t.app({ home, apiBaseUrl: t.deadUrl, label: 'frame-3' });
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await waitCrumbs(app, 'Главная › Профиль');
      const token = await app.page.evaluate(() => localStorage.getItem('nimbo_token'));
      assert.ok(token, 'the remembered token was cleared');
      await app.screenshot(t.shotName('offline-start'));
    });

    async function aliceToken() {
      if (!aliceToken.value) aliceToken.value = (await signIn(server.url, 'alice', 'alice-password')).token;
      return aliceToken.value;
    }
  }, { timeout: 240000 }),

  group('frame: the session after a start with the server out of reach', async (t) => {
    const server = await t.community();
    const home = t.home('frame-offline');
    // The rail's buttons, by their accessible names.
    const railNames = (app) =>
      app.page.$$eval('nav[aria-label="Серверы"] button', (list) => list.map((b) => b.getAttribute('aria-label')));
    // Every call of the interface ends in a dropped connection, as with a server that went away.
    const serverDown = () => server.fault({ path: '/api/', drop: true });
    // Waits until the server has dropped the rail's request for its groups.
    const groupsDropped = () => until('the groups request dropped', async () =>
      (await server.requests()).some((e) => e.path === '/api/groups' && e.fault !== null), { timeout: scaled(15000) });
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'frame-offline-1' });

    await t.must('alice signs in and is remembered', async () => {
      const screen = new SignInScreen(app);
      await screen.isShown();
      await screen.signIn('alice', 'alice-password', { remember: true });
      await find(app, 'button', 'Nimbo HQ', scaled(15000));
      await app.close();
    });

    await t.must('a start with the server out of reach keeps the session; the rail has no groups', async () => {
      await serverDown();
      app = await t.app({ home, apiBaseUrl: server.url, label: 'frame-offline-2' });
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await waitCrumbs(app, 'Главная › Профиль');
      await groupsDropped();
      await sleep(300);
      assert.deepEqual(await railNames(app), ['Добавить сервер']);
    });

    await t.check('once the server answers again, the rail shows its groups', async () => {
      await server.clearFaults();
      // The session is checked again every 10 s while the server is out of reach.
      await find(app, 'button', 'Nimbo HQ', scaled(25000));
      assert.deepEqual(await railNames(app), ['Nimbo HQ', 'Дизайн-клуб', 'Добавить сервер']);
      assert.ok(await app.page.evaluate(() => localStorage.getItem('nimbo_token')), 'the session is kept');
      await app.screenshot(t.shotName('rail-recovered'));
    }, { timeout: 40000 });

    await t.check('a fault while drawing leaves a message whose "Перезагрузить" brings the page back', async () => {
      // The page is made to fail while drawing: the account menu's dropdown
      // is taken out of the document behind React's back, so closing it fails.
      await click(app, 'popup', 'Аккаунт');
      await app.page.waitForSelector('.titlebar-dropdown--account', { timeout: scaled(5000) });
      await app.page.evaluate(() => document.querySelector('.titlebar-dropdown--account').remove());
      await app.page.keyboard.press('Escape');
      const alert = await app.page.waitForSelector('[role="alert"]', { timeout: scaled(5000) });
      assert.equal(await alert.evaluate((a) => a.innerText.replace(/\s+/g, ' ').trim()), 'Что-то пошло не так Перезагрузить');
      await app.screenshot(t.shotName('error-message'));
      await click(app, 'button', 'Перезагрузить');
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await find(app, 'button', 'Nimbo HQ', scaled(15000));
      assert.equal(await app.page.$('[role="alert"]'), null);
    });

    await t.check('a token refused once the server is back ends the session to the sign-in screen', async () => {
      await app.close();
      await serverDown();
      app = await t.app({ home, apiBaseUrl: server.url, label: 'frame-offline-3' });
      await find(app, 'popup', 'Аккаунт', scaled(15000));
      await server.replaceFaults({ path: '/api/', status: 401, json: { error: 'Unauthorized' } });
      await new SignInScreen(app).isShown(scaled(25000));
      assert.equal(await crumbs(app), 'Вход');
      const stored = await app.page.evaluate(() => [localStorage.getItem('nimbo_token'), localStorage.getItem('nimbo_user')]);
      assert.deepEqual(stored, [null, null]);
      await app.screenshot(t.shotName('refused-after-offline'));
      await server.clearFaults();
    }, { timeout: 60000 });
  }, { timeout: 180000 }),
];
