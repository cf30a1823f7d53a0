// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { initialVoiceState, voiceReducer, type VoiceEvent, type VoiceState } from './voiceState';
import { VOICE_TEXTS } from './voiceTexts';

const token = { url: 'ws://media.test:7880', token: 'room-token', room_name: 'nimbo-channel-2' };
const loading = initialVoiceState(true);
const joined: VoiceState = { ...loading, phase: { kind: 'joined', token } };
const connected: VoiceState = { ...joined, connected: true };
const roomLost: VoiceState = { ...loading, phase: { kind: 'failed', error: 'lost', hint: false, retry: true } };
const tokenFailed: VoiceState = { ...loading, phase: { kind: 'failed', error: 'Failed to fetch', hint: false, retry: false } };

describe('voiceReducer', () => {
  it.each<[string, VoiceState, VoiceEvent, Partial<VoiceState>]>([
    ['a token while joining joins', loading, { type: 'token', reply: token }, { phase: { kind: 'joined', token } }],
    ['no token while joining fails without an error', loading, { type: 'token', reply: null }, { phase: { kind: 'failed', error: null, hint: false, retry: false } }],
    ['a token failure names the media server', loading, { type: 'tokenFailed', error: 'HTTP 503' }, { phase: { kind: 'failed', error: 'HTTP 503', hint: true, retry: false } }],
    ['a token after the room was lost changes nothing', roomLost, { type: 'token', reply: token }, roomLost],
    ['a token read again after it failed joins', tokenFailed, { type: 'token', reply: token }, { phase: { kind: 'joined', token } }],
    ['a token read again that fails again shows the new failure', tokenFailed, { type: 'tokenFailed', error: 'HTTP 503' }, { phase: { kind: 'failed', error: 'HTTP 503', hint: true, retry: false } }],
    ['a token once joined changes nothing', joined, { type: 'token', reply: { ...token, room_name: 'other' } }, joined],
    ['a device failure keeps the room', joined, { type: 'roomError', name: 'NotAllowedError', message: 'denied' }, { phase: joined.phase, micError: `${VOICE_TEXTS.micFailed}: denied` }],
    ['a failure once connected is the microphone\'s', connected, { type: 'roomError', name: 'Error', message: 'rejected' }, { phase: joined.phase, micError: `${VOICE_TEXTS.micFailed}: rejected` }],
    ['a failure before connecting loses the room', joined, { type: 'roomError', name: 'ConnectionError', message: 'no signal' }, { phase: { kind: 'failed', error: `${VOICE_TEXTS.roomFailed}: no signal`, hint: false, retry: true } }],
    ['a late room failure while joining again changes nothing', loading, { type: 'roomError', name: 'ConnectionError', message: 'no signal' }, loading],
    ['a device event without a detail', joined, { type: 'deviceFailed', detail: null }, { micError: VOICE_TEXTS.micFailed }],
    ['leaving once connected ends the room', { ...connected, micError: 'x' }, { type: 'disconnected', byUser: true }, { phase: { kind: 'ended', text: VOICE_TEXTS.left }, micError: null, connected: false }],
    ['a dropped connection ends the room', connected, { type: 'disconnected', byUser: false }, { phase: { kind: 'ended', text: VOICE_TEXTS.dropped }, connected: false }],
    ['a disconnect that never connected changes nothing', joined, { type: 'disconnected', byUser: false }, joined],
    ['a disconnect after the room was lost keeps the failure', { ...roomLost, connected: true }, { type: 'disconnected', byUser: false }, { phase: roomLost.phase, connected: false }],
    ['joining again starts over', { ...roomLost, micError: 'x', connected: true }, { type: 'retry' }, loading],
  ])('%s', (_name, state, event, want) => {
    expect(voiceReducer(state, event)).toEqual({ ...state, ...want });
  });

  it('without WebRTC starts failed with its own text and no way to retry', () => {
    expect(initialVoiceState(false).phase).toEqual({ kind: 'failed', error: VOICE_TEXTS.noWebRtc, hint: false, retry: false });
  });
});
