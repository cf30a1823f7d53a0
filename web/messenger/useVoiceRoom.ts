import { queryOptions, useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useReducer } from 'react';
import { DisconnectReason } from 'livekit-client';
import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { clientKey } from '../shared/queries';
import { initialVoiceState, voiceReducer, type VoiceState } from './voiceState';
import { VOICE_TEXTS } from './voiceTexts';

function webRtcAvailable(): boolean {
  return typeof window !== 'undefined' && typeof window.RTCPeerConnection === 'function';
}

/** What the room component reports; stable, since the room restarts its connection when they change. */
export interface RoomCallbacks {
  onConnected: () => void;
  onDisconnected: (reason?: DisconnectReason) => void;
  onError: (error: Error) => void;
  onMediaDeviceFailure: (failure?: unknown, kind?: MediaDeviceKind) => void;
}

export const voiceTokenOptions = (api: ApiClient, channelId: number) =>
  queryOptions({
    queryKey: ['voice', 'token', clientKey(api), channelId],
    queryFn: () => api.getVoiceToken(channelId),
    // A token asked for again is a new one for the room, whatever it holds.
    structuralSharing: false,
  });

/**
 * One voice channel on one client: its access token read once (no token is
 * asked for without WebRTC), then the room's events. The caller starts a new
 * one for another channel or client, so a late token never reaches another room.
 */
export function useVoiceRoom(api: ApiClient, channelId: number): VoiceState & { room: RoomCallbacks; joinAgain: () => void } {
  const supported = webRtcAvailable();
  const [state, dispatch] = useReducer(voiceReducer, supported, initialVoiceState);
  const token = useQuery({ ...voiceTokenOptions(api, channelId), enabled: supported });
  const { refetch } = token;
  // Each token read's answer or failure is a step of the room (asking again starts it over).
  useEffect(() => {
    if (token.data !== undefined) dispatch({ type: 'token', reply: token.data });
  }, [token.data]);
  useEffect(() => {
    if (token.isError) dispatch({ type: 'tokenFailed', error: failureText(token.error, VOICE_TEXTS.unavailable) });
  }, [token.isError, token.error]);

  const room = useMemo<RoomCallbacks>(
    () => ({
      onConnected: () => dispatch({ type: 'connected' }),
      onDisconnected: (reason) => dispatch({ type: 'disconnected', byUser: reason === DisconnectReason.CLIENT_INITIATED }),
      onError: (error) => dispatch({ type: 'roomError', name: error?.name, message: error?.message || String(error) }),
      onMediaDeviceFailure: (failure, kind) => {
        if (kind !== undefined && kind !== 'audioinput') return;
        dispatch({ type: 'deviceFailed', detail: failure ? String(failure) : null });
      },
    }),
    [],
  );

  // Asks for a new token and joins again.
  const joinAgain = useCallback(() => {
    dispatch({ type: 'retry' });
    void refetch();
  }, [refetch]);

  return { ...state, room, joinAgain };
}
