// The home hub's social pages in the real program against the local community
// server: friend requests sent, declined and accepted between two users, a
// direct-message round trip, also on a server whose reads are slower than the
// conversation's poll, the notification feed, the search fields' magnifier,
// the help page and a password change followed by signing in with the new
// password. The second user is driven through the server's HTTP interface
// from the test.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { SignInScreen, shownName, waitSignedIn } from './lib/signin.mjs';
import { call, client } from '../community-server/client.mjs';

async function register(url, login, password) {
  const res = await call(url, 'POST', '/api/auth/register', { body: { login, password } });
  assert.equal(res.status, 201, `registering ${login}: ${res.status} ${res.text}`);
  return { ...res.json, api: client(url, res.json.token) };
}

// Clicks the first element of `selector` inside `scope` whose text or
// accessible label is `name` (the text compared trimmed; when `prefix` is set
// it need only contain the name, as a button with a glyph or a badge does),
// once it exists and is enabled.
async function click(page, selector, name, { scope = 'body', prefix = false, timeout = scaled(10000) } = {}) {
  const handle = await page.waitForFunction(
    (sc, sel, n, pre) => {
      const root = document.querySelector(sc);
      if (!root) return null;
      return [...root.querySelectorAll(sel)].find((el) => {
        if (el.disabled) return false;
        const text = el.textContent.trim();
        const label = el.getAttribute('aria-label');
        return label === n || text === n || (pre && text.includes(n));
      }) ?? null;
    },
    { timeout, polling: 100 },
    scope, selector, name, prefix,
  );
  await handle.asElement().click();
}

async function typeInto(page, selector, text) {
  const field = await page.waitForSelector(selector, { timeout: scaled(10000) });
  await field.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await field.type(text);
  return field;
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent.trim()));

// The engine's protocol calls end after 20 s, so a longer wait is made of short ones.
async function waitText(page, selector, want, timeout = scaled(10000)) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const left = deadline - Date.now();
    try {
      await page.waitForFunction(
        (sel, w) => [...document.querySelectorAll(sel)].some((el) => el.textContent.trim() === w),
        { timeout: Math.max(100, Math.min(left, 10000)), polling: 100 },
        selector, want,
      );
      return;
    } catch (e) {
      if (Date.now() >= deadline) {
        const shown = await texts(page, selector).catch(() => []);
        throw new Error(`${JSON.stringify(want)} not shown in ${selector} within ${timeout} ms; shown: ${JSON.stringify(shown)}`);
      }
      if (!/timeout|exceeded|Waiting failed/i.test(String(e?.message))) throw e;
    }
  }
}

const nav = (page, name) => click(page, '.hub-sidebar button', name, { prefix: true });

// The magnifier of a search field: its box, its place in the field, and the
// extent of what it draws, found by painting the picture onto a canvas of its
// size and bounding the pixels that are not transparent.
function searchGlyph(page, label) {
  return page.evaluate(async (name) => {
    const field = document.querySelector(`input[aria-label="${name}"]`);
    const glyph = field?.parentElement?.querySelector('.hub-search-icon');
    if (!glyph) return null;
    const box = glyph.getBoundingClientRect();
    const fieldBox = field.getBoundingClientRect();
    const copy = glyph.cloneNode(true);
    copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
    copy.setAttribute('color', getComputedStyle(glyph).color);
    const picture = new Image();
    picture.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(copy.outerHTML)}`;
    await picture.decode();
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(box.width);
    canvas.height = Math.round(box.height);
    const g = canvas.getContext('2d');
    g.drawImage(picture, 0, 0, canvas.width, canvas.height);
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    let [left, top, right, bottom] = [Infinity, Infinity, -1, -1];
    for (let y = 0; y < canvas.height; y += 1) {
      for (let x = 0; x < canvas.width; x += 1) {
        if (data[(y * canvas.width + x) * 4 + 3] < 32) continue;
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    return {
      width: box.width,
      height: box.height,
      fromFieldLeft: box.left - fieldBox.left,
      centreOffset: box.top + box.height / 2 - (fieldBox.top + fieldBox.height / 2),
      color: getComputedStyle(glyph).color,
      inkWidth: right - left + 1,
      inkHeight: bottom - top + 1,
      shot: { x: fieldBox.left - 4, y: fieldBox.top - 4, width: Math.min(fieldBox.width, 120) + 8, height: fieldBox.height + 8 },
    };
  }, label);
}

async function checkSearchGlyph(t, app, label, shot) {
  const glyph = await searchGlyph(app.page, label);
  assert.ok(glyph, `the field "${label}" has its magnifier`);
  t.log(`"${label}": ${JSON.stringify(glyph)}`);
  assert.deepEqual([glyph.width, glyph.height], [16, 16], 'the magnifier is 16 × 16 px');
  assert.ok(glyph.inkWidth >= 14 && glyph.inkHeight >= 14, `it draws across its box: ${glyph.inkWidth} × ${glyph.inkHeight} px`);
  assert.ok(Math.abs(glyph.fromFieldLeft - 12) <= 0.5, `12 px from the field's left edge: ${glyph.fromFieldLeft}`);
  assert.ok(Math.abs(glyph.centreOffset) <= 0.5, `centred in the field's height: ${glyph.centreOffset}`);
  assert.equal(glyph.color, 'rgb(148, 163, 184)');
  await app.page.screenshot({ path: path.join(t.outDir, `${t.shotName(shot)}.png`), clip: glyph.shot });
}

export default [
  group('hub social: friends, direct messages, feed, help, settings', async (t) => {
    const server = await t.community();
    const tag = randomBytes(3).toString('hex');
    const password = 'first-password';
    const newPassword = 'second-password';
    const me = await register(server.url, `e2e_me_${tag}`, password);
    const other = await register(server.url, `e2e_pal_${tag}`, 'pal-password');
    await other.api.patch('/api/account/profile', { display_name: 'Pal Tester' });
    const palName = 'Pal Tester';

    const app = await t.app({ home: t.home('hub-social'), apiBaseUrl: server.url, label: 'hub-social' });
    const { page } = app;
    let screen = new SignInScreen(app);
    await t.must('the first user signs in and the hub is shown', async () => {
      await screen.isShown();
      await screen.signIn(me.user.login, password, { remember: true });
      await waitSignedIn(page, shownName(me.user));
      await page.waitForSelector('.hub-sidebar', { timeout: scaled(15000) });
    });

    await t.must('the other user\'s request shows under "Заявки" with its badge; "Отклонить" declines it', async () => {
      const sent = await other.api.post('/api/friends/request', { user_id: me.user.id });
      assert.equal(sent.status, 200, sent.text);
      await nav(page, 'Друзья');
      await page.waitForSelector('[role="tablist"][aria-label="Разделы друзей"]', { timeout: scaled(10000) });
      await waitText(page, '.hub-empty', 'У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».');
      await app.screenshot(t.shotName('friends-empty'));
      assert.deepEqual(await texts(page, '.hub-friends-tab-badge'), ['1']);
      await click(page, '[role="tab"]', 'Заявки', { prefix: true });
      await waitText(page, '.hub-friend-name', palName);
      await app.screenshot(t.shotName('friends-requests'));
      await click(page, '.hub-friend-btn', 'Отклонить');
      await waitText(page, '.hub-empty', 'Входящих заявок пока нет.');
      const theirs = await other.api.get('/api/friends');
      assert.deepEqual(theirs.json, []);
      const mine = await me.api.get('/api/friends/requests');
      assert.deepEqual(mine.json, []);
    });

    await t.must('searching finds the other user; "Добавить" sends the request and the row leaves the results', async () => {
      await click(page, '[role="tab"]', 'Поиск');
      await waitText(page, '.hub-empty', 'Введите минимум 2 символа для поиска.');
      await typeInto(page, 'input[aria-label="Поиск пользователей"]', `pal_${tag}`);
      await waitText(page, '.hub-friend-name', palName);
      await app.screenshot(t.shotName('friends-search'));
      await click(page, '.hub-friend-btn', 'Добавить');
      await waitText(page, '.hub-empty', 'Пользователи не найдены.');
      const incoming = await other.api.get('/api/friends/requests');
      assert.deepEqual(incoming.json.map((r) => r.from_user_id), [me.user.id]);
    });

    await t.must('a new request arrives with the 30 s poll while "Заявки" is open; "Принять" makes them friends', async () => {
      // The other user turns the request down and asks again, so that the
      // first user has one to accept.
      assert.equal((await other.api.post('/api/friends/reject', { user_id: me.user.id })).status, 204);
      assert.equal((await other.api.post('/api/account/ping')).status, 204);
      assert.equal((await other.api.post('/api/friends/request', { user_id: me.user.id })).status, 200);
      await click(page, '[role="tab"]', 'Заявки', { prefix: true });
      await waitText(page, '.hub-friend-name', palName, scaled(40000));
      await click(page, '.hub-friend-btn', 'Принять');
      await waitText(page, '.hub-empty', 'Входящих заявок пока нет.');
      await click(page, '[role="tab"]', 'Друзья');
      await waitText(page, '.hub-friend-name', palName);
      const presence = await texts(page, '.hub-friend-presence');
      assert.deepEqual(presence, ['В сети']);
      await app.screenshot(t.shotName('friends-list'));
      const theirs = await other.api.get('/api/friends');
      assert.deepEqual(theirs.json.map((f) => f.id), [me.user.id]);
    }, { timeout: 60000 });

    await t.check('the friends filter\'s magnifier is 16 × 16 px', async () => {
      await checkSearchGlyph(t, app, 'Фильтр списка друзей', 'search-glyph-friends');
    });

    await t.must('a direct-message round trip: sent from the program, answered through the server within the 8 s poll', async () => {
      await click(page, '.hub-friend-open', `Открыть переписку с ${palName}`);
      await waitText(page, '.hub-empty', 'Начните переписку');
      const field = await typeInto(page, 'input[aria-label="Текст сообщения"]', '  Привет из Nimbo  ');
      await field.press('Enter');
      await waitText(page, '.hub-dm-bubble--mine .hub-dm-bubble-text', 'Привет из Nimbo');
      assert.equal(await page.$eval('input[aria-label="Текст сообщения"]', (i) => i.value), '');
      const got = await other.api.get(`/api/dm/${me.user.id}/messages`);
      assert.deepEqual(got.json.map((m) => [m.from_user_id, m.body]), [[me.user.id, 'Привет из Nimbo']]);
      const began = Date.now();
      const answer = await other.api.post(`/api/dm/${me.user.id}/messages`, { body: 'И тебе привет\nвторая строка' });
      assert.equal(answer.status, 201, answer.text);
      await waitText(page, '.hub-dm-bubble--theirs .hub-dm-bubble-text', 'И тебе привет\nвторая строка', scaled(12000));
      t.log(`the answer showed after ${((Date.now() - began) / 1000).toFixed(1)} s`);
      assert.deepEqual(await texts(page, '.hub-dm-bubble-text'), ['Привет из Nimbo', 'И тебе привет\nвторая строка']);
      const toolbar = await page.$eval('.hub-toolbar', (el) => el.innerText);
      assert.ok(toolbar.includes(palName), `the toolbar names the partner: ${toolbar}`);
      await app.screenshot(t.shotName('dm'));
    }, { timeout: 40000 });

    await t.check('on a server whose reads take 10 s, longer than the 8 s poll, the conversation loads and new messages show', async () => {
      await click(page, '.hub-toolbar-back', 'Назад к списку друзей');
      await page.waitForSelector('.hub-friend-open', { timeout: scaled(10000) });
      await server.fault({ method: 'GET', path: `/api/dm/${other.user.id}/messages`, delayMs: 10000 });
      try {
        await click(page, '.hub-friend-open', `Открыть переписку с ${palName}`);
        await waitText(page, '.hub-empty', 'Загрузка переписки…');
        await waitText(page, '.hub-dm-bubble--mine .hub-dm-bubble-text', 'Привет из Nimbo', scaled(25000));
        const answer = await other.api.post(`/api/dm/${me.user.id}/messages`, { body: 'Медленный сервер' });
        assert.equal(answer.status, 201, answer.text);
        await waitText(page, '.hub-dm-bubble--theirs .hub-dm-bubble-text', 'Медленный сервер', scaled(30000));
        assert.deepEqual(await texts(page, '.hub-dm-bubble-text'), ['Привет из Nimbo', 'И тебе привет\nвторая строка', 'Медленный сервер']);
        await app.screenshot(t.shotName('dm-slow-server'));
      } finally {
        await server.clearFaults();
      }
    }, { timeout: 75000 });

    await t.check('the feed shows the server\'s notifications as sentences, newest first', async () => {
      await nav(page, 'Лента');
      await page.waitForSelector('.hub-feed-list .hub-feed-item', { timeout: scaled(10000) });
      const notes = (await me.api.get('/api/notifications')).json;
      const sentence = (n) => {
        const meta = n.metadata ?? {};
        const name = meta.actor_display_name || meta.actor_login || 'Пользователь';
        if (n.type === 'friend_request_accepted') return `Вы и ${name} теперь друзья`;
        if (n.type === 'friend_request_received') return `${name} отправил(а) заявку в друзья`;
        return n.title;
      };
      assert.ok(notes.length >= 2, `notifications: ${JSON.stringify(notes)}`);
      assert.deepEqual(await texts(page, '.hub-feed-text'), notes.map(sentence));
      assert.ok((await texts(page, '.hub-feed-text')).includes(`${palName} отправил(а) заявку в друзья`));
      assert.equal(await page.$$eval('.hub-feed-avatar-emoji', (els) => els.length), notes.filter((n) => !n.metadata?.actor_login).length);
      await app.screenshot(t.shotName('feed'));
    });

    await t.check('the feed toolbar\'s magnifier is 16 × 16 px, 12 px into its field', async () => {
      await checkSearchGlyph(t, app, 'Поиск в ленте', 'search-glyph-feed');
    });

    await t.check('the help page shows its three topics', async () => {
      await nav(page, 'Поддержка');
      await page.waitForSelector('#support-heading', { timeout: scaled(10000) });
      assert.deepEqual(await texts(page, '.hub-help-topic-title'), ['Главная и навигация', 'Серверы, чаты и голос', 'Аккаунт и настройки']);
      await app.screenshot(t.shotName('help'));
    });

    await t.must('the password change: a wrong current password shows the server\'s text, the right one succeeds', async () => {
      await nav(page, 'Настройки');
      await page.waitForSelector('#hub-settings-heading', { timeout: scaled(10000) });
      await app.screenshot(t.shotName('settings'));
      await click(page, '[role="switch"]', 'Шумоподавление');
      assert.equal(await page.$eval('[role="switch"][aria-label="Шумоподавление"]', (b) => b.getAttribute('aria-checked')), 'false');
      await page.$eval('.hub-scroll', (el) => { el.scrollTop = el.scrollHeight; });
      await app.screenshot(t.shotName('settings-bottom'));
      await page.$eval('.hub-scroll', (el) => { el.scrollTop = 0; });
      await typeInto(page, '#hub-settings-current-password', 'not-my-password');
      await typeInto(page, '#hub-settings-new-password', newPassword);
      await typeInto(page, '#hub-settings-confirm-password', newPassword);
      await click(page, 'button', 'Сменить пароль');
      await waitText(page, '.hub-settings-feedback--error', 'Current password is incorrect');
      await typeInto(page, '#hub-settings-current-password', password);
      await (await page.$('#hub-settings-current-password')).press('Enter');
      await waitText(page, '.hub-settings-feedback--success', 'Пароль успешно изменён');
      const values = await page.$$eval('.hub-settings-input', (els) => els.map((i) => i.value));
      assert.deepEqual(values, ['', '', '']);
      await app.screenshot(t.shotName('settings-changed'));
      assert.ok(!(await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }))).includes(newPassword));
    });

    await t.check('after signing out, the old password is refused and the new one signs in', async () => {
      await click(page, 'button', 'Аккаунт');
      await click(page, '[role="menuitem"]', 'Выйти');
      screen = new SignInScreen(app);
      await screen.isShown(scaled(15000));
      await screen.signIn(me.user.login, password);
      assert.equal(await screen.errorText(), 'Неверный логин или пароль');
      await screen.signIn(me.user.login, newPassword);
      await page.waitForSelector('.hub-sidebar', { timeout: scaled(15000) });
      await app.screenshot(t.shotName('signed-in-again'));
    }, { timeout: 45000 });
  }, { timeout: 300000 }),
];
