// The voice channel view in the real program against the local media server:
// the token from the community server, the room with the fake microphone, the
// participants' tiles and who speaks, mute, leave and join again, and what
// the view shows when the media server is down or the token answer is empty;
// and a token asked for while the server could not be reached, asked again
// once it answers.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { startVoice, voiceApp } from './lib/media.mjs';
import { openChannel, openGroup, signInAs } from './lib/messenger.mjs';
import { waitSignedIn } from './lib/signin.mjs';

const ROOM = 'nimbo-channel-2'; // "Lounge", the seed's voice channel
const ALICE = '1'; // a room identity is the user's id

// What the voice pane shows, as plain data.
function voicePane(page) {
  return page.evaluate(() => {
    const section = document.querySelector('section.nimbo-panel');
    const mic = section?.querySelector('button.lk-button[data-lk-source="microphone"]');
    return {
      text: section?.innerText ?? '',
      room: Boolean(section?.querySelector('.lk-room-container')),
      tiles: section ? [...section.querySelectorAll('.lk-room-container .grid > .nimbo-panel')].map((el) => ({
        text: el.textContent, speaking: el.getAttribute('data-speaking') === 'true',
      })) : [],
      alert: section?.querySelector('[role="alert"]')?.textContent ?? null,
      status: section?.querySelector('[role="status"]')?.textContent ?? null,
      mic: mic ? { pressed: mic.getAttribute('aria-pressed'), enabled: mic.getAttribute('data-lk-enabled') } : null,
      leave: Boolean(section?.querySelector('button.lk-disconnect-button')),
    };
  });
}

async function paneUntil(page, what, test, timeout = scaled(15000)) {
  const began = Date.now();
  let last;
  while (Date.now() - began < timeout) {
    last = await voicePane(page);
    if (test(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the voice pane never showed ${what}; it shows ${JSON.stringify(last)}`);
}

const micTrack = (state) => state.rooms.find((r) => r.name === ROOM)?.participants
  .find((p) => p.identity === ALICE)?.tracks.find((x) => x.source === 'microphone');

async function clickInPane(page, selector) {
  const button = await page.waitForSelector(`section.nimbo-panel ${selector}`, { timeout: scaled(10000) });
  await button.click();
}

export default [
  group('voice: a room on the local media server from the voice channel view', async (t) => {
    const { media, community } = await startVoice(t);
    const app = await voiceApp(t, { apiBaseUrl: community.url, label: 'voice' });
    const { page } = app;

    await t.must('alice opens "Lounge": the token is fetched and the room connects with her microphone', async () => {
      await signInAs(app, 'alice', 'Алиса Морозова');
      media.addParticipant(ROOM, { identity: 'bob', name: 'Bob Carter' });
      await openGroup(page, 'Nimbo HQ');
      await openChannel(page, '🎤Lounge');
      const shown = await paneUntil(page, 'the room', (p) => p.room && p.text.includes(`Room: ${ROOM}`));
      assert.match(shown.text, /Lounge/);
      const asked = (await community.requests()).filter((r) => r.method === 'POST' && r.path === '/api/voice/rtc/token');
      assert.equal(asked.length, 1);
      assert.deepEqual(asked[0].body, { channel_id: 2 });
      assert.equal(asked[0].status, 200);
      const track = await media.waitFor((s) => (micTrack(s)?.packets > 10 ? micTrack(s) : null),
        { timeout: scaled(20000), what: 'audio from the fake microphone' });
      assert.equal(track.muted, false);
    }, { timeout: 45000 });

    await t.check('both participants\' tiles show, alice first', async () => {
      const shown = await paneUntil(page, 'two tiles', (p) => p.tiles.length === 2);
      assert.deepEqual(shown.tiles.map((x) => x.text), ['⚪Алиса Морозова', '⚪Bob Carter']);
      assert.ok(shown.leave, 'the leave button is there');
      assert.ok(shown.mic, 'the microphone switch is there');
    });

    await t.check('bob speaking lights his tile, and it goes out when he stops', async () => {
      media.setSpeaking(ROOM, 'bob', true, 0.7);
      const lit = await paneUntil(page, 'bob speaking', (p) => p.tiles[1]?.speaking);
      assert.equal(lit.tiles[1].text, '🟢Bob Carter');
      assert.equal(lit.tiles[0].speaking, false);
      await app.screenshot(t.shotName('speaking'));
      media.setSpeaking(ROOM, 'bob', false);
      await paneUntil(page, 'bob silent', (p) => p.tiles[1] && !p.tiles[1].speaking);
    });

    await t.check('the microphone switch mutes alice on the media server, and unmutes her', async () => {
      await clickInPane(page, 'button.lk-button[data-lk-source="microphone"]');
      await media.waitFor((s) => micTrack(s)?.muted === true, { what: 'the microphone muted' });
      await paneUntil(page, 'the switch off', (p) => p.mic?.enabled === 'false');
      await app.screenshot(t.shotName('muted'));
      await clickInPane(page, 'button.lk-button[data-lk-source="microphone"]');
      await media.waitFor((s) => micTrack(s)?.muted === false, { what: 'the microphone on again' });
    });

    await t.check('leaving takes alice out of the room; the view says so and joins again', async () => {
      await clickInPane(page, 'button.lk-disconnect-button');
      await media.waitFor((s) => s.rooms.find((r) => r.name === ROOM)?.departed.some((d) => d.identity === ALICE && d.reason === 'client'),
        { what: 'alice to leave' });
      const left = await paneUntil(page, 'the left state', (p) => p.status === 'You left the voice channel.');
      assert.equal(left.room, false);
      await app.screenshot(t.shotName('left'));
      await clickInPane(page, '::-p-aria([name="Join again"][role="button"])');
      await paneUntil(page, 'the room again', (p) => p.room && p.tiles.length === 2);
      await media.waitFor((s) => (micTrack(s)?.packets > 0 ? true : null), { timeout: scaled(20000), what: 'alice back in the room' });
    }, { timeout: 45000 });

    await t.check('with the media server stopped, the failure to reach it is shown', async () => {
      await clickInPane(page, 'button.lk-disconnect-button');
      await paneUntil(page, 'the left state', (p) => p.status === 'You left the voice channel.');
      await media.close();
      await clickInPane(page, '::-p-aria([name="Join again"][role="button"])');
      const failed = await paneUntil(page, 'the failure', (p) => p.alert?.startsWith('Could not connect to the voice server'), scaled(30000));
      assert.equal(failed.room, false);
      t.log(`shown: ${failed.alert}`);
      await app.screenshot(t.shotName('media-server-down'));
    }, { timeout: 45000 });

    await t.check('a token answer with an empty body shows "Could not join voice", without a retry', async () => {
      await community.fault({ method: 'POST', path: '/api/voice/rtc/token', status: 200, body: '', times: 1 });
      await clickInPane(page, '::-p-aria([name="Join again"][role="button"])');
      const failed = await paneUntil(page, 'the failure', (p) => p.alert === 'Could not join voice');
      assert.equal(failed.room, false);
      assert.ok(!failed.text.includes('Join again'), 'no retry is offered');
      await app.screenshot(t.shotName('empty-token-answer'));
    }, { timeout: 45000 });
  }, { timeout: 240000 }),

  group('voice: a start while the server cannot be reached, then the server back', async (t) => {
    const { media, community } = await startVoice(t);
    const home = t.home('voice-back');
    let app = await voiceApp(t, { home, apiBaseUrl: community.url, label: 'voice-back-1' });
    await t.must('alice signed in with "remember"', async () => {
      await signInAs(app, 'alice', 'Алиса Морозова');
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    });

    await t.check('the token that failed is asked again once the session check answers, and the room shows', async () => {
      // The session's check and the token get no answer; the lists answer,
      // so that the voice channel can be opened.
      await community.replaceFaults({ pathRegex: '^/api/(account|voice)/', drop: true });
      app = await voiceApp(t, { home, apiBaseUrl: community.url, label: 'voice-back-2' });
      const { page } = app;
      await waitSignedIn(page, 'Алиса Морозова', scaled(20000));
      await openGroup(page, 'Nimbo HQ');
      await openChannel(page, '🎤Lounge');
      const failed = await paneUntil(page, 'the failure', (p) => p.alert === 'Failed to fetch');
      assert.equal(failed.room, false);
      await app.screenshot(t.shotName('offline'));

      const since = (await community.requests()).at(-1)?.seq ?? 0;
      await community.clearFaults();
      // The session is checked again every 10 s while the server was away.
      const back = await paneUntil(page, 'the room', (p) => p.room && p.text.includes(`Room: ${ROOM}`), scaled(30000)).catch(async (e) => {
        await app.screenshot(t.shotName('back-failed'));
        throw e;
      });
      assert.equal(back.alert, null);
      await app.screenshot(t.shotName('back'));
      const asked = (await community.requests()).filter((r) => r.seq > since && r.method === 'POST' && r.path === '/api/voice/rtc/token');
      assert.deepEqual(asked.map((r) => r.status), [200], 'the token is asked once more, and granted');
      await media.waitFor((s) => (micTrack(s)?.packets > 0 ? true : null), { timeout: scaled(20000), what: 'alice in the room' });
    }, { timeout: 75000 });
  }, { timeout: 180000 }),
];
