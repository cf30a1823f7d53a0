// The local media server against the real media client in the program's own
// engine: the page loads the client library, asks the community server for a
// room token, joins the room on the local media server with the fake
// microphone, and sees the participant that the test adds there speak, mute
// and leave.
import assert from 'node:assert/strict';
import { group, scaled } from './lib/runner.mjs';
import { startVoice, voiceApp, loadMediaClient } from './lib/media.mjs';

const ROOM = 'nimbo-channel-2'; // "Lounge", the seed's voice channel

// What the page's room knows, as plain data.
function roomView(page) {
  return page.evaluate(() => {
    const v = window.__voice;
    const room = v.room;
    const pub = (p) => [...p.trackPublications.values()].map((t) => ({
      sid: t.trackSid, kind: t.kind, source: t.source, muted: t.isMuted, subscribed: Boolean(t.isSubscribed),
      live: t.track?.mediaStreamTrack?.readyState === 'live',
    }));
    return {
      state: room.state,
      local: { identity: room.localParticipant.identity, name: room.localParticipant.name, tracks: pub(room.localParticipant) },
      remote: [...room.remoteParticipants.values()].map((p) => ({
        identity: p.identity, name: p.name, speaking: p.isSpeaking, level: p.audioLevel, tracks: pub(p),
      })),
      activeSpeakers: room.activeSpeakers.map((p) => p.identity),
      events: v.events.slice(),
    };
  });
}

// A plain panel over the page listing the room as the client sees it, for
// the screenshots (the program's own voice view is not used here).
function drawRoom(page) {
  return page.evaluate(() => {
    const room = window.__voice.room;
    let panel = document.getElementById('voice-double-panel');
    if (!panel) {
      panel = document.createElement('pre');
      panel.id = 'voice-double-panel';
      panel.style.cssText = 'position:fixed;left:24px;bottom:24px;z-index:99999;margin:0;padding:12px 16px;'
        + 'background:#101826;color:#e2e8f0;font:14px monospace;border:1px solid #475569;border-radius:8px';
      document.body.appendChild(panel);
    }
    const line = (p) => {
      const mic = [...p.trackPublications.values()].find((t) => t.kind === 'audio');
      return `${p.isSpeaking ? 'SPEAKING' : 'silent  '}  ${p.name || p.identity}  level ${p.audioLevel.toFixed(2)}  mic ${mic ? (mic.isMuted ? 'muted' : 'on') : 'none'}`;
    };
    panel.textContent = [`room ${room.name} (${room.state})`, line(room.localParticipant),
      ...[...room.remoteParticipants.values()].map(line)].join('\n');
  });
}

async function pageUntil(page, what, fn, timeout = scaled(10000)) {
  const began = Date.now();
  let last;
  while (Date.now() - began < timeout) {
    last = await roomView(page);
    if (fn(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the page's room never showed ${what}; it shows ${JSON.stringify(last)}`);
}

// Why its groups run while no other group does.
const ALONE = 'two programs in one room; the speaking judged from the audio';

export default [
  group('voice: the media client joins the local media server in the real engine', async (t) => {
    const { media, community } = await startVoice(t);
    const app = await voiceApp(t, { apiBaseUrl: community.url, label: 'voice-double' });
    const { page } = app;
    const session = community.server.tokenFor('alice');
    let grant;
    let bob;

    await t.must('the media client library loads into the page', async () => {
      const version = await loadMediaClient(page);
      assert.match(String(version), /^2\.19\./);
      assert.equal(await page.evaluate(() => typeof RTCPeerConnection), 'function');
    });

    await t.must('the community server grants a token naming the media server', async () => {
      grant = await page.evaluate(async (base, token) => {
        const r = await fetch(`${base}/api/voice/rtc/token`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
          body: JSON.stringify({ channel_id: 2 }),
        });
        return { status: r.status, body: await r.json() };
      }, community.url, session);
      assert.equal(grant.status, 200, JSON.stringify(grant.body));
      assert.equal(grant.body.url, media.url);
      assert.equal(grant.body.room_name, ROOM);
      assert.equal(media.verify(grant.body.token).room, ROOM);
    });

    await t.must('a wrong token is refused with the media server\'s reason', async () => {
      const refused = await page.evaluate(async (url, token) => {
        const room = new window.LivekitClient.Room();
        try {
          await room.connect(url, token);
          await room.disconnect();
          return { connected: true };
        } catch (e) {
          return { message: e.message, reason: e.reason, status: e.status };
        }
      }, grant.body.url, `${grant.body.token.slice(0, -4)}AAAA`);
      assert.match(refused.message ?? '', /signature is invalid/, JSON.stringify(refused));
      assert.equal(refused.status, 401, JSON.stringify(refused));
      assert.ok(media.log().some((e) => e.kind === 'refused' && e.status === 401), 'the media server noted the refusal');
    });

    await t.must('the room connects (after the client falls back to the classic signalling path)', async () => {
      const joined = await page.evaluate(async (url, token) => {
        const { Room, RoomEvent } = window.LivekitClient;
        const room = new Room();
        const events = [];
        window.__voice = { room, events };
        const note = (name) => (...args) => {
          const p = args.find((a) => a && typeof a === 'object' && 'identity' in a);
          events.push(p ? `${name}:${p.identity}` : name);
        };
        for (const name of ['ParticipantConnected', 'ParticipantDisconnected', 'TrackSubscribed', 'TrackUnsubscribed',
          'TrackMuted', 'TrackUnmuted', 'ActiveSpeakersChanged', 'Disconnected', 'LocalTrackPublished']) {
          room.on(RoomEvent[name], note(name));
        }
        await room.connect(url, token);
        return { state: room.state, identity: room.localParticipant.identity, name: room.localParticipant.name, sid: room.localParticipant.sid };
      }, grant.body.url, grant.body.token);
      assert.equal(joined.state, 'connected');
      assert.equal(joined.identity, '1');
      assert.equal(joined.name, 'Алиса Морозова');
      const alice = media.participant(ROOM, '1');
      assert.equal(alice?.sid, joined.sid);
      assert.equal(alice.kind, 'client');
      assert.ok(media.log().some((e) => e.kind === 'refused' && e.path === '/rtc/v1' && e.status === 404),
        'the single-connection path was tried and refused first');
    }, { timeout: 45000 });

    await t.must('the fake microphone is published and its audio reaches the media server', async () => {
      await page.evaluate(() => window.__voice.room.localParticipant.setMicrophoneEnabled(true));
      const alice = await media.waitFor((s) => {
        const p = s.rooms.find((r) => r.name === ROOM)?.participants.find((x) => x.identity === '1');
        const track = p?.tracks.find((x) => x.source === 'microphone');
        return track?.packets > 10 && p.publisher === 'connected' ? p : null;
      }, { timeout: scaled(20000), what: 'audio packets of the published microphone' });
      const track = alice.tracks.find((x) => x.source === 'microphone');
      assert.equal(track.type, 'audio');
      assert.equal(track.muted, false);
      assert.ok(alice.requests.includes('addTrack'));
      const view = await roomView(page);
      assert.deepEqual(view.local.tracks.map((x) => [x.source, x.sid]), [['microphone', track.sid]]);
    }, { timeout: 30000 });

    await t.must('a participant added to the room shows with its name and its audio is received', async () => {
      bob = media.addParticipant(ROOM, { identity: 'bob', name: 'Bob Carter', tone: 440 });
      const view = await pageUntil(page, 'bob with a live, subscribed audio track', (v) => {
        const b = v.remote.find((p) => p.identity === 'bob');
        return b?.tracks.some((x) => x.kind === 'audio' && x.subscribed && x.live);
      }, scaled(20000));
      assert.equal(view.remote.find((p) => p.identity === 'bob').name, 'Bob Carter');
      assert.ok(view.events.includes('ParticipantConnected:bob'), view.events.join(' '));
      const received = await page.evaluate(async () => {
        const pub = [...window.__voice.room.remoteParticipants.get('bob').trackPublications.values()][0];
        for (let i = 0; i < 50; i += 1) {
          const stats = await pub.track.receiver.getStats();
          let packets = 0;
          stats.forEach((s) => { if (s.type === 'inbound-rtp') packets += s.packetsReceived ?? 0; });
          if (packets > 10) return packets;
          await new Promise((r) => setTimeout(r, 100));
        }
        return 0;
      });
      assert.ok(received > 10, 'RTP from the media server arrives on the subscriber connection');
      const alice = media.participant(ROOM, '1');
      assert.equal(alice.subscriber, 'connected');
      assert.deepEqual(alice.subscriptions, [bob.tracks[0].sid]);
    }, { timeout: 30000 });

    await t.check('its tone is decoded and played in the page', async () => {
      const heard = await page.evaluate(async () => {
        const pub = [...window.__voice.room.remoteParticipants.get('bob').trackPublications.values()][0];
        const element = pub.track.attach();
        element.id = 'voice-double-bob';
        document.body.appendChild(element);
        let last = {};
        for (let i = 0; i < 50; i += 1) {
          const stats = await pub.track.receiver.getStats();
          stats.forEach((s) => { if (s.type === 'inbound-rtp') last = { codec: s.codecId, energy: s.totalAudioEnergy, level: s.audioLevel, samples: s.totalSamplesReceived }; });
          if (last.energy > 0) break;
          await new Promise((r) => setTimeout(r, 100));
        }
        return { ...last, paused: element.paused };
      });
      t.log(`bob's audio in the page: ${JSON.stringify(heard)}`);
      assert.ok(heard.energy > 0, JSON.stringify(heard));
    });

    await t.check('its speaking state and level reach the page, and end', async () => {
      media.setSpeaking(ROOM, 'bob', true, 0.6);
      let view = await pageUntil(page, 'bob speaking', (v) => v.remote.find((p) => p.identity === 'bob')?.speaking);
      assert.ok(Math.abs(view.remote[0].level - 0.6) < 1e-6, `level ${view.remote[0].level}`);
      assert.deepEqual(view.activeSpeakers, ['bob']);
      await drawRoom(page);
      await app.screenshot(t.shotName('bob-speaking'));
      media.setSpeaking(ROOM, 'bob', false);
      view = await pageUntil(page, 'bob silent', (v) => v.remote.find((p) => p.identity === 'bob')?.speaking === false);
      assert.deepEqual(view.activeSpeakers, []);
    });

    await t.check('its mute and unmute reach the page', async () => {
      media.setMuted(ROOM, 'bob', true);
      await pageUntil(page, 'bob muted', (v) => v.remote.find((p) => p.identity === 'bob')?.tracks[0]?.muted === true);
      await drawRoom(page);
      await app.screenshot(t.shotName('bob-muted'));
      media.setMuted(ROOM, 'bob', false);
      const view = await pageUntil(page, 'bob unmuted', (v) => v.remote.find((p) => p.identity === 'bob')?.tracks[0]?.muted === false);
      assert.ok(view.events.includes('TrackMuted:bob') && view.events.includes('TrackUnmuted:bob'), view.events.join(' '));
    });

    await t.check('the page muting its microphone shows on the media server', async () => {
      await page.evaluate(() => window.__voice.room.localParticipant.setMicrophoneEnabled(false));
      await media.waitFor((s) => s.rooms[0].participants.find((p) => p.identity === '1')?.tracks[0]?.muted === true,
        { what: 'the microphone muted' });
      await page.evaluate(() => window.__voice.room.localParticipant.setMicrophoneEnabled(true));
      await media.waitFor((s) => s.rooms[0].participants.find((p) => p.identity === '1')?.tracks[0]?.muted === false,
        { what: 'the microphone on again' });
    });

    await t.check('the added participant leaving is seen by the page', async () => {
      media.removeParticipant(ROOM, 'bob');
      const view = await pageUntil(page, 'bob gone', (v) => !v.remote.some((p) => p.identity === 'bob'));
      assert.ok(view.events.includes('ParticipantDisconnected:bob'), view.events.join(' '));
    });

    await t.check('the page unpublishing its microphone and publishing it again shows on the media server', async () => {
      const mic = (s) => s.rooms.find((r) => r.name === ROOM)?.participants.find((p) => p.identity === '1')?.tracks ?? [];
      const first = mic(media.state())[0].sid;
      await page.evaluate(async () => {
        const { localParticipant } = window.__voice.room;
        const pub = [...localParticipant.trackPublications.values()][0];
        await localParticipant.unpublishTrack(pub.track);
      });
      await media.waitFor((s) => mic(s).length === 0, { what: 'the microphone unpublished' });
      assert.ok(media.log().some((e) => e.kind === 'unpublish' && e.track === first));
      await page.evaluate(() => window.__voice.room.localParticipant.setMicrophoneEnabled(true));
      const again = await media.waitFor((s) => (mic(s)[0]?.packets > 5 ? mic(s)[0] : null), { timeout: scaled(15000), what: 'the microphone again' });
      assert.notEqual(again.sid, first);
    }, { timeout: 30000 });

    await t.check('leaving the room is seen by the media server', async () => {
      await page.evaluate(() => window.__voice.room.disconnect());
      const room = await media.waitFor((s) => {
        const r = s.rooms.find((x) => x.name === ROOM);
        return r?.departed.some((d) => d.identity === '1') ? r : null;
      }, { what: 'the page\'s participant to leave' });
      assert.equal(room.departed.find((d) => d.identity === '1').reason, 'client');
      assert.deepEqual(room.participants, []);
    });

    await t.check('with the media server stopped, joining fails with the client\'s error', async () => {
      await media.close();
      const failed = await page.evaluate(async (url, token) => {
        const room = new window.LivekitClient.Room();
        try {
          await room.connect(url, token);
          return { connected: true };
        } catch (e) {
          return { message: e.message, name: e.name, reason: e.reason };
        }
      }, grant.body.url, grant.body.token);
      assert.ok(!failed.connected && failed.message, JSON.stringify(failed));
      t.log(`the client's error: ${JSON.stringify(failed)}`);
    }, { timeout: 45000 });
  }, { timeout: 240000, alone: ALONE }),

  group('voice: two programs in one room hear each other through the media server', async (t) => {
    const { media, community } = await startVoice(t);
    const apps = [];
    for (const login of ['alice', 'bob']) {
      const app = await voiceApp(t, { apiBaseUrl: community.url, label: `voice-double-${login}` });
      await loadMediaClient(app.page);
      apps.push({ login, app });
    }

    await t.must('both join the room with their microphones on', async () => {
      for (const { login, app } of apps) {
        await app.page.evaluate(async (base, session) => {
          const r = await fetch(`${base}/api/voice/rtc/token`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session}` },
            body: JSON.stringify({ channel_id: 2 }),
          });
          const { url, token } = await r.json();
          const room = new window.LivekitClient.Room();
          window.__voice = { room, events: [] };
          await room.connect(url, token);
          await room.localParticipant.setMicrophoneEnabled(true);
        }, community.url, community.server.tokenFor(login));
      }
      await media.waitFor((s) => s.rooms[0]?.participants.filter((p) => p.tracks[0]?.packets > 10).length === 2,
        { timeout: scaled(20000), what: 'both microphones at the media server' });
    }, { timeout: 60000 });

    await t.check('each plays the other\'s fake microphone', async () => {
      for (const { login, app } of apps) {
        // The fake microphone beeps about once a second: the loudest level
        // over a few seconds shows the beeps, not decoder noise.
        const heard = await app.page.evaluate(async () => {
          const { room } = window.__voice;
          let loudest = 0;
          let from = null;
          for (let i = 0; i < 100 && loudest < 0.1; i += 1) {
            const other = [...room.remoteParticipants.values()][0];
            const pub = other && [...other.trackPublications.values()][0];
            if (pub?.track) {
              if (!pub.track.attachedElements.length) document.body.appendChild(pub.track.attach());
              const stats = await pub.track.receiver.getStats();
              stats.forEach((s) => { if (s.type === 'inbound-rtp') loudest = Math.max(loudest, s.audioLevel ?? 0); });
              from = other.name;
            }
            await new Promise((r) => setTimeout(r, 50));
          }
          return { from, loudest };
        });
        assert.ok(heard.loudest > 0.1, `${login} never played the other's beeps: ${JSON.stringify(heard)}`);
        t.log(`${login} hears ${heard.from} (loudest level ${heard.loudest.toFixed(2)})`);
      }
    }, { timeout: 40000 });
  }, { timeout: 150000, alone: ALONE }),

  group('voice: the media server judges the page\'s own speaking from its audio', async (t) => {
    const { media, community } = await startVoice(t, { media: { speakingFromAudio: true } });
    const app = await voiceApp(t, { apiBaseUrl: community.url, label: 'voice-double-speaking' });
    const { page } = app;
    const token = media.token({ room: ROOM, identity: 'carol', name: 'Carol' });

    await t.must('the page joins with its microphone', async () => {
      await loadMediaClient(page);
      await page.evaluate(async (url, tok) => {
        const { Room, RoomEvent } = window.LivekitClient;
        const room = new Room();
        const events = [];
        window.__voice = { room, events };
        room.on(RoomEvent.ActiveSpeakersChanged, (list) => events.push(`speakers:${list.map((p) => p.identity).join(',')}`));
        await room.connect(url, tok);
        await room.localParticipant.setMicrophoneEnabled(true);
      }, media.url, token);
    }, { timeout: 45000 });

    await t.check('the fake microphone\'s beeps light the page\'s own participant, and its pauses end it', async () => {
      const view = await pageUntil(page, 'its own participant speaking and silent again',
        (v) => v.events.includes('speakers:carol') && v.events.lastIndexOf('speakers:') > v.events.indexOf('speakers:carol'), 20000);
      const spoke = media.log().filter((e) => e.kind === 'speaking' && e.identity === 'carol' && e.fromAudio);
      assert.ok(spoke.some((e) => e.speaking) && spoke.some((e) => !e.speaking), JSON.stringify(spoke.slice(0, 4)));
      t.log(`speaking changes in the first seconds: ${spoke.length}; page events: ${view.events.slice(0, 6).join(' ')}`);
    }, { timeout: 30000 });
  }, { timeout: 120000, alone: ALONE }),
];
