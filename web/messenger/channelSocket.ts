import type { ApiClient } from '../api/client';
import type { SocketFrame } from '../api/types';

/** Delays before the next try after a socket closes: doubling from the first, never above the last. */
export const RECONNECT_FIRST_MS = 500;
export const RECONNECT_MAX_MS = 5000;
/** The server closes with this code when it refuses the token: trying again cannot help. */
export const POLICY_VIOLATION = 1008;

const OPEN = 1;

export interface ChannelSocketHandlers {
  onFrame: (frame: unknown) => void;
  /** The socket opened again after a drop (or after the first try failed); messages may have been missed. */
  onReconnected: () => void;
}

export interface ChannelSocket {
  /** Leaves the channel: unsubscribes on an open socket, closes it, and stops trying again. */
  close(): void;
}

export function reconnectDelay(failures: number): number {
  return Math.min(RECONNECT_MAX_MS, RECONNECT_FIRST_MS * 2 ** Math.max(0, failures));
}

/**
 * The socket of one shown text channel. It subscribes to the channel once the
 * socket is open. When the server or the network closes it, it tries again
 * with a growing delay and subscribes again, so live messages do not stop
 * silently while the channel is still shown.
 */
export function openChannelSocket(api: ApiClient, channelId: number, handlers: ChannelSocketHandlers): ChannelSocket {
  let socket: WebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let failures = 0;
  let tries = 0;
  let left = false;

  const send = (ws: WebSocket, frame: SocketFrame) => {
    if (ws.readyState === OPEN) ws.send(JSON.stringify(frame));
  };

  const connect = () => {
    timer = null;
    tries += 1;
    const again = tries > 1;
    const ws = api.connectWebSocket(handlers.onFrame);
    socket = ws;
    const subscribe = () => send(ws, { type: 'subscribe', channel_id: channelId });
    ws.addEventListener('open', () => {
      if (left || socket !== ws) return;
      subscribe();
      failures = 0;
      if (again) handlers.onReconnected();
    });
    subscribe();
    ws.addEventListener('close', (event: CloseEvent) => {
      if (left || socket !== ws) return;
      socket = null;
      if (event.code === POLICY_VIOLATION) return;
      timer = setTimeout(connect, reconnectDelay(failures));
      failures += 1;
    });
  };

  connect();

  return {
    close() {
      if (left) return;
      left = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const ws = socket;
      socket = null;
      if (!ws) return;
      send(ws, { type: 'unsubscribe', channel_id: channelId });
      ws.close();
    },
  };
}
