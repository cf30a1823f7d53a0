import { useCallback, useEffect, useRef, useState } from 'react';
import { ControlBar, LiveKitRoom, RoomAudioRenderer } from '@livekit/components-react';
import { DisconnectReason } from 'livekit-client';
import type { ApiClient } from '../api/client';
import type { Channel, VoiceToken } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { clientKey } from './clientKey';
import { VoiceParticipants } from './VoiceParticipants';
import { VOICE_TEXTS } from './voiceTexts';

export { VOICE_TEXTS };

export interface VoiceChannelViewProps {
  api: ApiClient;
  channel: Pick<Channel, 'id' | 'name'>;
}

/** The failure panel's hint applies to a missing media server. */
export function needsServerHint(message: string): boolean {
  return message.includes('503') || message.toLowerCase().includes('livekit');
}

function webRtcAvailable(): boolean {
  return typeof window !== 'undefined' && typeof window.RTCPeerConnection === 'function';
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

/**
 * The voice room of a voice channel: an access token from the community
 * server, then the room on the media server with the microphone on. Another
 * channel or client starts afresh: the inner part is keyed by both.
 */
export function VoiceChannelView({ api, channel }: VoiceChannelViewProps) {
  return <VoiceChannel key={`${clientKey(api)}:${channel.id}`} api={api} channel={channel} />;
}

type Phase =
  | { kind: 'loading' }
  | { kind: 'failed'; error: string | null; hint: boolean; retry: boolean }
  | { kind: 'joined'; token: VoiceToken }
  | { kind: 'ended'; text: string };

function VoiceChannel({ api, channel }: VoiceChannelViewProps) {
  const supported = webRtcAvailable();
  const [phase, setPhase] = useState<Phase>(supported ? { kind: 'loading' } : { kind: 'failed', error: VOICE_TEXTS.noWebRtc, hint: false, retry: false });
  const [attempt, setAttempt] = useState(0);
  const [micError, setMicError] = useState<string | null>(null);
  const connected = useRef(false);

  // An answer for another channel, an earlier attempt or a closed view is dropped.
  const answers = useLatest(api, channel.id, attempt, supported);
  useEffect(() => {
    if (!supported) return;
    const answer = answers.issue();
    api.getVoiceToken(channel.id).then(
      // No reply (an empty body): the failure panel without an error of its own.
      (reply) =>
        answer.apply(() =>
          setPhase(reply !== null ? { kind: 'joined', token: reply } : { kind: 'failed', error: null, hint: false, retry: false }),
        ),
      (failure: unknown) =>
        answer.apply(() => {
          const error = failureText(failure, VOICE_TEXTS.unavailable);
          setPhase({ kind: 'failed', error, hint: needsServerHint(error), retry: false });
        }),
    );
  }, [api, channel.id, attempt, supported, answers]);

  const joinAgain = () => {
    connected.current = false;
    setMicError(null);
    setPhase({ kind: 'loading' });
    setAttempt((n) => n + 1);
  };

  // Stable callbacks: the room component restarts its connection when they change.
  const onConnected = useCallback(() => {
    connected.current = true;
  }, []);
  const onError = useCallback((error: Error) => {
    const message = error?.message || String(error);
    if (DEVICE_ERRORS.has(error?.name) || connected.current) {
      setMicError(`${VOICE_TEXTS.micFailed}: ${message}`);
      return;
    }
    setPhase((now) => (now.kind === 'joined' ? { kind: 'failed', error: `${VOICE_TEXTS.roomFailed}: ${message}`, hint: false, retry: true } : now));
  }, []);
  const onMediaDeviceFailure = useCallback((failure?: unknown, kind?: MediaDeviceKind) => {
    if (kind !== undefined && kind !== 'audioinput') return;
    setMicError(`${VOICE_TEXTS.micFailed}${failure ? `: ${String(failure)}` : ''}`);
  }, []);
  const onDisconnected = useCallback((reason?: DisconnectReason) => {
    const wasConnected = connected.current;
    connected.current = false;
    if (!wasConnected) return;
    const text = reason === DisconnectReason.CLIENT_INITIATED ? VOICE_TEXTS.left : VOICE_TEXTS.dropped;
    setMicError(null);
    setPhase((now) => (now.kind === 'joined' ? { kind: 'ended', text } : now));
  }, []);

  if (phase.kind === 'loading') {
    return <div className="flex flex-1 items-center justify-center text-slate-400">{VOICE_TEXTS.connecting}</div>;
  }

  if (phase.kind === 'failed' || phase.kind === 'ended') {
    const text = phase.kind === 'ended' ? phase.text : (phase.error ?? VOICE_TEXTS.couldNotJoin);
    const canRetry = phase.kind === 'ended' || phase.retry;
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center">
        <div className="text-3xl" aria-hidden="true">
          🎤
        </div>
        <div className="text-lg text-white">{channel.name}</div>
        <div className="max-w-md text-sm text-slate-400" role={phase.kind === 'failed' ? 'alert' : 'status'}>
          {text}
        </div>
        {phase.kind === 'failed' && phase.hint && <div className="text-xs text-slate-500">{VOICE_TEXTS.hint}</div>}
        {canRetry && (
          <button type="button" className="nimbo-btn-primary mt-2" onClick={joinAgain}>
            {VOICE_TEXTS.joinAgain}
          </button>
        )}
      </div>
    );
  }

  const { token } = phase;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="border-b border-nimbo-border px-4 py-3">
        <div className="text-sm font-medium text-white">🎤 {channel.name}</div>
        <div className="text-xs text-slate-500">Room: {token.room_name}</div>
        {micError !== null && (
          <div role="alert" className="mt-1 text-xs text-amber-300/90">
            {micError}
          </div>
        )}
      </div>
      <LiveKitRoom
        serverUrl={token.url}
        token={token.token}
        connect={true}
        audio={true}
        video={false}
        className="lk-room-container flex flex-1 flex-col p-4"
        onConnected={onConnected}
        onDisconnected={onDisconnected}
        onError={onError}
        onMediaDeviceFailure={onMediaDeviceFailure}
      >
        <RoomAudioRenderer />
        <div className="flex-1 overflow-y-auto">
          <VoiceParticipants />
        </div>
        <ControlBar controls={{ camera: false, screenShare: false }} />
      </LiveKitRoom>
    </div>
  );
}
