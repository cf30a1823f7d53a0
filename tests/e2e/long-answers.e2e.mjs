// Answers far longer than the server ever sends, in the real program: a
// profile, a list of conversations, a channel's history and a socket frame
// whose texts run to millions of characters lose the records past their
// bounds, an answer past the size bound fails with its text, histories inside
// both bounds, in any script, show their newest messages with the end in view
// and read up to their oldest, drawn without overlap or gap, and the page
// keeps drawing frames and answering typing throughout, no task holding it
// long.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { sleep, until } from './lib/proc.mjs';
import { openChannel, openGroup, paneUntil, scrollRowInView, signInAs, typeMessage } from './lib/messenger.mjs';

const UNEXPECTED_TEXT = 'Сервер вернул неожиданный ответ';
const TOO_LARGE_TEXT = 'Ответ сервера слишком большой (макс. 16 МБ)';
// The texts a scripted answer widens, and to what length.
const LONG = '2M';
const TEXTS = { [LONG]: 2_000_000 };
// Longer than this between two frames, and the page did not answer: drawn
// whole, these answers stopped it for 4.5 to 20 s. (A busy machine stretches
// every gap; the figures are in the log.)
const MAX_FRAME_GAP_MS = 3000;
// The longest task of the page's own thread while a history inside both
// bounds opens, and while its list is read up to its oldest message; the
// goal on a quiet machine is 500 ms. Laid out whole, such a history's rows
// held it for 4.5 to 7.5 s; with the rows far from view skipped by the
// engine (but every row in the page), a history of Japanese text held it
// for 1.3 s while it opened and 2.6 s while it was read (load 3 on 8
// cores), the other scripts for 0.1 to 0.2 s. Drawn by the parts in view,
// each of these takes 0.1 to 0.4 s on a loaded machine (load 5 to 10),
// reading the answer included; the bound leaves room for a loaded machine
// of two cores. The frames are logged, not bounded: they also wait for the
// engine's compositor, which a loaded machine stalls for a second or two
// even for a short history.
const MAX_PAGE_TASK_MS = 1200;

const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;
const now = () => new Date().toISOString();

// Watches the page's frames from now on: the longest gap between two of them,
// and the longest task of the page's thread.
async function watchFrames(page) {
  await page.evaluate(() => {
    const w = (window.__e2eFrames ??= { longest: 0, last: performance.now(), longestTask: 0, running: false });
    w.longest = 0;
    w.last = performance.now();
    w.longestTask = 0;
    if (w.running) return;
    w.running = true;
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) w.longestTask = Math.max(w.longestTask, task.duration);
    }).observe({ type: 'longtask' });
    const tick = (time) => {
      w.longest = Math.max(w.longest, time - w.last);
      w.last = time;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

async function longestFrameGap(page) {
  return page.evaluate(() => Math.round(Math.max(window.__e2eFrames.longest, performance.now() - window.__e2eFrames.last)));
}

async function longestTask(page) {
  return page.evaluate(() => Math.round(window.__e2eFrames.longestTask));
}

async function logFrameGap(t, page, what) {
  t.log(`${what}: the longest wait between two frames was ${await longestFrameGap(page)} ms`);
}

async function assertAnswering(t, page, what) {
  const gap = await longestFrameGap(page);
  t.log(`${what}: the longest wait between two frames was ${gap} ms`);
  assert.ok(gap < MAX_FRAME_GAP_MS, `${what}: the page drew no frame for ${gap} ms`);
}

// What the page shows, as text: no text past the bounds reaches the screen.
async function longestShownText(page) {
  return page.evaluate(() => {
    let longest = 0;
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (walk.nextNode()) longest = Math.max(longest, walk.currentNode.nodeValue.length);
    return longest;
  });
}

const profileOf = (text) => ({
  login: text,
  display_name: text,
  avatar_url: null,
  banner_url: null,
  bio: text,
  status: 'online',
  registered_at: text,
  messages_sent: 1,
  friends_count: 2,
  achievements: [{ id: 'first', icon: '⭐', title: text, description: text, unlocked_at: null }],
});

const conversationOf = (id, login, display, body) => ({
  friend: { id, login, display_name: display, avatar_url: null, status: 'online' },
  last_message: { id: 100 + id, body, created_at: body === LONG ? LONG : now() },
  unread_count: 1,
});

// Long messages copied with the mouse and Ctrl+C, as a user copies them: the
// system's clipboard holds what was sent, whatever the parts the list draws
// a long body in, and whatever rows scrolled out of view while the
// selection was made.
const LINK = `https://files.example.test/share?${Array.from({ length: 3821 }, (_, i) => 'abcdefghijklmnopqrstuvwxyz0123456789&=%-_'[(i * 7919) % 41]).join('')}`.slice(0, 3821);
// With CJK in them, so that the list draws them in parts.
const PROSE = `${'Lorem ipsum dolor sit amet, 漢字と仮名の交じった文, sed do eiusmod tempor. '.repeat(250)}`.slice(0, 15_759).concat('.');
const FLAGS = `ab${'🇫🇷🇩🇪🇺🇦'.repeat(330)} 漢字`;
const COPIED = [
  { id: 30_001, login: 'bob', body: 'The first short message' },
  { id: 30_002, login: 'carol', body: 'The second short message' },
  { id: 30_003, login: 'bob', body: LINK },
  { id: 30_004, login: 'carol', body: FLAGS },
  { id: 30_005, login: 'bob', body: PROSE },
  { id: 30_006, login: 'carol', body: 'The newest message' },
].map(({ login, ...m }, i) => ({ ...m, user_login: login, channel_id: 1, user_id: 2, created_at: new Date(Date.UTC(2024, 0, 2, 9, i)).toISOString() }));

// Why its groups run while no other group does.
const ALONE = 'the page\'s longest task and its longest wait between two frames';

export default [
  group('long answers: bounded texts and answers, and the page keeps answering', async (t) => {
    const server = await t.community();
    const app = await t.app({ home: t.home('long-answers'), apiBaseUrl: server.url, label: 'long-answers' });
    const { page } = app;

    await t.must('a start page whose profile holds 2M-character texts shows the failure, not seconds of drawing', async () => {
      await server.fault({ method: 'GET', path: '/api/account/profile', status: 200, json: profileOf(LONG), texts: TEXTS });
      await watchFrames(page);
      await signInAs(app, 'alice', 'Алиса Морозова');
      const shown = await page.waitForFunction(
        () => document.querySelector('.hub-panel-error')?.textContent.trim() || null,
        { timeout: scaled(20000), polling: 100 },
      );
      assert.equal(await shown.jsonValue(), UNEXPECTED_TEXT);
      await assertAnswering(t, page, 'the profile');
      assert.ok((await longestShownText(page)) < 20_000, 'a long text reached the screen');
      const asked = (await server.requests()).filter((r) => r.path === '/api/account/profile');
      assert.ok(asked.some((r) => r.fault !== null && r.status === 200), `the profile was not answered with the long texts: ${JSON.stringify(asked)}`);
      await app.screenshot(t.shotName('profile'));
      await server.clearFaults();
    }, { timeout: 60000 });

    await t.check('the conversations list drops a conversation of 2M-character texts and shows the other', async () => {
      await server.fault({
        method: 'GET',
        path: '/api/dm/recent',
        status: 200,
        json: [conversationOf(9, LONG, LONG, LONG), conversationOf(2, 'bob', 'Bob Carter', 'a short last message')],
        texts: TEXTS,
      });
      await watchFrames(page);
      await (await page.waitForSelector(aria('button', 'Сообщения'), { timeout: scaled(10000) })).click();
      await page.waitForFunction(() => document.querySelector('.dm-recent-item'), { timeout: scaled(20000), polling: 100 });
      const rows = await page.$$eval('.dm-recent-item', (items) => items.map((i) => [
        i.querySelector('.dm-recent-title').textContent, i.querySelector('.dm-recent-text').textContent]));
      assert.deepEqual(rows, [['Bob Carter', 'a short last message']]);
      await assertAnswering(t, page, 'the conversations list');
      await app.screenshot(t.shotName('conversations'));
      await page.keyboard.press('Escape');
      await server.clearFaults();
    }, { timeout: 60000 });

    await t.must('a history with a message of 2M-character texts shows the other message, and typing answers', async () => {
      await server.fault({
        method: 'GET',
        pathRegex: '^/api/messages\\?channel_id=1(&|$)',
        status: 200,
        json: [
          { id: 9000, channel_id: 1, user_id: 2, user_login: LONG, body: LONG, created_at: LONG },
          { id: 9001, channel_id: 1, user_id: 2, user_login: 'bob', body: 'The one that fits', created_at: now() },
        ],
        texts: TEXTS,
      });
      await openGroup(page, 'Nimbo HQ');
      await watchFrames(page);
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the message that fits', (p) => p.messages?.length === 1, scaled(20000));
      assert.deepEqual(shown.messages.map((m) => [m.login, m.body]), [['bob', 'The one that fits']]);
      await typeMessage(page, 'still typing');
      await paneUntil(page, 'the typed text in the composer', (p) => p.input === 'still typing', scaled(5000));
      await assertAnswering(t, page, 'the history');
      assert.ok((await longestShownText(page)) < 20_000, 'a long text reached the screen');
      await app.screenshot(t.shotName('history'));
    }, { timeout: 60000 });

    await t.check('a 60 MB history sent without a length fails with the size text, and typing answers', async () => {
      await server.replaceFaults({
        method: 'GET',
        pathRegex: '^/api/messages\\?channel_id=1(&|$)',
        status: 200,
        json: Array.from({ length: 41 }, (_, i) => ({
          id: 9100 + i, channel_id: 1, user_id: 2, user_login: 'bob', body: i === 0 ? 'B20' : 'B1', created_at: now(),
        })),
        texts: { B20: 20_000_000, B1: 1_000_000 },
        chunked: true,
      });
      await openChannel(page, '🎤Lounge');
      await watchFrames(page);
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the size failure', (p) => p.alert === TOO_LARGE_TEXT, scaled(30000));
      assert.deepEqual(shown.messages ?? [], []);
      await typeMessage(page, ' and on');
      await paneUntil(page, 'the typed text in the composer', (p) => p.input?.endsWith(' and on'), scaled(5000));
      await assertAnswering(t, page, 'the 60 MB history');
      await app.screenshot(t.shotName('history-too-large'));
    }, { timeout: 90000 });

    // The message list as its rows tell it, read without layout (innerText
    // would lay out every row, so the reading would stop the page itself):
    // how many messages the list holds (each drawn row carries its place and
    // the list's count), and the drawn rows' places, authors and drawn text.
    const rowsShown = () => page.evaluate(() => {
      const rows = [...(document.querySelector('section.nimbo-panel [role="log"]')?.children ?? [])].filter((el) => el.classList.contains('mb-3'));
      const drawn = rows.map((el) => ({
        at: Number(el.getAttribute('aria-posinset')),
        login: el.querySelector('.text-sky-200')?.textContent ?? null,
        text: el.querySelector('.mt-0\\.5')?.textContent ?? '',
      }));
      return { count: rows.length === 0 ? 0 : Number(rows[0].getAttribute('aria-setsize')), drawn: rows.length, first: drawn[0] ?? null, last: drawn.at(-1) ?? null };
    });
    // Whether the list shows its end: the end marker inside the list's box.
    const endInView = () => page.evaluate(() => {
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      const end = list?.querySelector('[data-end-of-messages]');
      if (!end) return false;
      const box = list.getBoundingClientRect();
      const at = end.getBoundingClientRect().top;
      return at >= box.top && at <= box.bottom;
    });
    // The drawn rows that meet the list's box, top to bottom: two of them
    // that overlap, and how far the widest stretch of the box that no row
    // covers passes what the layout leaves there (12 px between two rows, the
    // list's padding above its first message and below its last).
    const layoutInView = () => page.evaluate(() => {
      const list = document.querySelector('section.nimbo-panel [data-message-list]');
      const box = list.getBoundingClientRect();
      const all = [...list.querySelectorAll('[data-message-row]')];
      const count = Number(all[0]?.getAttribute('aria-setsize'));
      const rows = all
        .map((el) => ({ at: Number(el.getAttribute('aria-posinset')), r: el.getBoundingClientRect() }))
        .filter(({ r }) => r.bottom > box.top && r.top < box.bottom)
        .sort((a, b) => a.r.top - b.r.top);
      let overlap = null;
      let gap = rows.length === 0 ? box.height : 0;
      let covered = box.top;
      let allowed = rows[0]?.at === 1 ? 16 : 12;
      for (let i = 0; i < rows.length; i += 1) {
        const { r } = rows[i];
        if (i > 0 && r.top < rows[i - 1].r.bottom - 0.5) overlap = [rows[i - 1].at, rows[i].at];
        gap = Math.max(gap, r.top - covered - allowed);
        covered = Math.max(covered, r.bottom);
        allowed = 12;
      }
      if (rows.length > 0) gap = Math.max(gap, box.bottom - covered - (rows.at(-1).at === count ? 28 : 12));
      return { rows: rows.map((row) => row.at), overlap, gap: Math.round(gap) };
    });
    const assertLaidOut = async (what) => {
      const seen = await layoutInView();
      assert.equal(seen.overlap, null, `${what}: rows ${JSON.stringify(seen.overlap)} overlap`);
      assert.ok(seen.rows.length > 0 && seen.gap <= 2, `${what}: ${seen.gap} px of the list show no row (rows ${JSON.stringify(seen.rows)})`);
      return seen;
    };
    const historyOf = (count, body) => Array.from({ length: count }, (_, i) => ({
      id: 20_000 + i, channel_id: 1, user_id: 2, user_login: `u${i}`, body, created_at: new Date(Date.UTC(2024, 0, 1, 0, 0, i)).toISOString(),
    }));
    // Opens #general afresh on the scripted history and waits for its newest rows.
    const openHistory = async (fault, count, label) => {
      await server.replaceFaults({ method: 'GET', pathRegex: '^/api/messages\\?channel_id=1(&|$)', status: 200, ...fault });
      await openChannel(page, '🎤Lounge');
      await page.waitForFunction(() => !document.querySelector('section.nimbo-panel [role="log"]'), { timeout: scaled(10000), polling: 50 });
      await watchFrames(page);
      const began = Date.now();
      await openChannel(page, '#general');
      await until('the history shown', async () => (await rowsShown()).count === count, { timeout: scaled(30000), every: 100 });
      t.log(`${label}: shown ${Date.now() - began} ms after the click`);
      await until('the end of the list in view', endInView, { timeout: scaled(10000), every: 200 });
      await typeMessage(page, ' typed');
      await page.waitForFunction(() => document.querySelector('section.nimbo-panel input')?.value.endsWith(' typed'), { timeout: scaled(5000), polling: 50 });
      return rowsShown();
    };
    // Reads the list up from its end to its first message as a user would:
    // jumps up the scroll bar, and a few turns of the wheel after each jump.
    // After each step the rows in view are laid out without overlap or gap,
    // and once the rows around have been drawn the row read stays in place.
    const JUMPS = 12;
    const scrollUpThrough = async (what) => {
      const list = await page.$('section.nimbo-panel [data-message-list]');
      const box = await list.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      let worstShift = 0;
      for (let jump = JUMPS - 1; jump >= 0; jump -= 1) {
        await list.evaluate((el, fraction) => { el.scrollTop = (el.scrollHeight - el.clientHeight) * fraction; }, jump / JUMPS);
        for (let turn = 0; turn < 3; turn += 1) {
          await page.mouse.wheel({ deltaY: -240 });
          await sleep(60);
        }
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await assertLaidOut(`${what}, ${JUMPS - jump} of ${JUMPS} jumps up`);
        // The part of a row at the top of the view, where it is now and
        // once the parts around it have taken their real heights.
        const topPart = () => list.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const part = [...el.querySelectorAll('[data-index]')].find((p) => p.getBoundingClientRect().bottom > box.top);
          return part ? { at: part.dataset.index, top: part.getBoundingClientRect().top } : null;
        });
        const anchor = await topPart();
        await sleep(300);
        const later = anchor && await list.evaluate((el, at) => el.querySelector(`[data-index="${at}"]`)?.getBoundingClientRect().top ?? null, anchor.at);
        if (anchor && later !== null) worstShift = Math.max(worstShift, Math.abs(later - anchor.top));
      }
      await until('the first message at the top of the list', async () =>
        (await list.evaluate((el) => el.scrollTop)) === 0 && (await rowsShown()).first?.at === 1,
      { timeout: scaled(10000), every: 100 });
      return { worstShift: Math.round(worstShift) };
    };

    // Histories at both bounds, one for each kind of script: texts of 16,384
    // characters, as many of them as fit in an answer of 16 MiB. The list
    // shows the newest 500 (all of them for the scripts of longer bytes),
    // their end in view, and reads up to the oldest; the page's longest task
    // is bounded while the channel opens and while the list is read.
    const SCRIPTS = [
      ['ASCII', 'lorem ipsum dolor sit amet '],
      ['CJK', '漢字と仮名の交じった文、中文的句子和标点。'],
      ['RTL', 'مرحبا بالعالم، שלום עולם. '],
      // Emoji of two UTF-16 units and one of one, with a space: 8 units, so
      // that a text cut at 16,384 units splits none.
      ['emoji', '😀🎉🚀✨ '],
      ['combining marks', 'Z\u0351\u0357\u0300a\u0301\u0302l\u0303g\u0308o\u030a\u0323 '],
      // Mostly three-byte characters of a script that the machine's fonts cover.
      ['Georgian', 'ქართული ენა '],
    ];
    const figures = [];
    for (const [script, text] of SCRIPTS) {
      await t.check(`a history of ${script} texts at both bounds shows its newest messages, reads up to its oldest, and no task holds the page long`, async () => {
        const body = text.repeat(Math.ceil(16_384 / text.length)).slice(0, 16_384);
        const one = Buffer.byteLength(JSON.stringify(historyOf(1, body)[0])) + 1;
        const count = Math.floor((16 * 1024 * 1024 - 2) / one);
        const kept = Math.min(count, 500);
        const label = `${script}: ${count} messages of 16,384 characters`;
        const shown = await openHistory({ json: historyOf(count, text), texts: { [text]: 16_384 } }, kept, label);
        // The newest message last; a long one shows the end of its text (its
        // header line far above is not drawn).
        assert.equal(shown.last?.at, kept);
        assert.ok(shown.last.text.length > 0 && body.endsWith(shown.last.text), `${label}: the newest message does not show the end of its text`);
        const opening = await longestTask(page);
        t.log(`${label}: opening, the page's longest task took ${opening} ms; ${shown.drawn} rows drawn`);
        await logFrameGap(t, page, `${label}, opening`);
        await assertLaidOut(`${label}, opened`);
        await app.screenshot(t.shotName(`history-${script.replace(/ /g, '-')}-end`));

        await watchFrames(page);
        const { worstShift } = await scrollUpThrough(label);
        const reading = await longestTask(page);
        t.log(`${label}: reading up the list, the page's longest task took ${reading} ms; the row read moved by ${worstShift} px at most`);
        await logFrameGap(t, page, `${label}, reading up`);
        const top = await rowsShown();
        assert.equal(top.first?.login, `u${count - kept}`);
        assert.ok(top.first.text.length > 0 && body.startsWith(top.first.text), `${label}: the oldest message does not show the start of its text`);
        await app.screenshot(t.shotName(`history-${script.replace(/ /g, '-')}-top`));
        figures.push(`${script} ${opening}/${reading} ms`);

        // A message said now comes in last, and the end is scrolled to.
        server.server.state.data.next_ids.message = Math.max(server.server.state.data.next_ids.message, 40_000);
        const r = await fetch(`${server.url}/api/messages`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${server.server.tokenFor('bob')}` },
          body: JSON.stringify({ channel_id: 1, body: `Said after the ${script} history` }),
        });
        assert.equal(r.status, 201);
        const said = await r.json();
        // Out of the channel's own history again, for the checks after these.
        const store = server.server.state.data;
        store.messages = store.messages.filter((m) => m.id !== said.id);
        await until('the new message last', async () => (await rowsShown()).last?.text === `Said after the ${script} history`, { timeout: scaled(10000), every: 100 });
        await until('the end of the list in view after the new message', endInView, { timeout: scaled(10000), every: 200 });
        await assertLaidOut(`${label}, after a new message`);

        assert.ok(opening < MAX_PAGE_TASK_MS, `${label}: a task held the page for ${opening} ms while the channel opened`);
        assert.ok(reading < MAX_PAGE_TASK_MS, `${label}: a task held the page for ${reading} ms while the list was read`);
        assert.ok(worstShift <= 2, `${label}: the row read moved by ${worstShift} px as the rows around it were drawn`);
      }, { timeout: 120000 });
    }
    t.log(`the longest tasks, opening/reading up: ${figures.join(', ')}`);

    await t.check('a socket frame whose body is past the text bound is dropped; the next message shows', async () => {
      await server.clearFaults();
      const log = async () => {
        const entries = await server.control('GET', 'log');
        return Array.isArray(entries) ? entries : entries.entries;
      };
      const since = (await log()).at(-1)?.seq ?? 0;
      await openChannel(page, '🎤Lounge');
      await openChannel(page, '#general');
      await watchFrames(page);
      await paneUntil(page, 'the seeded history', (p) => p.messages?.length === 6, scaled(20000));
      await assertAnswering(t, page, 'the seeded history, for comparison');
      await until('the channel subscribed', async () =>
        (await log()).some((e) => e.seq > since && e.kind === 'ws' && e.event === 'out' && e.frame?.type === 'subscribed'),
      { timeout: scaled(10000), every: 200 });
      const frame = await server.control('POST', 'huge-frame', { channel_id: 1, chars: 40_000, login: 'bob' });
      assert.equal(frame.sockets, 1);
      const r = await fetch(`${server.url}/api/messages`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${server.server.tokenFor('bob')}` },
        body: JSON.stringify({ channel_id: 1, body: 'After the long frame' }),
      });
      assert.equal(r.status, 201);
      const shown = await paneUntil(page, 'the message after the frame', (p) => p.messages?.at(-1)?.body === 'After the long frame', scaled(20000));
      assert.equal(shown.messages.length, 7);
      assert.ok(shown.messages.every((m) => m.body.length < 1000), 'the long frame was shown');
    }, { timeout: 60000 });
  }, { timeout: 900000, alone: ALONE }),
  group('long answers: long messages copy from the list as they were sent', async (t) => {
    const server = await t.community();
    const app = await t.app({ home: t.home('long-copy'), apiBaseUrl: server.url, label: 'long-copy' });
    const { page } = app;
    const x = (...args) => t.display.x('xdotool', args.map(String));
    let origin = null;
    // A point of the page on the screen: the window has no frame of its own.
    const screenPoint = async (p) => {
      origin ??= await t.display.describe(await t.display.waitForWindow('Nimbo'));
      return [Math.round(origin.x + p.x), Math.round(origin.y + p.y)];
    };
    const clipboard = async () => {
      const r = await t.display.x('xclip', ['-o', '-selection', 'clipboard', '-target', 'UTF8_STRING']);
      assert.equal(r.code, 0, `xclip: ${r.stderr}`);
      return r.stdout;
    };
    // Presses at the first place, lets go, then (after `between`, which may
    // scroll) clicks at the second with Shift held, and copies with Ctrl+C.
    const selectAndCopy = async (from, to, between = async () => {}) => {
      const [ax, ay] = await screenPoint(from);
      await x('mousemove', ax, ay);
      await x('click', 1);
      await between();
      const end = await to();
      assert.ok(end, 'the end of the selection is not in view');
      const [bx, by] = await screenPoint(end);
      await x('mousemove', bx, by);
      await x('keydown', 'shift');
      await x('click', 1);
      await x('keyup', 'shift');
      await sleep(100);
      await x('key', 'ctrl+c');
      await sleep(300);
      return clipboard();
    };
    const compare = (what, copied, sent) => {
      let at = 0;
      while (at < sent.length && copied[at] === sent[at]) at += 1;
      assert.ok(copied === sent, `${what}: ${copied.length} characters copied of ${sent.length}, `
        + `${[...copied].filter((c) => c === '\n').length} line breaks; first difference at ${at}: ${JSON.stringify(copied.slice(at, at + 20))}`);
    };
    const place = (id) => COPIED.findIndex((m) => m.id === id) + 1;

    await t.must('a channel holds long messages', async () => {
      await server.fault({ method: 'GET', pathRegex: '^/api/messages\\?channel_id=1(&|$)', status: 200, json: COPIED });
      await signInAs(app, 'alice', 'Алиса Морозова');
      await openGroup(page, 'Nimbo HQ');
      await openChannel(page, '#general');
      await paneUntil(page, 'the newest message', (p) => p.count === COPIED.length && p.messages?.at(-1)?.body === 'The newest message', scaled(20000));
      // The list has reached its end and stays there: it no longer scrolls by itself.
      let still = 0;
      let before = null;
      await until('the list at rest at its end', async () => {
        const now = await page.evaluate(() => {
          const list = document.querySelector('section.nimbo-panel [data-message-list]');
          return list.scrollTop + list.clientHeight >= list.scrollHeight - 1 ? list.scrollTop : null;
        });
        still = now !== null && now === before ? still + 1 : 0;
        before = now;
        return still >= 3;
      }, { timeout: scaled(20000), every: 200 });
    });

    await t.check('two short messages copy with their header lines, as the page has them', async () => {
      const at = place(30_001);
      const from = await scrollRowInView(page, at, 'head');
      const copied = await selectAndCopy(from, () => scrollRowInView(page, at + 1, 'end'));
      const [first, second] = COPIED;
      const when = (m) => page.evaluate((iso) => new Date(iso).toLocaleString(), m.created_at);
      t.log(`copied: ${JSON.stringify(copied)}`);
      assert.equal(copied, `${first.user_login}\n${await when(first)}\n${first.body}\n${second.user_login}\n${await when(second)}\n${second.body}`);
    });

    for (const [what, id] of [['a link of 3,821 characters', 30_003], ['flags after "ab"', 30_004]]) {
      await t.check(`${what} copies as it was sent, with no line break where a part ends`, async () => {
        const at = place(id);
        const from = await scrollRowInView(page, at, 'start');
        const copied = await selectAndCopy(from, () => scrollRowInView(page, at, 'end'), async () => {
          // The wheel, to the end of the message.
          for (let i = 0; i < 40 && !(await scrollRowInView(page, at, 'end', 0)); i += 1) await x('click', '--repeat', 3, '--delay', 30, 5);
        });
        compare(what, copied, COPIED[at - 1].body);
      });
    }

    await t.check('a message taller than the view copies whole when the selection is made across a scroll', async () => {
      const at = place(30_005);
      const from = await scrollRowInView(page, at, 'start');
      const copied = await selectAndCopy(from, () => scrollRowInView(page, at, 'end'), async () => {
        for (let i = 0; i < 200 && !(await scrollRowInView(page, at, 'end', 0)); i += 1) await x('click', '--repeat', 3, '--delay', 30, 5);
      });
      await app.screenshot(t.shotName('selected-across-a-scroll'));
      compare('a message of 15,760 characters', copied, PROSE);
    });

    await t.check('a long text of a script laid out quickly is drawn as one text, no line of it cut short where a part ends', async () => {
      const at = place(30_003);
      await scrollRowInView(page, at, 'start');
      const drawn = await page.evaluate((at) => [...document.querySelectorAll(
        `section.nimbo-panel [data-message-row][aria-posinset="${at}"] [data-message-body] [data-index]`)].map((p) => p.textContent), at);
      assert.deepEqual(drawn.map((text) => text.length), [LINK.length]);
      assert.equal(drawn[0], LINK);
    });

    await t.check('each drawn part of a body begins where a grapheme of the whole body begins', async () => {
      const at = place(30_004);
      await scrollRowInView(page, at, 'start');
      const split = await page.evaluate((at, body) => {
        const row = document.querySelector(`section.nimbo-panel [data-message-row][aria-posinset="${at}"]`);
        const starts = new Set([...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(body)].map((s) => s.index));
        const parts = [...row.querySelectorAll('[data-message-body] [data-index]')].map((p) => p.textContent);
        // The drawn parts are the body's first ones, in order.
        let from = 0;
        const bad = [];
        for (const text of parts) {
          if (!body.startsWith(text, from)) return { parts: parts.length, bad: ['not the body'] };
          from += text.length;
          if (from < body.length && !starts.has(from)) bad.push(from);
        }
        return { parts: parts.length, bad };
      }, at, FLAGS);
      assert.ok(split.parts >= 2, `${split.parts} parts drawn`);
      assert.deepEqual(split.bad, []);
    });
  }, { timeout: 300000 }),
];
