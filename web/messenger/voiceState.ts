// The voice view's state as one value: where joining stands (the token, then
// the room), the microphone's failure shown above the room, and whether the
// room's connection is up. The token's answer and the room's events come in
// as events; each is taken only in the phase it belongs to.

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
  /** `error` null: the server gave no token; `retry`: the room failed, joining again may help. */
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

export function voiceReducer(state: VoiceState, event: VoiceEvent): VoiceState {
  const { phase } = state;
  switch (event.type) {
    case 'token':
      if (phase.kind !== 'loading') return state;
      return {
        ...state,
        phase: event.reply !== null ? { kind: 'joined', token: event.reply } : { kind: 'failed', error: null, hint: false, retry: false },
      };
    case 'tokenFailed':
      if (phase.kind !== 'loading') return state;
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
