// The messenger in the real program against the local community server: a
// group from the servers rail, a text channel's history and live messages
// over the channel socket, sending, the draft across a restart, the read
// marks and the cache in nimbo-local.db, the cached history while the server
// is down and the socket coming back with it, and a refused history read; a
// flooded channel and a huge frame; texts cached exactly as sent, and a history
// with one message past the store's bound.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { randomBytes } from 'node:crypto';
import { group, scaled } from './lib/runner.mjs';
import { until } from './lib/proc.mjs';
import { TEXTS, channelButtons, listedMessages, openChannel, openGroup, pane, paneUntil, signInAs, typeMessage } from './lib/messenger.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));

function readLocal(file, sql, ...values) {
  const Database = require('better-sqlite3');
  const db = new Database(file, { readonly: true, fileMustExist: true });
  try {
    return db.prepare(sql).all(...values);
  } finally {
    db.close();
  }
}

// Posts a message as another user, through the server's API (another client).
async function postAs(server, login, channelId, body) {
  const r = await fetch(`${server.url}/api/messages`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${server.server.tokenFor(login)}` },
    body: JSON.stringify({ channel_id: channelId, body }),
  });
  const text = await r.text();
  assert.ok(r.ok, `posting as ${login}: HTTP ${r.status} ${text}`);
  return JSON.parse(text);
}

async function socketSubscribed(server, since = 0) {
  return until('the page subscribing to channel 1 on the socket', async () => {
    const entries = await server.control('GET', `log?since=${since}`);
    const list = Array.isArray(entries) ? entries : entries?.entries ?? [];
    return list.some((e) => e.kind === 'ws' && e.event === 'in' && e.frame?.type === 'subscribe' && e.frame?.channel_id === 1);
  }, { timeout: scaled(10000), every: 150 });
}

const lastSeq = async (server) => {
  const entries = await server.control('GET', 'log');
  const list = Array.isArray(entries) ? entries : entries?.entries ?? [];
  return list.length ? list[list.length - 1].seq : 0;
};

// Why its groups run while no other group does.
const ALONE = '10,000 frames a second, and a frame of 64 MiB, from the server that runs inside this process';

export default [
  group('messenger: a text channel live, its draft, read marks and cache, the server down and back, a refusal', async (t) => {
    const stateDir = fs.mkdtempSync(path.join(t.home('server-state').root, 'state-'));
    const serverOptions = { state: path.join(stateDir, 'state.json'), secret: randomBytes(16).toString('hex') };
    let server = await t.community(serverOptions);
    const port = server.server.port;
    const home = t.home('messenger');
    const db = home.file('nimbo-local.db');
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'messenger-1' });
    let page = app.page;

    await t.must('alice signs in and opens "Nimbo HQ" from the rail: its channels, and no channel chosen', async () => {
      await signInAs(app, 'alice', 'Алиса Морозова');
      await openGroup(page, 'Nimbo HQ');
      await until('the channel list', async () => (await channelButtons(page)).length === 2, { timeout: scaled(10000), every: 100 });
      assert.deepEqual(await channelButtons(page), ['#general', '🎤Lounge']);
      assert.equal((await pane(page)).text.trim(), TEXTS.selectChannel);
      await app.screenshot(t.shotName('channels'));
    });

    await t.must('"general" shows its history, oldest first, and subscribes on the socket', async () => {
      const since = await lastSeq(server);
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the six seeded messages', (p) => p.messages?.length === 6);
      assert.match(shown.header, /^#general/);
      assert.equal(shown.alert, null);
      assert.ok(shown.messages.every((m) => m.login && m.body && m.time), JSON.stringify(shown.messages));
      await socketSubscribed(server, since);
    });

    await t.check('a message that bob sends through the server arrives live', async () => {
      await postAs(server, 'bob', 1, 'Live from bob');
      const shown = await paneUntil(page, 'bob\'s message', (p) => p.messages?.at(-1)?.body === 'Live from bob', scaled(5000));
      assert.equal(shown.messages.at(-1).login, 'bob');
      assert.equal(shown.messages.length, 7);
      await app.screenshot(t.shotName('live'));
    });

    await t.check('Enter sends alice\'s message once and empties the input; the server has it', async () => {
      await typeMessage(page, '  Hello from alice  ');
      await page.keyboard.press('Enter');
      const shown = await paneUntil(page, 'alice\'s message', (p) => p.messages?.at(-1)?.body === 'Hello from alice' && p.input === '');
      assert.equal(shown.messages.filter((m) => m.body === 'Hello from alice').length, 1);
      await new Promise((r) => setTimeout(r, 500)); // the socket's copy of it, too, has arrived by now
      assert.equal((await pane(page)).messages.filter((m) => m.body === 'Hello from alice').length, 1);
      const stored = server.server.state.data.messages.filter((m) => m.body === 'Hello from alice');
      assert.equal(stored.length, 1, 'the server stored the message once, trimmed');
    });

    await t.check('nimbo-local.db holds the cached history and the read mark of the newest message', async () => {
      const newestOnServer = Math.max(...server.server.state.data.messages.filter((m) => m.channel_id === 1).map((m) => m.id));
      const rows = await until('the read mark of channel 1', () => {
        const marks = readLocal(db, 'SELECT channel_id, last_read_message_id FROM read_state WHERE channel_id = 1');
        const cached = readLocal(db, 'SELECT id, body FROM message_cache WHERE channel_id = 1 ORDER BY id');
        return marks.length === 1 && cached.some((m) => m.body === 'Hello from alice') ? { marks, cached } : null;
      }, { timeout: scaled(10000), every: 200 });
      const newest = Math.max(...rows.cached.map((m) => m.id));
      assert.equal(newest, newestOnServer);
      assert.equal(rows.marks[0].last_read_message_id, newest);
      assert.ok(rows.cached.some((m) => m.body === 'Live from bob'), 'the live message is cached');
      assert.ok(rows.cached.length >= 8, `cached: ${rows.cached.length}`);
    });

    await t.must('a draft typed and left 100 ms later is kept', async () => {
      await typeMessage(page, 'an unsent thought');
      await new Promise((r) => setTimeout(r, 100));
      await openChannel(page, '🎤Lounge');
      await until('the draft in nimbo-local.db', () => {
        const rows = readLocal(db, 'SELECT body FROM drafts WHERE channel_id = 1');
        return rows.length === 1 && rows[0].body === 'an unsent thought';
      }, { timeout: scaled(5000), every: 100 });
    });

    await t.must('after a restart the draft is back in the input', async () => {
      await app.close();
      app = await t.app({ home, apiBaseUrl: server.url, label: 'messenger-2' });
      page = app.page;
      await openGroup(page, 'Nimbo HQ');
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the draft and the history', (p) => p.input === 'an unsent thought' && p.messages?.length >= 8);
      assert.equal(shown.alert, null);
      await app.screenshot(t.shotName('draft-after-restart'));
    });

    await t.must('with the server stopped, the cached history shows with the offline line', async () => {
      await server.close();
      await openChannel(page, '🎤Lounge');
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the cached history', (p) => p.text.includes(TEXTS.offline) && p.messages?.length >= 8);
      assert.equal(shown.alert, null);
      assert.ok(shown.messages.some((m) => m.body === 'Hello from alice'));
      assert.ok(shown.messages.some((m) => m.body === 'Live from bob'));
      await app.screenshot(t.shotName('offline'));
    });

    await t.check('when the server is back, the socket returns by itself: the offline line goes and live messages arrive', async () => {
      server = await t.community({ ...serverOptions, port });
      await paneUntil(page, 'no offline line after the reconnection', (p) => !p.text.includes(TEXTS.offline), scaled(15000));
      await socketSubscribed(server);
      await postAs(server, 'carol', 1, 'Carol after the outage');
      await paneUntil(page, 'carol\'s message', (p) => p.messages?.at(-1)?.body === 'Carol after the outage', scaled(5000));
    }, { timeout: 45000 });

    await t.check('a refused history read (403) shows the server\'s message, not the cache', async () => {
      await server.fault({ pathRegex: '^/api/messages\\?channel_id=1(&|$)', method: 'GET', status: 403, json: { error: 'Not a member of this group' }, times: 1 });
      await openChannel(page, '🎤Lounge');
      await openChannel(page, '#general');
      const shown = await paneUntil(page, 'the refusal', (p) => p.alert === 'Not a member of this group');
      assert.ok(!shown.text.includes(TEXTS.offline));
      assert.deepEqual(shown.messages, []);
      await app.screenshot(t.shotName('refused'));
    });

    await t.check('"general" shown again while its first read is slow reads anew: two requests, and the second one\'s answer shows', async () => {
      await openChannel(page, '🎤Lounge');
      const since = await lastSeq(server);
      const historyReads = async () => (await server.requests())
        .filter((r) => r.seq > since && r.method === 'GET' && r.path === '/api/messages' && r.query.channel_id === '1');
      await server.fault({ pathRegex: '^/api/messages\\?channel_id=1(&|$)', method: 'GET', delayMs: 60000, times: 1 });
      try {
        await openChannel(page, '#general');
        await until('the first history request at the server', async () => (await historyReads()).length === 1, { timeout: scaled(10000), every: 100 });
        await openGroup(page, 'Дизайн-клуб');
        await openChannel(page, '#critique');
        await paneUntil(page, 'the other group\'s channel', (p) => p.messages?.length === 1);
        await openGroup(page, 'Nimbo HQ');
        await openChannel(page, '#general');
        const shown = await paneUntil(page, 'the history of the second showing', (p) => p.messages?.length >= 8, scaled(20000));
        assert.equal(shown.alert, null);
        const reads = await historyReads();
        assert.equal(reads.length, 2, 'each showing of the channel reads its history');
        assert.equal(reads[0].status, null, 'the first, slow read has not answered: what shows is the second one\'s answer');
        await app.screenshot(t.shotName('shown-again'));
      } finally {
        await server.clearFaults();
      }
    }, { timeout: 60000 });
  }, { timeout: 240000, alone: ALONE }),

  group('messenger: a flooded channel keeps its newest messages, answers typing and drops a huge frame', async (t) => {
    const server = await t.community();
    const home = t.home('messenger-flood');
    const db = home.file('nimbo-local.db');
    const app = await t.app({ home, apiBaseUrl: server.url, label: 'messenger-flood' });
    const page = app.page;
    const SHOWN = 500; // the most messages a shown channel holds, and the cache keeps for it
    const cachedCount = () => readLocal(db, 'SELECT count(*) AS n FROM message_cache WHERE channel_id = 1')[0].n;
    const heapMb = async () => Math.round((await page.metrics()).JSHeapUsedSize / 1e6);

    await t.must('alice opens "general": its history, subscribed on the socket', async () => {
      await signInAs(app, 'alice', 'Алиса Морозова');
      await openGroup(page, 'Nimbo HQ');
      const since = await lastSeq(server);
      await openChannel(page, '#general');
      await paneUntil(page, 'the seeded messages', (p) => p.messages?.length === 6);
      await socketSubscribed(server, since);
    });

    let flood;
    await t.must('10,000 frames a second for 5 s: the list never holds more than its bound, and typing answers meanwhile', async () => {
      const heapBefore = await heapMb();
      flood = await server.control('POST', 'flood', { channel_id: 1, count: 50000, duration_ms: 5000, login: 'bob' });
      assert.equal(flood.sockets, 1);
      const largest = { list: 0 };
      await until('the flood under way', async () => (await server.control('GET', `flood?id=${flood.id}`)).sent > 5000,
        { timeout: scaled(10000), every: 100 });
      await typeMessage(page, 'typed in the flood');
      const typed = await paneUntil(page, 'the typed text in the composer', (p) => {
        largest.list = Math.max(largest.list, p.count ?? 0);
        return p.input === 'typed in the flood';
      }, scaled(15000));
      assert.ok(typed.count <= SHOWN, `shown: ${typed.count}`);
      await app.screenshot(t.shotName('during-flood'));
      let status;
      await until('the flood sent', async () => {
        status = await server.control('GET', `flood?id=${flood.id}`);
        const p = await pane(page);
        largest.list = Math.max(largest.list, p?.count ?? 0);
        return status.done;
      }, { timeout: scaled(30000), every: 250 });
      const last = `Flood ${status.count} of ${status.count}`;
      const shown = await paneUntil(page, 'the flood\'s last message last', (p) => p.messages?.at(-1)?.body === last, scaled(30000));
      largest.list = Math.max(largest.list, shown.count);
      const listed = await listedMessages(page);
      assert.equal(listed.length, SHOWN);
      assert.equal(listed[0].body, `Flood ${status.count - SHOWN + 1} of ${status.count}`);
      assert.ok(largest.list <= SHOWN, `the list held ${largest.list}`);
      assert.equal(shown.input, 'typed in the flood');
      t.log(`page heap: ${heapBefore} MB before the flood, ${await heapMb()} MB after`);
      await app.screenshot(t.shotName('after-flood'));
    }, { timeout: 90000 });

    await t.check('nimbo-local.db keeps the newest messages of the channel, no more than the bound', async () => {
      const last = `Flood ${flood.count} of ${flood.count}`;
      await until('the flood\'s last message in the cache', () =>
        readLocal(db, 'SELECT body FROM message_cache WHERE channel_id = 1 AND body = ?', last).length === 1,
      { timeout: scaled(20000), every: 200 });
      assert.equal(cachedCount(), SHOWN);
    });

    await t.check('a 64 MiB frame is dropped; the channel goes on showing and caching what comes next', async () => {
      const heapBefore = await heapMb();
      const huge = await server.control('POST', 'huge-frame', { channel_id: 1, chars: 64 * 1024 * 1024, login: 'bob' });
      assert.equal(huge.sockets, 1);
      await postAs(server, 'bob', 1, 'After the huge frame');
      const shown = await paneUntil(page, 'bob\'s message after the huge frame', (p) => p.messages?.at(-1)?.body === 'After the huge frame', scaled(20000));
      assert.ok(shown.messages.every((m) => m.body.length < 1000), 'no huge message is shown');
      await until('bob\'s message in the cache', () =>
        readLocal(db, 'SELECT id FROM message_cache WHERE channel_id = 1 AND body = ?', 'After the huge frame').length === 1,
      { timeout: scaled(10000), every: 200 });
      assert.deepEqual(readLocal(db, 'SELECT id FROM message_cache WHERE id = ?', huge.id), []);
      assert.ok(cachedCount() <= SHOWN);
      await typeMessage(page, ' still here');
      await paneUntil(page, 'the composer answering', (p) => p.input === 'typed in the flood still here', scaled(10000));
      t.log(`page heap: ${heapBefore} MB before the huge frame, ${await heapMb()} MB after`);
    }, { timeout: 60000 });
  }, { timeout: 240000, alone: ALONE }),

  group('messenger: the cache keeps every text as sent, and a message past the store\'s bound keeps none of the others out', async (t) => {
    const server = await t.community();
    const store = server.server.state;
    const bob = store.data.users.find((u) => u.login === 'bob');
    const NUL_BODY = 'nul\u0000inside';
    // One body past what the client takes of a text: it never gets as far as
    // the store, whose own bound the store's unit tests hold (a history that
    // carried a body past 16 MiB would be past the bound of one answer too).
    const BIG = 100_000;
    const began = Date.now() - 60_000;
    const added = Array.from({ length: 35 }, (_, i) => {
      const body = i === 10 ? NUL_BODY : i === 20 ? 'y'.repeat(BIG) : `Filler ${i} 100%00`;
      const m = { id: ++store.data.next_ids.message, channel_id: 1, user_id: bob.id, user_login: 'bob', body, created_at: new Date(began + i * 1000).toISOString() };
      store.data.messages.push(m);
      return m;
    });
    const history = store.data.messages.filter((m) => m.channel_id === 1);
    assert.equal(history.length, 41);
    const big = added[20];
    const others = history.filter((m) => m !== big);
    const home = t.home('messenger-texts');
    const db = home.file('nimbo-local.db');
    let app = await t.app({ home, apiBaseUrl: server.url, label: 'messenger-texts-1' });

    await t.must('alice opens "general": its 41 messages reach the cache but for the one past the bound', async () => {
      await signInAs(app, 'alice', 'Алиса Морозова');
      await openGroup(app.page, 'Nimbo HQ');
      await openChannel(app.page, '#general');
      const newest = history.at(-1).id;
      const cached = await until('the history in nimbo-local.db', () => {
        const mark = readLocal(db, 'SELECT last_read_message_id AS id FROM read_state WHERE channel_id = 1')[0]?.id;
        return mark === newest ? readLocal(db, 'SELECT id, length(CAST(body AS BLOB)) AS bytes FROM message_cache WHERE channel_id = 1 ORDER BY id') : null;
      }, { timeout: scaled(60000), every: 250 });
      assert.deepEqual(cached.filter((row) => row.id !== big.id).map((row) => row.id), others.map((m) => m.id));
      // Left out, or (when the client cut it) within the bound.
      assert.ok(cached.every((row) => row.bytes < 16 * 1024 * 1024), JSON.stringify(cached.filter((row) => row.bytes > 4000)));
    }, { timeout: 90000 });

    await t.check('every cached text is the one the server sent, the NUL and what follows it included', async () => {
      const rows = readLocal(db, 'SELECT id, user_login, body, created_at FROM message_cache WHERE channel_id = 1 AND id <> ? ORDER BY id', big.id);
      assert.deepEqual(rows, others.map(({ id, user_login, body, created_at }) => ({ id, user_login, body, created_at })));
    });

    await t.check('after a restart, with the history refused, the cache shows the NUL body whole', async () => {
      await app.close();
      app = await t.app({ home, apiBaseUrl: server.url, label: 'messenger-texts-2' });
      await server.fault({ pathRegex: '^/api/messages\\?channel_id=1(&|$)', method: 'GET', status: 503, json: { error: 'Service Unavailable' } });
      await openGroup(app.page, 'Nimbo HQ');
      await openChannel(app.page, '#general');
      await paneUntil(app.page, 'the cached history', (p) => p.text.includes(TEXTS.offline) && p.count >= others.length, scaled(20000));
      const listed = await listedMessages(app.page);
      assert.deepEqual(listed.filter((m) => m.body.length < 4000).map((m) => m.body), others.map((m) => m.body));
      assert.equal(listed.filter((m) => m.body === NUL_BODY).length, 1);
      await app.screenshot(t.shotName('cached-texts'));
    }, { timeout: 60000 });
  }, { timeout: 240000, alone: ALONE }),
];
