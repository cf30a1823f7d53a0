import { afterEach, describe, expect, it, vi } from 'vitest';
import { createApiClient } from './client';
import { MAX_SOCKET_FRAME_CHARS, socketUrl } from './socket';

const page = (href: string) => new URL(href) as unknown as Location;

describe('socket address', () => {
  it.each<[string, string | null, string, string]>([
    ['https://chat.test:8443/prefix/v1', 'abc', 'http://x', 'wss://chat.test:8443/ws?token=abc'],
    ['http://127.0.0.1:8787', 'abc', 'https://x', 'ws://127.0.0.1:8787/ws?token=abc'],
    ['http://host.test', 'a+b/c=', 'http://x', 'ws://host.test/ws?token=a%2Bb%2Fc%3D'],
    ['http://host.test', null, 'http://x', 'ws://host.test/ws?token='],
    ['', 't', 'https://page.test:9000/deep/path', 'wss://page.test:9000/ws?token=t'],
    ['', 't', 'nimbo://localhost/index.html', 'ws://localhost/ws?token=t'],
  ])('base %j, token %j, page %j → %s', (base, token, href, expected) => {
    expect(socketUrl(base, token, page(href))).toBe(expected);
  });
});

class FakeSocket extends EventTarget {
  static last: FakeSocket;
  constructor(readonly url: string) {
    super();
    FakeSocket.last = this;
  }
  frame(data: unknown) {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
}

describe('connectWebSocket', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('opens the address from the client and hands over each JSON frame, dropping bad ones', () => {
    vi.stubGlobal('WebSocket', FakeSocket);
    const frames: unknown[] = [];
    const onFrame = vi.fn((frame: unknown) => {
      if ((frame as { type?: string }).type === 'boom') throw new Error('view failed');
      frames.push(frame);
    });
    const socket = createApiClient({ baseUrl: 'https://chat.test/api-prefix', getToken: () => 'k' }).connectWebSocket(onFrame);

    expect(socket).toBe(FakeSocket.last);
    expect(FakeSocket.last.url).toBe('wss://chat.test/ws?token=k');
    const message = { id: 1, channel_id: 2, user_id: 3, user_login: 'a', body: 'hi', created_at: '2024-01-01T00:00:00Z' };
    FakeSocket.last.frame('not json');
    FakeSocket.last.frame(new Blob(['{}']));
    FakeSocket.last.frame('{"type":"boom"}');
    FakeSocket.last.frame(JSON.stringify({ type: 'message:new', payload: message }));
    expect(onFrame).toHaveBeenCalledTimes(2);
    expect(frames).toEqual([{ type: 'message:new', payload: message }]);
  });

  it('drops a frame longer than the bound unread, and takes one of just the bound', () => {
    vi.stubGlobal('WebSocket', FakeSocket);
    const onFrame = vi.fn();
    const parse = vi.spyOn(JSON, 'parse');
    createApiClient({ baseUrl: 'http://chat.test', getToken: () => 'k' }).connectWebSocket(onFrame);
    const frameOf = (length: number) => {
      const start = '{"type":"message:new","payload":{"body":"';
      const end = '"}}';
      return start + 'x'.repeat(length - start.length - end.length) + end;
    };
    FakeSocket.last.frame(frameOf(MAX_SOCKET_FRAME_CHARS + 1));
    FakeSocket.last.frame(frameOf(8 * 1024 * 1024));
    expect(parse).not.toHaveBeenCalled();
    expect(onFrame).not.toHaveBeenCalled();
    FakeSocket.last.frame(frameOf(MAX_SOCKET_FRAME_CHARS));
    expect(onFrame).toHaveBeenCalledTimes(1);
    parse.mockRestore();
  });
});
