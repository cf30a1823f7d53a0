// A small signalling client for the tests of the media server: the socket,
// the protocol's messages and werift peers on loopback, in the order the
// media client uses them (publisher offered by the client, subscriber offered
// by the server).
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const WebSocket = require('ws');
const proto = require('@livekit/protocol');
const werift = require('werift');

export { proto, werift };

const { SignalRequest, SignalResponse, SignalTarget, SessionDescription, TrickleRequest, AddTrackRequest, TrackType,
  TrackSource, MuteTrackRequest, LeaveRequest, DisconnectReason, LeaveRequest_Action, Ping } = proto;

function peer() {
  return new werift.RTCPeerConnection({
    iceServers: [],
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ['127.0.0.1'],
    bundlePolicy: 'max-bundle',
    headerExtensions: { audio: [werift.useSdesMid(), werift.useAudioLevelIndication()] },
  });
}

const AUDIO_LEVEL_URI = 'urn:ietf:params:rtp-hdrext:ssrc-audio-level';

// {status, body} of a refused upgrade, or 'open'.
export function tryConnect(url) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    ws.on('open', () => {
      ws.terminate();
      resolve({ status: 101 });
    });
    ws.on('unexpected-response', (req, res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body, cors: res.headers['access-control-allow-origin'] }));
    });
    ws.on('error', (e) => { if (!/Unexpected server response/.test(e.message)) reject(e); });
  });
}

export class SignalClient {
  // url: the server's ws:// address; token: a room token.
  static async connect(url, token, { autoSubscribe = true } = {}) {
    const c = new SignalClient();
    await c.open(`${url}/rtc?access_token=${encodeURIComponent(token)}&auto_subscribe=${autoSubscribe ? 1 : 0}&sdk=js&version=test&protocol=17`);
    return c;
  }

  constructor() {
    this.responses = [];
    this.waiters = new Set();
    this.publisher = null;
    this.subscriber = null;
    this.remoteTracks = []; // {streamId, track, packets}
  }

  open(address) {
    return new Promise((resolve, reject) => {
      this.ws = new WebSocket(address);
      this.ws.binaryType = 'nodebuffer';
      this.closed = new Promise((r) => this.ws.on('close', (code) => r(code)));
      this.ws.on('message', (data) => this.onResponse(SignalResponse.fromBinary(new Uint8Array(data))));
      this.ws.on('error', reject);
      this.next('join').then((j) => {
        this.join = j;
        resolve();
      }, reject);
    });
  }

  onResponse(res) {
    const { case: kind, value } = res.message;
    this.responses.push({ kind, value });
    if (kind === 'offer') this.answerSubscriber(value);
    if (kind === 'trickle') {
      const pc = value.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
      if (pc) pc.addIceCandidate(JSON.parse(value.candidateInit)).catch(() => {});
    }
    for (const w of [...this.waiters]) w();
  }

  // The next (or an earlier, not yet taken) response of that case whose value
  // passes the test.
  next(kind, test = () => true, timeout = 8000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const r = this.responses.find((x) => x.kind === kind && !x.taken && test(x.value));
        if (!r) return;
        r.taken = true;
        finish();
        resolve(r.value);
      };
      const finish = () => {
        this.waiters.delete(check);
        clearTimeout(timer);
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`no "${kind}" response within ${timeout} ms; got ${this.responses.map((r) => r.kind).join(', ')}`));
      }, timeout);
      this.waiters.add(check);
      check();
    });
  }

  // Waits until fn() is truthy (checked on each response and every 50 ms).
  until(what, fn, timeout = 8000) {
    return new Promise((resolve, reject) => {
      const began = Date.now();
      const timer = setInterval(() => {
        const v = fn();
        if (v) {
          clearInterval(timer);
          resolve(v);
        } else if (Date.now() - began > timeout) {
          clearInterval(timer);
          reject(new Error(`timed out waiting for ${what}`));
        }
      }, 50);
    });
  }

  send(kind, value) {
    this.ws.send(new SignalRequest({ message: { case: kind, value } }).toBinary());
  }

  // Publishes one audio track and sends Opus silence on it every 20 ms
  // until close(), each packet with the audio level (in -dBov) that
  // this.loudness holds (127, silence, at first). Gives the TrackInfo the
  // server answered with.
  async publishAudio({ muted = false } = {}) {
    this.loudness = 127;
    this.publisher = peer();
    const pc = this.publisher;
    pc.onIceCandidate.subscribe((c) => {
      if (c) this.send('trickle', new TrickleRequest({ candidateInit: JSON.stringify(c.toJSON()), target: SignalTarget.PUBLISHER }));
    });
    const track = new werift.MediaStreamTrack({ kind: 'audio' });
    const transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [new werift.MediaStream({ id: 'local' })] });
    const cid = transceiver.sender.trackId;
    this.published = { transceiver, offers: 1 };
    this.send('addTrack', new AddTrackRequest({ cid, name: 'mic', type: TrackType.AUDIO, source: TrackSource.MICROPHONE, muted }));
    const published = await this.next('trackPublished', (v) => v.cid === cid);
    await pc.setLocalDescription(await pc.createOffer());
    this.send('offer', new SessionDescription({ type: 'offer', sdp: pc.localDescription.sdp, id: 1 }));
    const answer = await this.next('answer', (v) => v.id === 1);
    await pc.setRemoteDescription({ type: 'answer', sdp: answer.sdp });
    const levelId = transceiver.headerExtensions.find((e) => e.uri === AUDIO_LEVEL_URI)?.id;
    let seq = 0;
    let ts = 0;
    this.sending = setInterval(() => {
      seq = (seq + 1) & 0xffff;
      ts = (ts + 960) >>> 0;
      const extensions = levelId ? [{ id: levelId, payload: Buffer.from([this.loudness]) }] : [];
      track.writeRtp(new werift.RtpPacket(new werift.RtpHeader({ payloadType: 111, sequenceNumber: seq, timestamp: ts, ssrc: 7, extensions }),
        Buffer.from([0xf8, 0xff, 0xfe])));
    }, 20);
    return published.track;
  }

  // Stops sending the published track and renegotiates, as a client that
  // unpublishes it does.
  async unpublish() {
    const pc = this.publisher;
    clearInterval(this.sending);
    pc.removeTrack(this.published.transceiver.sender);
    const id = (this.published.offers += 1);
    await pc.setLocalDescription(await pc.createOffer());
    this.send('offer', new SessionDescription({ type: 'offer', sdp: pc.localDescription.sdp, id }));
    const answer = await this.next('answer', (v) => v.id === id);
    await pc.setRemoteDescription({ type: 'answer', sdp: answer.sdp });
  }

  async answerSubscriber(offer) {
    if (!this.subscriber) {
      this.subscriber = peer();
      this.subscriber.onIceCandidate.subscribe((c) => {
        if (c) this.send('trickle', new TrickleRequest({ candidateInit: JSON.stringify(c.toJSON()), target: SignalTarget.SUBSCRIBER }));
      });
      this.subscriber.ontrack = ({ track, streams }) => {
        const entry = { streamId: streams[0]?.id, packets: 0, track };
        this.remoteTracks.push(entry);
        track.onReceiveRtp.subscribe((rtp) => {
          entry.packets += 1;
          entry.payloadType = rtp.header.payloadType;
          entry.last = rtp.payload;
        });
      };
    }
    const pc = this.subscriber;
    this.lastOffer = offer;
    await pc.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    this.send('answer', new SessionDescription({ type: 'answer', sdp: pc.localDescription.sdp, id: offer.id }));
  }

  mute(sid, muted) {
    this.send('mute', new MuteTrackRequest({ sid, muted }));
  }

  ping() {
    const timestamp = BigInt(Date.now());
    this.send('pingReq', new Ping({ timestamp, rtt: 0n }));
    return timestamp;
  }

  leave() {
    this.send('leave', new LeaveRequest({ reason: DisconnectReason.CLIENT_INITIATED, action: LeaveRequest_Action.DISCONNECT }));
  }

  async close() {
    clearInterval(this.sending);
    for (const pc of [this.publisher, this.subscriber]) if (pc) await pc.close().catch(() => {});
    if (this.ws.readyState === WebSocket.OPEN) this.ws.close();
  }
}
