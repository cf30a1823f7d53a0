import type { ApiClient } from '../api/client';
import type { SocketFrame } from '../api/types';
import { requestSessionCheck } from '../store/sessionCheck';

/**
 * Delays before the next try after a socket closes: doubling from the first,
 * never above the last. A socket that had opened is tried again after the
 * first delay; the longer ones are for tries that keep closing before they
 * ever opened: the server cannot be reached, or it refused the socket at its
 * handshake (a token it no longer takes is answered there with an HTTP 401,
 * which the page sees only as a close with code 1006).
 */
export const RECONNECT_FIRST_MS = 500;
export const RECONNECT_MAX_MS = 30000;
/**
 * A socket that closes before it opened asks the root to check the session:
 * the first such close of a run, and every this many after it. A token that is
 * refused ends the session, and with it the view and its socket; one that is
 * taken leaves the view trying again, slowly.
 */
export const SESSION_CHECK_EVERY = 5;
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
 * silently while the channel is still shown. Tries that never open ask for a
 * session check now and then (SESSION_CHECK_EVERY); a close for a refused
 * token asks for one and ends the tries.
 */
export function openChannelSocket(api: ApiClient, channelId: number, handlers: ChannelSocketHandlers): ChannelSocket {
  let socket: WebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let failures = 0;
  let unopened = 0; // closes in a row of sockets that never opened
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
    let opened = false;
    const subscribe = () => send(ws, { type: 'subscribe', channel_id: channelId });
    ws.addEventListener('open', () => {
      if (left || socket !== ws) return;
      opened = true;
      subscribe();
      failures = 0;
      unopened = 0;
      if (again) handlers.onReconnected();
    });
    subscribe();
    ws.addEventListener('close', (event: CloseEvent) => {
      if (left || socket !== ws) return;
      socket = null;
      if (event.code === POLICY_VIOLATION) {
        requestSessionCheck();
        return;
      }
      if (!opened) {
        if (unopened % SESSION_CHECK_EVERY === 0) requestSessionCheck();
        unopened += 1;
      }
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
