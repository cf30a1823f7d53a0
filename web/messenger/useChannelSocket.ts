import { useEffect, useRef } from 'react';
import { parseChannelMessage } from '../api';
import type { ApiClient } from '../api/client';
import type { ChannelMessage } from '../api/types';
import { openChannelSocket } from './channelSocket';

export interface ChannelSocketEvents {
  /** A new message of this channel, checked as a server record. */
  onMessage: (message: ChannelMessage) => void;
  /** The socket opened again after a drop: messages may have been missed. */
  onReconnected: () => void;
}

/** The message of a "message:new" frame, when it is one and its payload is a whole message; else null. */
function frameMessage(frame: unknown): ChannelMessage | null {
  if (typeof frame !== 'object' || frame === null) return null;
  const { type, payload } = frame as { type?: unknown; payload?: unknown };
  return type === 'message:new' ? parseChannelMessage(payload) : null;
}

/**
 * The socket of the shown channel (channelSocket.ts: subscribing once open,
 * trying again with a growing delay, the session check on a refused
 * handshake), open while the channel is shown. Of its frames only the new
 * messages of this channel reach `events.onMessage`; every other frame, and a
 * payload that does not fit the message record, is dropped.
 */
export function useChannelSocket(api: ApiClient, channelId: number, events: ChannelSocketEvents): void {
  const latest = useRef(events);
  useEffect(() => {
    latest.current = events;
  });

  useEffect(() => {
    const socket = openChannelSocket(api, channelId, {
      onFrame: (frame) => {
        const message = frameMessage(frame);
        if (message !== null && message.channel_id === channelId) latest.current.onMessage(message);
      },
      onReconnected: () => latest.current.onReconnected(),
    });
    return () => socket.close();
  }, [api, channelId]);
}
