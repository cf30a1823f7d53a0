// A local media server for tests: the signalling of the media client (binary
// protobuf SignalRequest / SignalResponse over a WebSocket at /rtc, the room
// access token in the query) and a WebRTC peer per connection, enough for a
// real client to join a room, publish its microphone and hear and see the
// participants that a test adds through /__test/.
//
//   node tests/media-server/server.mjs [--port N] [--host 127.0.0.1] [--api-key K]
//
// The API secret that checks the tokens comes from $LIVEKIT_API_SECRET (never
// from the command line, where other users could read it); the API key from
// --api-key or $LIVEKIT_API_KEY. See README.md.
import http from 'node:http';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { TokenError, verifyAccessToken, signAccessToken } from './token.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { WebSocketServer } = require('ws');
const proto = require('@livekit/protocol');
const werift = require('werift');

export const DEFAULT_PORT = 7880;
export const DEFAULT_HOST = '127.0.0.1';
export const DEFAULT_API_KEY = 'nimbo-local';
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1']);
const SERVER_VERSION = '1.9.0';
const SERVER_PROTOCOL = 16;
const PING_INTERVAL_S = 5;
const PING_TIMEOUT_S = 15;
const LOG_LIMIT = 5000;
// One 20 ms Opus frame of silence, as encoders send it.
const OPUS_SILENCE = Buffer.from([0xf8, 0xff, 0xfe]);

const {
  SignalRequest, SignalResponse, JoinResponse, ParticipantInfo, ParticipantInfo_State, ParticipantInfo_Kind,
  ParticipantPermission, TrackInfo, TrackType, TrackSource, Room: RoomInfo, ServerInfo, ServerInfo_Edition,
  SessionDescription, TrickleRequest, SignalTarget, TrackPublishedResponse, TrackUnpublishedResponse,
  ParticipantUpdate, SpeakersChanged, SpeakerInfo, LeaveRequest, LeaveRequest_Action, DisconnectReason,
  MuteTrackRequest, Pong, Codec, ClientConfiguration,
} = proto;

function newSid(prefix) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789';
  const bytes = randomBytes(12);
  let out = '';
  for (const b of bytes) out += alphabet[b % alphabet.length];
  return `${prefix}_${out}`;
}

const enumName = (e, v) => String(e[v] ?? v).toLowerCase();
const LOOPBACK_CANDIDATE = / (127\.0\.0\.1|::1) \d+ typ /;

// A description with the loopback candidates only: the clients run on this
// machine, and other addresses of it only slow the checks down.
function loopbackOnly(sdp) {
  return sdp.split('\r\n').filter((line) => !line.startsWith('a=candidate:') || LOOPBACK_CANDIDATE.test(line)).join('\r\n');
}

// ---------------------------------------------------------------- tracks

class PublishedTrack {
  constructor(owner, { cid = '', name = '', type = TrackType.AUDIO, source = TrackSource.MICROPHONE, muted = false,
    mimeType = '' }) {
    Object.assign(this, { owner, cid, name, type, source, muted, mimeType });
    this.sid = newSid('TR');
    this.mid = '';
    this.detector = null; // speaking judged from a real client's audio, when asked for
    this.levelId = undefined; // the audio-level header extension's id on its line
    this.packets = 0;
    this.sinks = new Set();
  }

  info() {
    return new TrackInfo({
      sid: this.sid, type: this.type, name: this.name, muted: this.muted, source: this.source,
      mimeType: this.mimeType, mid: this.mid,
    });
  }

  // One RTP packet from the publisher: every subscriber's sender gets its own
  // copy (a sender rewrites the header), without the publisher's header
  // extensions, whose ids were agreed on another connection.
  push(rtp) {
    this.packets += 1;
    for (const sink of this.sinks) {
      const copy = rtp.clone();
      copy.header.extensions = [];
      copy.header.extension = false;
      copy.header.extensionProfile = 0xbede;
      sink.writeRtp(copy);
    }
  }

  json() {
    return {
      sid: this.sid, cid: this.cid, name: this.name, type: enumName(TrackType, this.type),
      source: enumName(TrackSource, this.source), muted: this.muted, mimeType: this.mimeType,
      receiving: this.packets > 0, packets: this.packets, subscribers: this.sinks.size,
    };
  }
}

// Sends Opus silence every 20 ms for the tracks of added participants while
// someone listens.
class SilenceSource {
  constructor(track) {
    this.track = track;
    this.seq = randomBytes(2).readUInt16BE(0);
    this.timestamp = randomBytes(4).readUInt32BE(0);
    this.timer = setInterval(() => this.tick(), 20);
    this.timer.unref();
  }

  tick() {
    this.seq = (this.seq + 1) & 0xffff;
    this.timestamp = (this.timestamp + 960) >>> 0;
    if (this.track.sinks.size === 0) return;
    const header = new werift.RtpHeader({
      payloadType: 111, sequenceNumber: this.seq, timestamp: this.timestamp, ssrc: 1, marker: false,
    });
    this.track.push(new werift.RtpPacket(header, OPUS_SILENCE));
  }

  stop() {
    clearInterval(this.timer);
  }
}

// G.711 µ-law of one 16-bit sample.
function ulaw(sample) {
  let s = Math.max(-32635, Math.min(32635, Math.round(sample)));
  const sign = s < 0 ? 0x80 : 0;
  if (sign) s = -s;
  s += 0x84;
  let exponent = 7;
  for (let mask = 0x4000; (s & mask) === 0 && exponent > 0; mask >>= 1) exponent -= 1;
  const mantissa = (s >> (exponent + 3)) & 0x0f;
  return ~(sign | (exponent << 4) | mantissa) & 0xff;
}

// A steady tone in µ-law (8 kHz, 20 ms a packet): audio that a subscriber
// can be shown to decode, where Opus silence decodes to nothing.
class ToneSource extends SilenceSource {
  constructor(track, hz) {
    super(track);
    this.hz = hz;
    this.sample = 0;
  }

  tick() {
    this.seq = (this.seq + 1) & 0xffff;
    this.timestamp = (this.timestamp + 160) >>> 0;
    if (this.track.sinks.size === 0) return;
    const payload = Buffer.alloc(160);
    for (let i = 0; i < 160; i += 1) {
      payload[i] = ulaw(8000 * Math.sin((2 * Math.PI * this.hz * (this.sample + i)) / 8000));
    }
    this.sample = (this.sample + 160) % 8000;
    const header = new werift.RtpHeader({ payloadType: 0, sequenceNumber: this.seq, timestamp: this.timestamp, ssrc: 1 });
    this.track.push(new werift.RtpPacket(header, payload));
  }
}

// Speaking of a real client, judged from the audio level that the client puts
// in each packet's header (RFC 6464: 0 to 127, in -dBov). A packet louder than
// -40 dBov is loud; speaking starts with two loud packets within 500 ms (one
// is a click) and ends after 300 ms without one (speech keeps it on across
// short pauses).
const AUDIO_LEVEL_URI = 'urn:ietf:params:rtp-hdrext:ssrc-audio-level';
const SPEAKING_DBOV = 40;
const START_WINDOW_MS = 500;
const END_AFTER_MS = 300;

class SpeakingDetector {
  constructor(onChange, clock = Date.now) {
    this.onChange = onChange;
    this.clock = clock;
    this.loud = []; // [time, linear level] of the loud packets of the last START_WINDOW_MS
    this.speaking = false;
    this.level = 0;
    this.sentAt = 0;
  }

  // The track was muted: silent at once, whatever comes next.
  reset() {
    this.loud = [];
    if (this.speaking) {
      this.speaking = false;
      this.level = 0;
      this.onChange(false, 0);
    }
  }

  add(dbov) {
    const now = this.clock();
    if (dbov < SPEAKING_DBOV) this.loud.push([now, 10 ** (-dbov / 20)]);
    while (this.loud.length && now - this.loud[0][0] > START_WINDOW_MS) this.loud.shift();
    const lastLoud = this.loud.at(-1)?.[0] ?? -Infinity;
    const speaking = this.speaking ? now - lastLoud <= END_AFTER_MS : this.loud.length >= 2;
    const level = speaking && this.loud.length
      ? Math.round((this.loud.reduce((sum, [, l]) => sum + l, 0) / this.loud.length) * 1000) / 1000
      : 0;
    if (speaking !== this.speaking || (speaking && Math.abs(level - this.level) > 0.05 && now - this.sentAt > 200)) {
      this.speaking = speaking;
      this.level = level;
      this.sentAt = now;
      this.onChange(speaking, level);
    }
  }
}

// ---------------------------------------------------------------- participants

class Participant {
  constructor(room, { identity, name = '', metadata = '', kind, canPublish = true, canSubscribe = true,
    canPublishData = true }) {
    Object.assign(this, { room, identity, name, metadata, kind, canPublish, canSubscribe, canPublishData });
    this.sid = newSid('PA');
    this.joinedAtMs = Date.now();
    this.version = 1;
    this.state = ParticipantInfo_State.JOINED;
    this.tracks = new Map();
    this.level = 0;
    this.speaking = false;
    this.session = null; // the connection of a real client
    this.sources = [];
  }

  changed() {
    this.version += 1;
  }

  info() {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      metadata: this.metadata,
      state: this.state,
      tracks: [...this.tracks.values()].map((t) => t.info()),
      joinedAt: BigInt(Math.floor(this.joinedAtMs / 1000)),
      joinedAtMs: BigInt(this.joinedAtMs),
      version: this.version,
      permission: new ParticipantPermission({
        canSubscribe: this.canSubscribe, canPublish: this.canPublish, canPublishData: this.canPublishData,
      }),
      isPublisher: this.tracks.size > 0,
      kind: ParticipantInfo_Kind.STANDARD,
    });
  }

  json() {
    return {
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      kind: this.kind,
      state: enumName(ParticipantInfo_State, this.state),
      joinedAt: new Date(this.joinedAtMs).toISOString(),
      speaking: this.speaking,
      level: this.level,
      tracks: [...this.tracks.values()].map((t) => t.json()),
      ...(this.session ? this.session.json() : {}),
    };
  }
}

class Room {
  constructor(name) {
    this.name = name;
    this.sid = newSid('RM');
    this.createdAtMs = Date.now();
    this.participants = new Map(); // identity → Participant, the ones in the room
    this.departed = []; // {identity, sid, kind, reason, at}
  }

  info() {
    const people = [...this.participants.values()];
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      emptyTimeout: 300,
      departureTimeout: 20,
      creationTime: BigInt(Math.floor(this.createdAtMs / 1000)),
      creationTimeMs: BigInt(this.createdAtMs),
      enabledCodecs: [new Codec({ mime: 'audio/opus' }), new Codec({ mime: 'video/VP8' })],
      numParticipants: people.length,
      numPublishers: people.filter((p) => p.tracks.size > 0).length,
    });
  }

  sessions() {
    return [...this.participants.values()].map((p) => p.session).filter(Boolean);
  }

  json() {
    return {
      name: this.name,
      sid: this.sid,
      participants: [...this.participants.values()].map((p) => p.json()),
      departed: this.departed.map((d) => ({ ...d })),
    };
  }
}

// ---------------------------------------------------------------- a real client's connection

class Session {
  constructor(server, ws, participant, { autoSubscribe, query }) {
    Object.assign(this, { server, ws, participant, autoSubscribe });
    this.client = {
      sdk: query.get('sdk') ?? '', version: query.get('version') ?? '', protocol: query.get('protocol') ?? '',
    };
    this.publisher = null;
    this.subscriber = null;
    this.subscriptions = new Map(); // track sid → {track, local, transceiver}
    this.wired = new Set(); // the client's media tracks whose packets we take
    this.carried = new Map(); // the client's media track → the announced track it carries
    this.offerId = 0;
    this.renegotiate = false;
    this.queue = Promise.resolve();
    this.closed = false;
    this.pings = 0;
    this.requests = []; // cases received, in order
  }

  log(dir, kind, detail) {
    this.server.record({ kind: 'signal', dir, room: this.participant.room.name, identity: this.participant.identity,
      message: kind, ...(detail ? { detail } : {}) });
  }

  send(kind, value) {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    if (kind !== 'pong' && kind !== 'pongResp') this.log('out', kind);
    this.ws.send(new SignalResponse({ message: { case: kind, value } }).toBinary());
  }

  // Runs signalling work one step after another (offers, answers and
  // candidates must meet the peer connections in order).
  serial(what, fn) {
    this.queue = this.queue.then(fn).catch((e) => {
      if (!this.closed) this.server.record({ kind: 'error', identity: this.participant.identity, what, error: String(e?.stack ?? e) });
    });
    return this.queue;
  }

  onMessage(data, isBinary) {
    let req;
    try {
      req = isBinary
        ? SignalRequest.fromBinary(new Uint8Array(data))
        : SignalRequest.fromJsonString(String(data), { ignoreUnknownFields: true });
    } catch (e) {
      this.server.record({ kind: 'error', identity: this.participant.identity, what: 'decode', error: e.message });
      return;
    }
    const { case: kind, value } = req.message;
    if (!kind) return;
    if (kind !== 'ping' && kind !== 'pingReq') {
      this.requests.push(kind);
      this.log('in', kind, this.describe(kind, value));
    }
    try {
      this.handle(kind, value);
    } catch (e) {
      // A fault here must not take the test process down with it: noted.
      this.server.record({ kind: 'error', identity: this.participant.identity, what: kind, error: String(e?.stack ?? e) });
    }
  }

  handle(kind, value) {
    switch (kind) {
      case 'offer': this.serial('offer', () => this.onPublisherOffer(value)); break;
      case 'answer': this.serial('answer', () => this.onSubscriberAnswer(value)); break;
      case 'trickle': this.serial('trickle', () => this.onTrickle(value)); break;
      case 'addTrack': this.onAddTrack(value); break;
      case 'mute': this.onMute(value); break;
      case 'subscription': this.onSubscription(value); break;
      case 'leave': this.server.leave(this.participant, 'client'); break;
      case 'ping':
        this.pinged();
        this.send('pong', BigInt(Date.now()));
        break;
      case 'pingReq':
        this.pinged();
        this.send('pongResp', new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
        break;
      default:
        // trackSetting, updateLayers, syncState, updateMetadata, …: noted, nothing to do.
        break;
    }
  }

  describe(kind, value) {
    switch (kind) {
      case 'addTrack': return { cid: value.cid, name: value.name, type: enumName(TrackType, value.type), source: enumName(TrackSource, value.source), muted: value.muted };
      case 'mute': return { sid: value.sid, muted: value.muted };
      case 'trickle': return { target: enumName(SignalTarget, value.target), candidate: value.candidateInit };
      case 'leave': return { reason: enumName(DisconnectReason, value.reason) };
      case 'subscription': return { trackSids: value.trackSids, subscribe: value.subscribe };
      case 'offer': case 'answer': return { id: value.id };
      default: return undefined;
    }
  }

  peer(target) {
    const pc = new werift.RTCPeerConnection({
      iceServers: [],
      iceUseIpv6: false,
      iceAdditionalHostAddresses: ['127.0.0.1'],
      iceInterfaceAddresses: { udp4: '127.0.0.1' },
      bundlePolicy: 'max-bundle',
      headerExtensions: { audio: [werift.useSdesMid(), werift.useAudioLevelIndication()] },
    });
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate || this.closed) return;
      if (!LOOPBACK_CANDIDATE.test(candidate.candidate ?? '')) return;
      this.send('trickle', new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }));
    });
    pc.connectionStateChange.subscribe((state) => {
      this.server.record({ kind: 'peer', identity: this.participant.identity, target: enumName(SignalTarget, target), state });
      if (target === SignalTarget.PUBLISHER && state === 'connected' && this.participant.state !== ParticipantInfo_State.ACTIVE) {
        this.participant.state = ParticipantInfo_State.ACTIVE;
        this.participant.changed();
        this.server.broadcastParticipant(this.participant);
      }
    });
    return pc;
  }

  publisherPeer() {
    if (!this.publisher) {
      this.publisher = this.peer(SignalTarget.PUBLISHER);
      this.publisher.ontrack = ({ track, transceiver }) => this.onMediaTrack(track, transceiver);
    }
    return this.publisher;
  }

  async onPublisherOffer(sd) {
    const pc = this.publisherPeer();
    await pc.setRemoteDescription({ type: 'offer', sdp: sd.sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    this.send('answer', new SessionDescription({ type: 'answer', sdp: loopbackOnly(pc.localDescription.sdp), id: sd.id }));
    this.settleLines(pc);
  }

  // Media from the client: matched to its announced track by the track id
  // (the announced cid), else to the first announced track of its kind
  // without media. A line that the client takes up again for a new track
  // (after unpublishing the old one) carries the new one.
  onMediaTrack(media, transceiver) {
    if (this.wired.has(media)) return;
    this.wired.add(media);
    media.onReceiveRtp.subscribe((rtp) => {
      const track = this.carried.get(media);
      if (!track) return;
      track.push(rtp);
      if (!track.detector) return;
      const ext = rtp.header.extensions.find((e) => e.id === track.levelId);
      if (ext?.payload?.length) track.detector.add(track.muted ? 127 : ext.payload[0] & 0x7f);
    });
    const track = this.unclaimed(media);
    if (track) this.carry(media, transceiver, track);
  }

  unclaimed(media) {
    const tracks = [...this.participant.tracks.values()].filter((t) => !t.media);
    const kind = media.kind === 'video' ? TrackType.VIDEO : TrackType.AUDIO;
    return tracks.find((t) => t.cid && t.cid === media.id) ?? tracks.find((t) => t.type === kind) ?? null;
  }

  carry(media, transceiver, track) {
    track.media = media;
    track.transceiver = transceiver;
    this.carried.set(media, track);
    track.levelId = this.server.speakingFromAudio && track.type === TrackType.AUDIO
      ? transceiver?.headerExtensions?.find((e) => e.uri === AUDIO_LEVEL_URI)?.id
      : undefined;
    const p = this.participant;
    track.detector = track.levelId === undefined ? null : new SpeakingDetector((speaking, level) => {
      if (!this.closed) this.server.speakingChanged(p, speaking, level);
    });
  }

  // After each publisher negotiation: a track whose line no longer brings
  // media is unpublished; a line that brings media for no track is given to
  // an announced track still waiting for its media.
  settleLines(pc) {
    const receiving = (line) => ['recvonly', 'sendrecv'].includes(line.currentDirection);
    for (const track of [...this.participant.tracks.values()]) {
      const line = track.transceiver;
      if (line && (line.stopped || (line.currentDirection && !receiving(line)))) {
        this.carried.delete(track.media);
        this.server.unpublish(track);
      }
    }
    for (const line of pc.getTransceivers()) {
      const media = line.receiver.tracks[0];
      if (!receiving(line) || !media || this.carried.has(media)) continue;
      if (!this.wired.has(media)) {
        this.onMediaTrack(media, line);
        continue;
      }
      const track = this.unclaimed(media);
      if (track) this.carry(media, line, track);
    }
  }

  async onSubscriberAnswer(sd) {
    if (!this.subscriber) return;
    await this.subscriber.setRemoteDescription({ type: 'answer', sdp: sd.sdp });
    if (this.renegotiate) {
      this.renegotiate = false;
      await this.offerSubscriber();
    }
  }

  async onTrickle(t) {
    // A publisher candidate may come before the offer: the peer keeps it
    // until the offer is set.
    const pc = t.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisherPeer();
    if (!pc) return;
    let init;
    try {
      init = JSON.parse(t.candidateInit);
    } catch {
      return;
    }
    if (!init?.candidate) return;
    await pc.addIceCandidate(init);
  }

  onAddTrack(req) {
    const p = this.participant;
    if (!p.canPublish) {
      this.server.record({ kind: 'refused', what: 'addTrack', identity: p.identity, error: 'no permission to publish' });
      return;
    }
    const track = new PublishedTrack(p, {
      cid: req.cid, name: req.name, type: req.type, source: req.source, muted: req.muted,
      mimeType: req.type === TrackType.AUDIO ? 'audio/opus' : '',
    });
    p.tracks.set(track.sid, track);
    p.changed();
    this.server.record({ kind: 'publish', room: p.room.name, identity: p.identity, track: track.sid, cid: track.cid, source: enumName(TrackSource, track.source) });
    this.send('trackPublished', new TrackPublishedResponse({ cid: req.cid, track: track.info() }));
    this.server.broadcastParticipant(p);
    this.server.offerTrack(track);
  }

  onMute(req) {
    const track = this.participant.tracks.get(req.sid);
    if (!track) return;
    this.server.muteTrack(track, req.muted);
  }

  onSubscription(req) {
    for (const sid of req.trackSids) {
      const track = this.server.findTrack(this.participant.room, sid);
      if (!track) continue;
      if (req.subscribe) this.subscribe(track);
      else this.unsubscribe(sid);
    }
  }

  // ------------------------------------------------ the subscriber connection

  subscribe(track) {
    if (this.closed || !this.participant.canSubscribe || this.subscriptions.has(track.sid)) return;
    if (track.owner === this.participant) return;
    this.subscriber ??= this.peer(SignalTarget.SUBSCRIBER);
    const local = new werift.MediaStreamTrack({ kind: track.type === TrackType.VIDEO ? 'video' : 'audio' });
    const stream = new werift.MediaStream({ id: `${track.owner.sid}|${track.sid}` });
    const transceiver = this.subscriber.addTransceiver(local, { direction: 'sendonly', streams: [stream] });
    transceiver.sender.trackId = track.sid;
    // A tone is sent as it is made, so its line offers that codec only.
    if (track.mimeType === 'audio/PCMU') transceiver.codecs = [werift.usePCMU()];
    track.sinks.add(local);
    this.subscriptions.set(track.sid, { track, local, transceiver });
    this.serial('offer subscriber', () => this.offerSubscriber());
  }

  unsubscribe(trackSid) {
    const sub = this.subscriptions.get(trackSid);
    if (!sub) return;
    this.subscriptions.delete(trackSid);
    sub.track.sinks.delete(sub.local);
    if (this.closed || !this.subscriber) return;
    try {
      this.subscriber.removeTrack(sub.transceiver.sender);
    } catch {
      // already gone with the connection
    }
    this.serial('offer subscriber', () => this.offerSubscriber());
  }

  async offerSubscriber() {
    const pc = this.subscriber;
    if (!pc || this.closed) return;
    if (pc.signalingState !== 'stable') {
      this.renegotiate = true;
      return;
    }
    await pc.setLocalDescription(await pc.createOffer());
    const midToTrackId = {};
    for (const { track, transceiver } of this.subscriptions.values()) {
      if (transceiver.mid != null) midToTrackId[transceiver.mid] = track.sid;
    }
    this.offerId += 1;
    this.send('offer', new SessionDescription({ type: 'offer', sdp: loopbackOnly(pc.localDescription.sdp), id: this.offerId, midToTrackId }));
  }

  // A client that pings and then stops (its program hangs, its network went
  // away without closing the socket) is taken out after the ping time-out.
  // Clients that never ping (the tests' own) are left alone.
  pinged() {
    this.pings += 1;
    clearTimeout(this.pingTimer);
    this.pingTimer = setTimeout(() => {
      if (!this.closed) this.server.leave(this.participant, 'timeout');
    }, this.server.pingTimeoutMs);
    this.pingTimer.unref();
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.pingTimer);
    for (const sid of [...this.subscriptions.keys()]) this.unsubscribe(sid);
    for (const pc of [this.publisher, this.subscriber]) {
      if (pc) pc.close().catch(() => {});
    }
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close(1000);
  }

  json() {
    return {
      connected: !this.closed,
      client: this.client,
      autoSubscribe: this.autoSubscribe,
      publisher: this.publisher?.connectionState ?? null,
      subscriber: this.subscriber?.connectionState ?? null,
      subscriptions: [...this.subscriptions.keys()],
      pings: this.pings,
      requests: [...this.requests],
    };
  }
}

// ---------------------------------------------------------------- the server

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function rejectUpgrade(socket, status, message) {
  const body = Buffer.from(message);
  socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: text/plain; charset=utf-8\r\n`
    + `Content-Length: ${body.length}\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n${message}`);
}

async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 1 << 20) throw new HttpError(413, 'Request body too large');
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8').trim();
  if (!text) return {};
  try {
    const value = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // below
  }
  throw new HttpError(400, 'Request body is not a JSON object');
}

function text(name, value, { required = true } = {}) {
  if (value === undefined || value === null) {
    if (required) throw new HttpError(400, `${name} required`);
    return undefined;
  }
  if (typeof value !== 'string' || (required && value.trim() === '')) throw new HttpError(400, `${name} must be a non-empty text`);
  return value;
}

// Starts the double. Options: port (7880; 0 picks a free one), host (loopback
// only), apiKey (the tokens' issuer; default "nimbo-local"), apiSecret (the key
// that signs the tokens; required), clock (ms since the epoch, for the tokens'
// times), speakingFromAudio (judge real clients' speaking from the audio
// levels in their packets and tell the room; default off, so that tests
// decide who speaks).
export async function startMediaServer(options = {}) {
  const {
    port = DEFAULT_PORT, host = DEFAULT_HOST, apiKey = DEFAULT_API_KEY, clock = Date.now, speakingFromAudio = false,
  } = options;
  const apiSecret = options.apiSecret ?? options.secret;
  if (!LOOPBACK_HOSTS.has(host)) throw new Error(`refusing to listen on "${host}": only 127.0.0.1, localhost or ::1`);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port ${port}`);
  if (typeof apiSecret !== 'string' && !Buffer.isBuffer(apiSecret)) throw new Error('apiSecret required (the key that signs room tokens)');
  if (String(apiSecret).length === 0) throw new Error('apiSecret must not be empty');

  const rooms = new Map();
  let log = [];
  let seq = 0;
  const waiters = new Set();

  function record(entry) {
    seq += 1;
    log.push({ seq, time: new Date().toISOString(), ...entry });
    if (log.length > LOG_LIMIT) log = log.slice(-LOG_LIMIT);
    for (const w of [...waiters]) w();
  }

  function room(name, create = false) {
    let r = rooms.get(name);
    if (!r && create) {
      r = new Room(name);
      rooms.set(name, r);
    }
    return r;
  }

  function member(roomName, identity) {
    const r = room(roomName);
    const p = r?.participants.get(identity);
    if (!p) throw new HttpError(404, `no participant "${identity}" in room "${roomName}"`);
    return p;
  }

  function sendUpdate(session, participants) {
    session.send('update', new ParticipantUpdate({ participants: participants.map((p) => p.info()) }));
  }

  // Tells everyone else in the room about a participant's new state.
  function broadcastParticipant(p) {
    for (const s of p.room.sessions()) if (s !== p.session) sendUpdate(s, [p]);
  }

  // A new track: every auto-subscribing client of the room takes it.
  function offerTrack(track) {
    for (const s of track.owner.room.sessions()) {
      if (s.participant !== track.owner && s.autoSubscribe) s.subscribe(track);
    }
  }

  function findTrack(r, trackSid) {
    for (const p of r.participants.values()) {
      const t = p.tracks.get(trackSid);
      if (t) return t;
    }
    return null;
  }

  function unpublish(track) {
    const p = track.owner;
    if (p.tracks.get(track.sid) !== track) return;
    p.tracks.delete(track.sid);
    p.changed();
    record({ kind: 'unpublish', room: p.room.name, identity: p.identity, track: track.sid });
    for (const s of p.room.sessions()) s.unsubscribe(track.sid);
    p.session?.send('trackUnpublished', new TrackUnpublishedResponse({ trackSid: track.sid }));
    broadcastParticipant(p);
  }

  function muteTrack(track, muted) {
    if (track.muted === muted) return;
    track.muted = muted;
    if (muted) track.detector?.reset();
    track.owner.changed();
    record({ kind: 'mute', room: track.owner.room.name, identity: track.owner.identity, track: track.sid, muted });
    broadcastParticipant(track.owner);
  }

  function sendSpeakers(r, speakers) {
    const list = speakers.map((p) => new SpeakerInfo({ sid: p.sid, level: p.level, active: p.speaking }));
    for (const s of r.sessions()) s.send('speakersChanged', new SpeakersChanged({ speakers: list }));
  }

  // Takes a participant out of its room: the others see it leave and lose its
  // tracks. reason: 'client' (it said so), 'closed' (its socket closed),
  // 'removed' (a test removed it), 'replaced' (the same identity joined again),
  // 'timeout' (its pings stopped), 'shutdown'.
  function leave(p, reason) {
    const r = p.room;
    if (r.participants.get(p.identity) !== p) return;
    r.participants.delete(p.identity);
    r.departed.push({ identity: p.identity, sid: p.sid, kind: p.kind, reason, at: new Date().toISOString() });
    record({ kind: 'leave', room: r.name, identity: p.identity, reason });
    for (const src of p.sources) src.stop();
    for (const track of p.tracks.values()) {
      for (const s of r.sessions()) s.unsubscribe(track.sid);
    }
    p.state = ParticipantInfo_State.DISCONNECTED;
    p.changed();
    for (const s of r.sessions()) sendUpdate(s, [p]);
    if (p.session) {
      const serverSide = { removed: DisconnectReason.PARTICIPANT_REMOVED, replaced: DisconnectReason.DUPLICATE_IDENTITY,
        shutdown: DisconnectReason.SERVER_SHUTDOWN, timeout: DisconnectReason.SIGNAL_CLOSE }[reason];
      if (serverSide !== undefined) {
        p.session.send('leave', new LeaveRequest({ reason: serverSide, action: LeaveRequest_Action.DISCONNECT }));
      }
      p.session.close();
    }
  }

  // ------------------------------------------------ a real client joins

  function join(ws, grant, query) {
    const r = room(grant.room, true);
    const old = r.participants.get(grant.identity);
    if (old) leave(old, 'replaced');
    const p = new Participant(r, {
      identity: grant.identity, name: grant.name, metadata: grant.metadata, kind: 'client',
      canPublish: grant.canPublish, canSubscribe: grant.canSubscribe, canPublishData: grant.canPublishData,
    });
    const session = new Session(api, ws, p, { autoSubscribe: query.get('auto_subscribe') !== '0', query });
    p.session = session;
    ws.on('message', (data, isBinary) => session.onMessage(data, isBinary));
    ws.on('close', () => {
      leave(p, 'closed');
      session.close();
    });
    ws.on('error', () => {});
    const others = [...r.participants.values()];
    r.participants.set(p.identity, p);
    record({ kind: 'join', room: r.name, identity: p.identity, sid: p.sid, client: session.client });
    session.send('join', new JoinResponse({
      room: r.info(),
      participant: p.info(),
      otherParticipants: others.map((o) => o.info()),
      serverVersion: SERVER_VERSION,
      iceServers: [],
      subscriberPrimary: false,
      clientConfiguration: new ClientConfiguration({}),
      pingTimeout: PING_TIMEOUT_S,
      pingInterval: PING_INTERVAL_S,
      serverInfo: new ServerInfo({
        edition: ServerInfo_Edition.Standard, version: SERVER_VERSION, protocol: SERVER_PROTOCOL, nodeId: 'ND_local',
      }),
    }));
    for (const o of others) if (o.session) sendUpdate(o.session, [p]);
    if (session.autoSubscribe) {
      for (const o of others) for (const t of o.tracks.values()) session.subscribe(t);
    }
  }

  function verify(token) {
    return verifyAccessToken(token, { apiKey, apiSecret, clock });
  }

  // ------------------------------------------------ test control

  const api = {
    speakingFromAudio,
    pingTimeoutMs: options.pingTimeoutMs ?? PING_TIMEOUT_S * 1000,
    record,
    leave,
    speakingChanged(p, speaking, level) {
      if (p.room.participants.get(p.identity) !== p) return;
      p.speaking = speaking;
      p.level = level;
      record({ kind: 'speaking', room: p.room.name, identity: p.identity, speaking, level, fromAudio: true });
      sendSpeakers(p.room, [p]);
    },
    broadcastParticipant,
    offerTrack,
    findTrack,
    muteTrack,
    unpublish,

    // A participant that is not a real client: it is in the room for the
    // clients there, with an audio track of silence unless audio is false.
    // tone: a frequency in Hz for a steady tone in place of the silence.
    addParticipant(roomName, { identity, name = '', metadata = '', audio = true, muted = false, tone } = {}) {
      text('room', roomName);
      text('identity', identity);
      if (tone !== undefined && !(Number.isFinite(tone) && tone >= 20 && tone <= 4000)) {
        throw new HttpError(400, 'tone must be a frequency from 20 to 4000 Hz');
      }
      const r = room(roomName, true);
      const old = r.participants.get(identity);
      if (old) leave(old, 'replaced');
      const p = new Participant(r, { identity, name, metadata, kind: 'added' });
      p.state = ParticipantInfo_State.ACTIVE;
      if (audio) {
        const track = new PublishedTrack(p, { name: 'microphone', muted: Boolean(muted), mimeType: tone ? 'audio/PCMU' : 'audio/opus' });
        p.tracks.set(track.sid, track);
        p.sources.push(tone ? new ToneSource(track, tone) : new SilenceSource(track));
      }
      r.participants.set(identity, p);
      record({ kind: 'join', room: r.name, identity, sid: p.sid, added: true });
      for (const s of r.sessions()) sendUpdate(s, [p]);
      for (const t of p.tracks.values()) offerTrack(t);
      return p.json();
    },

    removeParticipant(roomName, identity) {
      leave(member(roomName, identity), 'removed');
    },

    // speaking: true/false, or a level from 0 to 1 (above 0 is speaking).
    setSpeaking(roomName, identity, speaking, level) {
      const p = member(roomName, identity);
      let lvl = typeof speaking === 'number' ? speaking : (level ?? (speaking ? 0.8 : 0));
      if (!Number.isFinite(lvl) || lvl < 0 || lvl > 1) throw new HttpError(400, 'level must be a number from 0 to 1');
      lvl = Math.round(lvl * 1000) / 1000;
      p.speaking = typeof speaking === 'number' ? speaking > 0 : Boolean(speaking);
      p.level = p.speaking ? lvl : 0;
      record({ kind: 'speaking', room: roomName, identity, speaking: p.speaking, level: p.level });
      sendSpeakers(p.room, [p]);
      return p.json();
    },

    // Mutes or unmutes a participant's microphone track. For an added
    // participant the clients see the track muted; a real client is told
    // that the server muted it.
    setMuted(roomName, identity, muted) {
      const p = member(roomName, identity);
      const track = [...p.tracks.values()].find((t) => t.type === TrackType.AUDIO);
      if (!track) throw new HttpError(404, `participant "${identity}" has no audio track`);
      if (p.session && track.muted !== Boolean(muted)) {
        p.session.send('mute', new MuteTrackRequest({ sid: track.sid, muted: Boolean(muted) }));
      }
      muteTrack(track, Boolean(muted));
      return p.json();
    },

    // A token this double accepts (for tests that join without the
    // community server).
    token({ room: roomName, identity, name = '', ttlSeconds = 3600, grant = {} } = {}) {
      text('room', roomName);
      text('identity', identity);
      return signAccessToken({ sub: identity, name, video: { room: roomName, roomJoin: true, canPublish: true, canSubscribe: true, ...grant } },
        { apiKey, apiSecret, ttlSeconds, clock });
    },

    verify,

    state() {
      return { rooms: [...rooms.values()].map((r) => r.json()) };
    },

    // The participant (json) of a room with that identity, or null.
    participant(roomName, identity) {
      return room(roomName)?.participants.get(identity)?.json() ?? null;
    },

    log(since = 0) {
      return log.filter((e) => e.seq > since);
    },

    // Resolves with the first truthy value of fn(state) (checked after every
    // event and every 100 ms), or rejects after timeout ms saying what.
    waitFor(fn, { timeout = 10000, what = 'the media server state' } = {}) {
      return new Promise((resolve, reject) => {
        let done = false;
        const check = () => {
          if (done) return;
          let value;
          try {
            value = fn(api.state());
          } catch (e) {
            value = undefined;
            if (!(e instanceof TypeError)) throw e;
          }
          if (value) finish(null, value);
        };
        const finish = (error, value) => {
          done = true;
          waiters.delete(check);
          clearInterval(timer);
          clearTimeout(limit);
          if (error) reject(error);
          else resolve(value);
        };
        const timer = setInterval(check, 100);
        const limit = setTimeout(() => finish(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
        waiters.add(check);
        check();
      });
    },

    // Everyone out (real clients are told the server shut down), log emptied.
    reset() {
      for (const r of rooms.values()) for (const p of [...r.participants.values()]) leave(p, 'shutdown');
      rooms.clear();
      log = [];
    },

    close() {
      closing ??= new Promise((resolve) => {
        for (const r of rooms.values()) for (const p of [...r.participants.values()]) leave(p, 'shutdown');
        for (const ws of wss.clients) ws.terminate();
        wss.close();
        server.close(() => resolve());
        server.closeAllConnections();
      });
      return closing;
    },
  };
  let closing = null;

  // ------------------------------------------------ HTTP

  // route → method → handler(body, query) giving [status, value].
  const controls = {
    health: { GET: () => [200, { ok: true }] },
    state: { GET: () => [200, api.state()] },
    log: {
      GET: (body, query) => {
        const since = Number(query.get('since') ?? 0);
        return [200, api.log(Number.isFinite(since) ? since : 0)];
      },
    },
    reset: { POST: () => { api.reset(); return [204, null]; } },
    participants: {
      POST: (body) => {
        if (body.audio !== undefined && typeof body.audio !== 'boolean') throw new HttpError(400, 'audio must be true or false');
        if (body.muted !== undefined && typeof body.muted !== 'boolean') throw new HttpError(400, 'muted must be true or false');
        return [201, api.addParticipant(body.room, {
          identity: body.identity,
          name: text('name', body.name, { required: false }),
          metadata: text('metadata', body.metadata, { required: false }),
          audio: body.audio,
          muted: body.muted,
          tone: body.tone,
        })];
      },
    },
    remove: {
      POST: (body) => {
        api.removeParticipant(text('room', body.room), text('identity', body.identity));
        return [204, null];
      },
    },
    speaking: {
      POST: (body) => {
        text('room', body.room);
        text('identity', body.identity);
        if (typeof body.speaking !== 'boolean') throw new HttpError(400, 'speaking must be true or false');
        if (body.level !== undefined && typeof body.level !== 'number') throw new HttpError(400, 'level must be a number from 0 to 1');
        return [200, api.setSpeaking(body.room, body.identity, body.speaking, body.level)];
      },
    },
    mute: {
      POST: (body) => {
        text('room', body.room);
        text('identity', body.identity);
        if (typeof body.muted !== 'boolean') throw new HttpError(400, 'muted must be true or false');
        return [200, api.setMuted(body.room, body.identity, body.muted)];
      },
    },
    token: {
      POST: (body) => {
        if (body.ttlSeconds !== undefined && !Number.isFinite(body.ttlSeconds)) throw new HttpError(400, 'ttlSeconds must be a number');
        return [200, { token: api.token({ room: body.room, identity: body.identity, name: body.name ?? '', ttlSeconds: body.ttlSeconds }) }];
      },
    },
  };

  async function control(req, route, query) {
    const methods = Object.hasOwn(controls, route) ? controls[route] : null;
    if (!methods) throw new HttpError(404, 'Not found');
    const handler = Object.hasOwn(methods, req.method) ? methods[req.method] : null;
    if (!handler) throw new HttpError(405, 'Method not allowed');
    const body = req.method === 'POST' ? await readJson(req) : {};
    return handler(body, query);
  }

  function answer(res, status, value, headers = {}) {
    const body = value === null ? '' : (typeof value === 'string' ? value : JSON.stringify(value));
    res.writeHead(status, {
      'Content-Type': typeof value === 'string' ? 'text/plain; charset=utf-8' : 'application/json',
      'Content-Length': Buffer.byteLength(body),
      ...headers,
    });
    res.end(body);
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const pathname = url.pathname.replace(/\/+$/, '') || '/';
    try {
      if (pathname.startsWith('/__test/')) {
        const [status, value] = await control(req, pathname.slice('/__test/'.length), url.searchParams);
        answer(res, status, value);
        return;
      }
      // The client asks here why its socket was refused. Read by the page
      // from its own origin, so anyone may read the answer.
      const cors = { 'Access-Control-Allow-Origin': '*' };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'GET', 'Access-Control-Allow-Headers': '*' });
        res.end();
        return;
      }
      if (pathname === '/rtc/validate' && req.method === 'GET') {
        try {
          verify(url.searchParams.get('access_token'));
          answer(res, 200, 'success', cors);
        } catch (e) {
          if (!(e instanceof TokenError)) throw e;
          answer(res, e.status, e.message, cors);
        }
        return;
      }
      if (pathname === '/' && req.method === 'GET') {
        answer(res, 200, 'OK', cors);
        return;
      }
      answer(res, 404, 'Not found', cors);
    } catch (e) {
      if (e instanceof HttpError) answer(res, e.status, { error: e.message });
      else {
        record({ kind: 'error', what: 'http', error: String(e?.stack ?? e) });
        answer(res, 500, { error: 'Internal server error' });
      }
    }
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 8 << 20 });
  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    const url = new URL(req.url, 'http://localhost');
    const pathname = url.pathname.replace(/\/+$/, '');
    // Only the classic path: the single-connection one is answered 404 and
    // the client falls back.
    if (pathname !== '/rtc') {
      record({ kind: 'refused', path: pathname, status: 404 });
      rejectUpgrade(socket, 404, 'Not found');
      return;
    }
    let grant;
    try {
      grant = verify(url.searchParams.get('access_token'));
    } catch (e) {
      const status = e instanceof TokenError ? e.status : 500;
      const message = e instanceof TokenError ? e.message : 'Internal server error';
      record({ kind: 'refused', path: pathname, status, error: e instanceof TokenError ? e.message : String(e?.stack ?? e) });
      rejectUpgrade(socket, status, message);
      return;
    }
    if (url.searchParams.get('reconnect') === '1') {
      // A participant leaves with its socket, so there is nothing to resume:
      // the client is told to join afresh.
      wss.handleUpgrade(req, socket, head, (ws) => {
        record({ kind: 'refused', path: pathname, status: 101, error: 'resume: join again' });
        ws.send(new SignalResponse({ message: { case: 'leave', value: new LeaveRequest({
          canReconnect: true, reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT,
        }) } }).toBinary());
        ws.close(1000);
      });
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => join(ws, grant, url.searchParams));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const actual = server.address().port;
  const shownHost = host.includes(':') ? `[${host}]` : host;
  Object.assign(api, { port: actual, host, apiKey, server, url: `ws://${shownHost}:${actual}`, httpUrl: `http://${shownHost}:${actual}` });
  return api;
}

// ---------------------------------------------------------------- command line

const USAGE = `usage: LIVEKIT_API_SECRET=… node tests/media-server/server.mjs [--port N] [--host 127.0.0.1] [--api-key K]
       [--speaking-from-audio]

  --port N      port to listen on (default ${DEFAULT_PORT}; 0 picks a free one)
  --host H      127.0.0.1 (default), localhost or ::1; nothing else
  --api-key K   the API key the tokens must name as issuer
                (default: $LIVEKIT_API_KEY, else ${DEFAULT_API_KEY})
  --speaking-from-audio   tell the room who speaks, judged from the clients'
                audio levels (else only the test controls decide)
  $LIVEKIT_API_SECRET   the key that signs the tokens (required)`;

export async function main(argv, env = process.env) {
  let args;
  try {
    args = parseArgs({
      args: argv,
      options: {
        port: { type: 'string' },
        host: { type: 'string' },
        'api-key': { type: 'string' },
        'speaking-from-audio': { type: 'boolean' },
        help: { type: 'boolean', short: 'h' },
      },
      strict: true,
    }).values;
  } catch (e) {
    console.error(`media server: ${e.message}\n${USAGE}`);
    return 2;
  }
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  if (!/^\d+$/.test(args.port ?? '0') || Number(args.port ?? 0) > 65535) {
    console.error(`media server: --port must be a number from 0 to 65535, not "${args.port}"`);
    return 2;
  }
  if (!env.LIVEKIT_API_SECRET) {
    console.error(`media server: LIVEKIT_API_SECRET is not set (the key that signs room tokens)\n${USAGE}`);
    return 2;
  }
  let server;
  try {
    server = await startMediaServer({
      port: args.port === undefined ? DEFAULT_PORT : Number(args.port),
      host: args.host ?? DEFAULT_HOST,
      apiKey: args['api-key'] ?? env.LIVEKIT_API_KEY ?? DEFAULT_API_KEY,
      apiSecret: env.LIVEKIT_API_SECRET,
      speakingFromAudio: Boolean(args['speaking-from-audio']),
    });
  } catch (e) {
    console.error(`media server: ${e.message}`);
    return 1;
  }
  console.log(`media server listening on ${server.url}`);
  const stop = () => server.close().then(() => process.exit(0));
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  return null;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => {
    if (code !== null) process.exitCode = code;
  });
}
