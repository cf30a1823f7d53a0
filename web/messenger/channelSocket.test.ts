// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onSessionCheckRequested } from '../store/sessionCheck';
import { POLICY_VIOLATION, SESSION_CHECK_EVERY, openChannelSocket, reconnectDelay } from './channelSocket';
import { fakeClient, type FakeClient } from '../testing/fakeClient';

const sessionChecks = vi.fn();
let stopListening: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  sessionChecks.mockClear();
  stopListening = onSessionCheckRequested(sessionChecks);
});
afterEach(() => {
  stopListening();
  vi.useRealTimers();
});

/** Lets the socket close (before opening, by default) and gives the wait until the next try. */
function dropAndWait(api: FakeClient, code?: number): number {
  const before = api.sockets.length;
  api.socket.drop(code);
  let waited = 0;
  while (api.sockets.length === before && waited < 120000) {
    vi.advanceTimersByTime(100);
    waited += 100;
  }
  return waited;
}

function start() {
  const api = fakeClient({ hold: 'all' });
  const onReconnected = vi.fn();
  const socket = openChannelSocket(api.client, 7, { onFrame: () => undefined, onReconnected });
  return { api, socket, onReconnected };
}

describe('channel socket', () => {
  it('waits longer after each failed try, up to the cap, and starts over once a socket opened', () => {
    const { api, onReconnected } = start();
    const waits: number[] = [];
    for (let i = 0; i < 8; i += 1) waits.push(dropAndWait(api));
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(onReconnected).not.toHaveBeenCalled();

    api.socket.open();
    expect(onReconnected).toHaveBeenCalledTimes(1);
    expect(api.socket.sent).toEqual([{ type: 'subscribe', channel_id: 7 }]);
    api.socket.drop();
    vi.advanceTimersByTime(499);
    expect(api.sockets).toHaveLength(9);
    vi.advanceTimersByTime(1);
    expect(api.sockets).toHaveLength(10);
  });

  it('a socket refused at its handshake asks for a session check: on the first close before opening, then every few', () => {
    const { api } = start();
    const checksAfterEachClose: number[] = [];
    for (let i = 0; i < 2 * SESSION_CHECK_EVERY + 1; i += 1) {
      dropAndWait(api, 1006);
      checksAfterEachClose.push(sessionChecks.mock.calls.length);
    }
    const every = SESSION_CHECK_EVERY;
    expect(checksAfterEachClose).toEqual(checksAfterEachClose.map((_, i) => Math.floor(i / every) + 1));

    // A socket that opens and later drops is no sign of a refused session: no
    // check, a quick try; the next close before opening asks again.
    api.socket.open();
    sessionChecks.mockClear();
    expect(dropAndWait(api, 1006)).toBe(500);
    expect(sessionChecks).not.toHaveBeenCalled();
    dropAndWait(api, 1006);
    expect(sessionChecks).toHaveBeenCalledTimes(1);
  });

  it('does not try again when the server refuses the token, and asks for a session check', () => {
    const { api } = start();
    api.socket.open();
    api.socket.drop(POLICY_VIOLATION);
    vi.advanceTimersByTime(60000);
    expect(api.sockets).toHaveLength(1);
    expect(sessionChecks).toHaveBeenCalledTimes(1);
  });

  it('leaving while a retry waits cancels it; leaving an open socket unsubscribes first', () => {
    const first = start();
    first.api.socket.drop();
    first.socket.close();
    vi.advanceTimersByTime(60000);
    expect(first.api.sockets).toHaveLength(1);

    const second = start();
    second.api.socket.open();
    second.socket.close();
    second.socket.close();
    expect(second.api.socket.sent).toEqual([
      { type: 'subscribe', channel_id: 7 },
      { type: 'unsubscribe', channel_id: 7 },
    ]);
    expect(second.api.socket.closed).toBe(true);
  });

  it('reconnectDelay doubles from 500 ms and stops at 30 s', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 10, 100].map(reconnectDelay)).toEqual([500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  });
});
