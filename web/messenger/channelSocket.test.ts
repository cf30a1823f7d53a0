import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { POLICY_VIOLATION, openChannelSocket, reconnectDelay } from './channelSocket';
import { FakeApi } from './fakes';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function start() {
  const api = new FakeApi();
  const onReconnected = vi.fn();
  const socket = openChannelSocket(api.client, 7, { onFrame: () => undefined, onReconnected });
  return { api, socket, onReconnected };
}

describe('channel socket', () => {
  it('waits longer after each failed try, up to the cap, and starts over once a socket opened', () => {
    const { api, onReconnected } = start();
    const waits: number[] = [];
    for (let i = 0; i < 6; i += 1) {
      const before = api.sockets.length;
      api.socket.drop();
      let waited = 0;
      while (api.sockets.length === before) {
        vi.advanceTimersByTime(100);
        waited += 100;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([500, 1000, 2000, 4000, 5000, 5000]);
    expect(onReconnected).not.toHaveBeenCalled();

    api.socket.open();
    expect(onReconnected).toHaveBeenCalledTimes(1);
    expect(api.socket.sent).toEqual([{ type: 'subscribe', channel_id: 7 }]);
    api.socket.drop();
    vi.advanceTimersByTime(499);
    expect(api.sockets).toHaveLength(7);
    vi.advanceTimersByTime(1);
    expect(api.sockets).toHaveLength(8);
  });

  it('does not try again when the server refuses the token', () => {
    const { api } = start();
    api.socket.open();
    api.socket.drop(POLICY_VIOLATION);
    vi.advanceTimersByTime(60000);
    expect(api.sockets).toHaveLength(1);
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

  it('reconnectDelay doubles from 500 ms and stops at 5 s', () => {
    expect([0, 1, 2, 3, 4, 10, 100].map(reconnectDelay)).toEqual([500, 1000, 2000, 4000, 5000, 5000, 5000]);
  });
});
