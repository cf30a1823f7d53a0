// The voice view's state as one value: where joining stands (the token, then
// the room), the microphone's failure shown above the room, and whether the
// room's connection is up. The token's answer and the room's events come in
// as events; each is taken only in the phase it belongs to. The token's
// answer belongs both to joining and to a failed token read: a failed read is
// read again by itself when the server answers again (readFailedAgain), and that
// answer is the one the view is waiting for.

import type { VoiceToken } from '../api/types';
import { VOICE_TEXTS } from './voiceTexts';

/** The failure panel's hint applies to a missing media server. */
export function needsServerHint(message: string): boolean {
  return message.includes('503') || message.toLowerCase().includes('livekit');
}

// Failures of the capture device, as the web view names them.
const DEVICE_ERRORS = new Set([
  'NotFoundError',
  'DevicesNotFoundError',
  'NotAllowedError',
  'PermissionDeniedError',
  'NotReadableError',
  'TrackStartError',
  'OverconstrainedError',
  'AbortError',
  'SecurityError',
]);

export type VoicePhase =
  | { kind: 'loading' }
  /**
   * `error` null: the server gave no token; `retry`: the room failed, joining
   * again may help. Without `retry` the token read failed (or the web view has
   * no WebRTC, and nothing is read).
   */
  | { kind: 'failed'; error: string | null; hint: boolean; retry: boolean }
  | { kind: 'joined'; token: VoiceToken }
  | { kind: 'ended'; text: string };

export interface VoiceState {
  phase: VoicePhase;
  micError: string | null;
  connected: boolean;
}

export type VoiceEvent =
  | { type: 'token'; reply: VoiceToken | null }
  | { type: 'tokenFailed'; error: string }
  | { type: 'connected' }
  /** A failure the room reports: the device's (by its name) or, once connected, the microphone's; else the room is lost. */
  | { type: 'roomError'; name: string | undefined; message: string }
  | { type: 'deviceFailed'; detail: string | null }
  | { type: 'disconnected'; byUser: boolean }
  | { type: 'retry' };

export function initialVoiceState(supported: boolean): VoiceState {
  return {
    phase: supported ? { kind: 'loading' } : { kind: 'failed', error: VOICE_TEXTS.noWebRtc, hint: false, retry: false },
    micError: null,
    connected: false,
  };
}

/** The token read's answer is still awaited, or may come again: joining, or after the read failed. */
function awaitsToken(phase: VoicePhase): boolean {
  return phase.kind === 'loading' || (phase.kind === 'failed' && !phase.retry);
}

export function voiceReducer(state: VoiceState, event: VoiceEvent): VoiceState {
  const { phase } = state;
  switch (event.type) {
    case 'token':
      if (!awaitsToken(phase)) return state;
      return {
        ...state,
        phase: event.reply !== null ? { kind: 'joined', token: event.reply } : { kind: 'failed', error: null, hint: false, retry: false },
      };
    case 'tokenFailed':
      if (!awaitsToken(phase)) return state;
      return { ...state, phase: { kind: 'failed', error: event.error, hint: needsServerHint(event.error), retry: false } };
    case 'connected':
      return { ...state, connected: true };
    case 'roomError':
      if ((event.name !== undefined && DEVICE_ERRORS.has(event.name)) || state.connected) {
        return { ...state, micError: `${VOICE_TEXTS.micFailed}: ${event.message}` };
      }
      if (phase.kind !== 'joined') return state;
      return { ...state, phase: { kind: 'failed', error: `${VOICE_TEXTS.roomFailed}: ${event.message}`, hint: false, retry: true } };
    case 'deviceFailed':
      return { ...state, micError: `${VOICE_TEXTS.micFailed}${event.detail !== null ? `: ${event.detail}` : ''}` };
    case 'disconnected':
      if (!state.connected) return state;
      return {
        connected: false,
        micError: null,
        phase: phase.kind === 'joined' ? { kind: 'ended', text: event.byUser ? VOICE_TEXTS.left : VOICE_TEXTS.dropped } : phase,
      };
    case 'retry':
      return { phase: { kind: 'loading' }, micError: null, connected: false };
  }
}
