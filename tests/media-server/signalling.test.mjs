// A client's life in a room, seen from both ends: join, publish, the added
// participant's audio, speaking, mute, two clients hearing each other,
// leaving.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startMediaServer } from './server.mjs';
import { SignalClient, proto } from './client.mjs';

const { ParticipantInfo_State, TrackSource, TrackType, DisconnectReason } = proto;

async function setUp(t, options = {}) {
  const media = await startMediaServer({ port: 0, apiSecret: 'test-secret', ...options });
  const clients = [];
  const join = async (identity, options) => {
    const c = await SignalClient.connect(media.url, media.token({ room: 'r', identity, name: identity.toUpperCase() }), options);
    clients.push(c);
    return c;
  };
  t.after(async () => {
    for (const c of clients) await c.close();
    await media.close();
  });
  return { media, join };
}

const person = (media, identity) => media.participant('r', identity);

test('join: the room, the participant and who is there already, with their tracks', async (t) => {
  const { media, join } = await setUp(t);
  const bob = media.addParticipant('r', { identity: 'bob', name: 'Bob', muted: true });
  const ann = await join('ann');
  const j = ann.join;
  assert.equal(j.room.name, 'r');
  assert.equal(j.room.numParticipants, 2);
  assert.deepEqual([j.participant.identity, j.participant.name, j.participant.sid], ['ann', 'ANN', person(media, 'ann').sid]);
  assert.ok(j.participant.permission.canPublish && j.participant.permission.canSubscribe);
  assert.deepEqual(j.otherParticipants.map((p) => [p.identity, p.name, p.state]), [['bob', 'Bob', ParticipantInfo_State.ACTIVE]]);
  const [track] = j.otherParticipants[0].tracks;
  assert.deepEqual([track.sid, track.type, track.source, track.muted], [bob.tracks[0].sid, TrackType.AUDIO, TrackSource.MICROPHONE, true]);
  assert.deepEqual(j.iceServers, []);
  assert.equal(j.subscriberPrimary, false);
  assert.ok(j.pingInterval > 0 && j.pingTimeout > j.pingInterval);
  assert.ok(j.serverInfo.version);

  const sent = ann.ping();
  const pong = await ann.next('pongResp');
  assert.equal(pong.lastPingTimestamp, sent);
  assert.equal(person(media, 'ann').pings, 1);
});

test('publish: the track is announced, the media arrives, the others learn of it', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const ben = await join('ben');
  assert.equal((await ann.next('update', (u) => u.participants[0].identity === 'ben')).participants[0].state, ParticipantInfo_State.JOINED);

  const track = await ann.publishAudio();
  assert.match(track.sid, /^TR_/);
  assert.equal(track.source, TrackSource.MICROPHONE);
  const seen = await media.waitFor((s) => {
    const a = s.rooms[0].participants.find((p) => p.identity === 'ann');
    return a.publisher === 'connected' && a.state === 'active' && a.tracks[0]?.packets > 5 ? a : null;
  }, { what: 'ann\'s audio' });
  assert.equal(seen.tracks[0].sid, track.sid);
  assert.deepEqual(seen.requests.filter((r) => r !== 'trickle').slice(0, 2), ['addTrack', 'offer']);
  assert.ok(seen.requests.indexOf('trickle') < seen.requests.indexOf('offer'), 'a candidate before the offer is kept');

  // ben gets ann's track and, subscribing to everything, its audio.
  await ben.next('update', (u) => u.participants[0].tracks.some((x) => x.sid === track.sid));
  const remote = await ben.until('ann\'s audio at ben', () => ben.remoteTracks.find((r) => r.packets > 5));
  assert.equal(remote.streamId, `${person(media, 'ann').sid}|${track.sid}`);
  assert.ok(Object.values(ben.lastOffer.midToTrackId).includes(track.sid));
  assert.deepEqual(person(media, 'ben').subscriptions, [track.sid]);

  // Muting goes to the others as a participant update with a newer version.
  const annAtBen = () => ben.responses.filter((r) => r.kind === 'update' && r.value.participants[0].identity === 'ann').map((r) => r.value.participants[0]);
  await ben.until('ann active at ben', () => annAtBen().some((p) => p.state === ParticipantInfo_State.ACTIVE));
  const before = Math.max(...annAtBen().map((p) => p.version));
  ann.mute(track.sid, true);
  const muted = await ben.next('update', (u) => u.participants[0].tracks[0]?.muted === true);
  assert.ok(muted.participants[0].version > before);
  await media.waitFor((s) => s.rooms[0].participants.find((p) => p.identity === 'ann').tracks[0].muted, { what: 'ann muted' });
});

test('an added participant: its silence is heard, its speaking and mute are sent, it leaves', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const bob = media.addParticipant('r', { identity: 'bob', name: 'Bob' });
  const joined = await ann.next('update', (u) => u.participants[0].identity === 'bob');
  assert.equal(joined.participants[0].tracks[0].sid, bob.tracks[0].sid);
  const heard = await ann.until('bob\'s audio', () => ann.remoteTracks.find((r) => r.packets > 5));
  assert.equal(heard.streamId, `${bob.sid}|${bob.tracks[0].sid}`);

  media.setSpeaking('r', 'bob', true, 0.7);
  let speakers = (await ann.next('speakersChanged')).speakers;
  assert.deepEqual(speakers.map((s) => [s.sid, Math.round(s.level * 10) / 10, s.active]), [[bob.sid, 0.7, true]]);
  media.setSpeaking('r', 'bob', false);
  speakers = (await ann.next('speakersChanged')).speakers;
  assert.deepEqual(speakers.map((s) => [s.sid, s.level, s.active]), [[bob.sid, 0, false]]);

  media.setMuted('r', 'bob', true);
  assert.equal((await ann.next('update', (u) => u.participants[0].identity === 'bob')).participants[0].tracks[0].muted, true);
  assert.equal(person(media, 'bob').tracks[0].muted, true);

  media.removeParticipant('r', 'bob');
  const gone = await ann.next('update', (u) => u.participants[0].identity === 'bob' && u.participants[0].state === ParticipantInfo_State.DISCONNECTED);
  assert.ok(gone);
  await media.waitFor(() => person(media, 'ann').subscriptions.length === 0, { what: 'bob\'s track dropped' });
  assert.deepEqual(media.state().rooms[0].departed.map((d) => [d.identity, d.reason]), [['bob', 'removed']]);
});

test('a real client muted by the server is told so', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const track = await ann.publishAudio();
  media.setMuted('r', 'ann', true);
  const mute = await ann.next('mute');
  assert.deepEqual([mute.sid, mute.muted], [track.sid, true]);
});

test('leaving: by leave, by closing the socket, and by the same identity joining again', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const ben = await join('ben');
  const cat = await join('cat');
  ben.leave();
  await ann.next('update', (u) => u.participants[0].identity === 'ben' && u.participants[0].state === ParticipantInfo_State.DISCONNECTED);
  await cat.publishAudio();
  await media.waitFor(() => person(media, 'cat').publisher === 'connected', { what: 'cat connected' });
  cat.ws.close();
  await ann.next('update', (u) => u.participants[0].identity === 'cat' && u.participants[0].state === ParticipantInfo_State.DISCONNECTED);
  await media.waitFor(() => media.log().some((e) => e.kind === 'peer' && e.identity === 'cat' && e.state === 'closed'),
    { what: 'the server\'s end of cat\'s connection closed with the socket' });

  const again = await join('ann');
  const told = await ann.next('leave');
  assert.equal(told.reason, DisconnectReason.DUPLICATE_IDENTITY);
  assert.equal(await ann.closed, 1000);
  assert.equal(person(media, 'ann').sid, again.join.participant.sid);
  assert.deepEqual(media.state().rooms[0].departed.map((d) => [d.identity, d.reason]),
    [['ben', 'client'], ['cat', 'closed'], ['ann', 'replaced']]);
});

test('speaking judged from a client\'s audio levels, when asked for, reaches everyone in the room', async (t) => {
  const { media, join } = await setUp(t, { speakingFromAudio: true });
  const ann = await join('ann');
  const ben = await join('ben');
  await ann.publishAudio();
  const annSid = ann.join.participant.sid;
  ann.loudness = 10; // -10 dBov: talking
  for (const c of [ann, ben]) {
    const [s] = (await c.next('speakersChanged', (v) => v.speakers[0]?.active)).speakers;
    assert.equal(s.sid, annSid);
    assert.ok(s.level > 0.2 && s.level <= 1, `level ${s.level}`);
  }
  // What a client last heard of ann's speaking (timers may jitter on a busy
  // machine, so the last word counts, not the order of the words).
  const lastWord = (c) => c.responses.filter((r) => r.kind === 'speakersChanged' && r.value.speakers[0]?.sid === annSid).at(-1)?.value.speakers[0];
  ann.loudness = 127;
  await ben.until('ann silent at ben', () => lastWord(ben)?.active === false && !person(media, 'ann').speaking);

  // Muting ends speaking at once, even while loud packets still come.
  ann.loudness = 10;
  await ben.until('ann speaking again at ben', () => lastWord(ben)?.active);
  ann.mute(person(media, 'ann').tracks[0].sid, true);
  await ben.until('ann silent after the mute', () => lastWord(ben)?.active === false && !person(media, 'ann').speaking);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(lastWord(ben).active, false, 'a muted track stays silent');

  // Off (the default): only the test controls say who speaks.
  const quiet = await setUp(t);
  const cat = await quiet.join('cat');
  const dan = await quiet.join('dan');
  await cat.publishAudio();
  cat.loudness = 10;
  await quiet.media.waitFor(() => quiet.media.participant('r', 'cat').tracks[0]?.packets > 40, { what: 'cat\'s audio' });
  assert.ok(!dan.responses.some((r) => r.kind === 'speakersChanged'));
});

test('two clients hear each other through the server', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const ben = await join('ben');
  const [a, b] = await Promise.all([ann.publishAudio(), ben.publishAudio()]);
  const heardByBen = await ben.until('ann at ben', () => ben.remoteTracks.find((r) => r.packets > 5));
  const heardByAnn = await ann.until('ben at ann', () => ann.remoteTracks.find((r) => r.packets > 5));
  assert.equal(heardByBen.streamId, `${ann.join.participant.sid}|${a.sid}`);
  assert.equal(heardByAnn.streamId, `${ben.join.participant.sid}|${b.sid}`);
  assert.deepEqual(person(media, 'ann').subscriptions, [b.sid]);
});

test('an added participant with a tone sends it in µ-law on a line that offers that codec only', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const bob = media.addParticipant('r', { identity: 'bob', tone: 1000 });
  assert.equal(bob.tracks[0].mimeType, 'audio/PCMU');
  const heard = await ann.until('bob\'s tone', () => ann.remoteTracks.find((r) => r.packets > 5));
  assert.equal(heard.payloadType, 0);
  assert.equal(heard.last.length, 160, '20 ms at 8 kHz');
  assert.ok(new Set(heard.last).size > 4, 'a tone, not a constant');
  const audioLine = ann.lastOffer.sdp.split('\r\n').find((l) => l.startsWith('m=audio'));
  assert.match(audioLine, / 0$/);
  assert.throws(() => media.addParticipant('r', { identity: 'cat', tone: 5 }), /tone must be a frequency/);
});

test('a client whose pings stop is taken out after the ping time-out', async (t) => {
  const { media, join } = await setUp(t, { pingTimeoutMs: 300 });
  const ann = await join('ann');
  const ben = await join('ben');
  ann.ping();
  await ann.next('pongResp');
  const told = await ann.next('leave', () => true, 3000);
  assert.equal(told.reason, DisconnectReason.SIGNAL_CLOSE);
  await ben.next('update', (u) => u.participants[0].identity === 'ann' && u.participants[0].state === ParticipantInfo_State.DISCONNECTED);
  assert.deepEqual(media.state().rooms[0].departed.map((d) => [d.identity, d.reason]), [['ann', 'timeout']]);
  assert.ok(person(media, 'ben'), 'a client that never pinged stays');
});

test('unpublishing: the client stops sending on the line, the track goes for everyone', async (t) => {
  const { media, join } = await setUp(t);
  const ann = await join('ann');
  const ben = await join('ben');
  const track = await ann.publishAudio();
  await media.waitFor(() => person(media, 'ben').subscriptions.includes(track.sid), { what: 'ben subscribed' });
  await ann.unpublish();
  assert.equal((await ann.next('trackUnpublished')).trackSid, track.sid);
  await ben.next('update', (u) => u.participants[0].identity === 'ann' && u.participants[0].tracks.length === 0);
  assert.deepEqual(person(media, 'ann').tracks, []);
  await media.waitFor(() => person(media, 'ben').subscriptions.length === 0, { what: 'ben\'s subscription dropped' });
  assert.ok(media.log().some((e) => e.kind === 'unpublish' && e.track === track.sid));
});
