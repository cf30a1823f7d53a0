// Answers far longer than the server ever sends, in the real program: a
// profile, a list of conversations, a channel's history and a socket frame
// whose texts run to millions of characters lose the records past their
// bounds, an answer past the size bound fails with its text, histories inside
// both bounds show their newest messages with the end in view, and the page
// keeps drawing frames and answering typing throughout.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { until } from './lib/proc.mjs';
import { openChannel, openGroup, paneUntil, signInAs, typeMessage } from './lib/messenger.mjs';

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
// bounds opens: laid out whole, its rows held it for 4.5 to 7.5 s (reading
// such an answer and making its rows take 0.3 to 0.6 s on a loaded machine).
// The frames of such a history are logged, not bounded: they also wait for
// the engine's compositor, which a loaded machine stalls for a second or two
// even for a short history.
const MAX_PAGE_TASK_MS = 1500;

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

async function assertShortTasks(t, page, what) {
  const task = await page.evaluate(() => Math.round(window.__e2eFrames.longestTask));
  t.log(`${what}: the page's longest task took ${task} ms`);
  assert.ok(task < MAX_PAGE_TASK_MS, `${what}: a task held the page for ${task} ms`);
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

    // The message area as counts and the end rows' authors: read without
    // layout (innerText would lay out every row), so the reading does not
    // stop the page itself.
    const rowsShown = () => page.evaluate(() => {
      const rows = [...(document.querySelector('section.nimbo-panel [role="log"]')?.children ?? [])].filter((el) => el.classList.contains('mb-3'));
      const login = (el) => el?.querySelector('.text-sky-200')?.textContent ?? null;
      return { count: rows.length, first: login(rows[0]), last: login(rows.at(-1)), longestBody: Math.max(0, ...rows.map((el) => el.querySelector('.mt-0\\.5')?.textContent.length ?? 0)) };
    });
    // Whether the list shows its end: the end marker inside the list's box.
    const endInView = () => page.evaluate(() => {
      const log = document.querySelector('section.nimbo-panel [role="log"]');
      const end = log?.querySelector('[data-end-of-messages]');
      if (!end) return false;
      const box = log.getBoundingClientRect();
      const at = end.getBoundingClientRect().top;
      return at >= box.top && at <= box.bottom;
    });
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

    await t.check('a history of 1,000 messages of 16,384 characters shows its newest 500, and the page keeps answering', async () => {
      const text = 'lorem ipsum dolor sit amet ';
      const shown = await openHistory({ json: historyOf(1000, text), texts: { [text]: 16_384 } }, 500, 'the 16.4 MB history');
      assert.deepEqual({ first: shown.first, last: shown.last, longestBody: shown.longestBody }, { first: 'u500', last: 'u999', longestBody: 16_384 });
      await assertShortTasks(t, page, 'the 16.4 MB history');
      await logFrameGap(t, page, 'the 16.4 MB history');
      await app.screenshot(t.shotName('history-1000'));
    }, { timeout: 90000 });

    await t.check('a history at the 16 MiB bound of fewer, longer messages shows them all, and the page keeps answering', async () => {
      // Texts of mostly three-byte characters (of a script that the machine's
      // fonts cover): 16,384 of them are some 43 KiB, and some 380 messages
      // fill the answer to just under its bound.
      const text = 'ქართული ენა ';
      const one = Buffer.byteLength(JSON.stringify(historyOf(1, text.repeat(Math.ceil(16_384 / text.length)).slice(0, 16_384))[0])) + 1;
      const count = Math.floor((16 * 1024 * 1024 - 2) / one);
      const shown = await openHistory({ json: historyOf(count, text), texts: { [text]: 16_384 } }, count, `the ${count} messages at the bound`);
      assert.equal(shown.last, `u${count - 1}`);
      await assertShortTasks(t, page, 'the history at the 16 MiB bound');
      await logFrameGap(t, page, 'the history at the 16 MiB bound');
      await app.screenshot(t.shotName('history-at-bound'));
    }, { timeout: 90000 });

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
  }, { timeout: 360000, alone: ALONE }),
];
