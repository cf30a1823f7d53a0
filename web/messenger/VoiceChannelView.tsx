import { ControlBar, LiveKitRoom, RoomAudioRenderer } from '@livekit/components-react';
import type { ApiClient } from '../api/client';
import type { Channel } from '../api/types';
import { clientKey } from '../shared/queries';
import { useVoiceRoom } from './useVoiceRoom';
import { VoiceParticipants } from './VoiceParticipants';
import { VOICE_TEXTS } from './voiceTexts';

export { VOICE_TEXTS };
export { needsServerHint } from './voiceState';

export interface VoiceChannelViewProps {
  api: ApiClient;
  channel: Pick<Channel, 'id' | 'name'>;
}

/**
 * The voice room of a voice channel: an access token from the community
 * server, then the room on the media server with the microphone on. Another
 * channel or client starts afresh: the inner part is keyed by both.
 */
export function VoiceChannelView({ api, channel }: VoiceChannelViewProps) {
  return <VoiceChannel key={`${clientKey(api)}:${channel.id}`} api={api} channel={channel} />;
}

function VoiceChannel({ api, channel }: VoiceChannelViewProps) {
  const { phase, micError, room, joinAgain } = useVoiceRoom(api, channel.id);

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
        onConnected={room.onConnected}
        onDisconnected={room.onDisconnected}
        onError={room.onError}
        onMediaDeviceFailure={room.onMediaDeviceFailure}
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
