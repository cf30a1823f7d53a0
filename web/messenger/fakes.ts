// Test doubles for the messenger's views: a server client whose calls the test
// answers one by one, and channel sockets the test opens, feeds and drops.
import { vi } from 'vitest';
import type { ApiClient } from '../api/client';
import type { ChannelMessage } from '../api/types';

export class FakeSocket extends EventTarget {
  readyState = 0;
  sent: unknown[] = [];
  closed = false;
  constructor(readonly onFrame: (frame: unknown) => void) {
    super();
  }
  send(text: string) {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.closed = true;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event('open'));
  }
  /** The server or the network ends the socket. */
  drop(code = 1006) {
    this.readyState = 3;
    const event = new Event('close') as Event & { code: number };
    Object.defineProperty(event, 'code', { value: code });
    this.dispatchEvent(event);
  }
  frame(frame: unknown) {
    this.onFrame(frame);
  }
}

/** A call the test answers when it wants to. */
export interface Pending<T> {
  args: unknown[];
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

type Method = 'getChannels' | 'getMessages' | 'sendMessage' | 'getVoiceToken';

export class FakeApi {
  sockets: FakeSocket[] = [];
  calls: Record<Method, Pending<unknown>[]> = { getChannels: [], getMessages: [], sendMessage: [], getVoiceToken: [] };

  private pending(method: Method) {
    return (...args: unknown[]) =>
      new Promise((resolve, reject) => {
        this.calls[method].push({ args, resolve, reject });
      });
  }

  getChannels = vi.fn(this.pending('getChannels'));
  getMessages = vi.fn(this.pending('getMessages'));
  sendMessage = vi.fn(this.pending('sendMessage'));
  getVoiceToken = vi.fn(this.pending('getVoiceToken'));
  connectWebSocket = vi.fn((onFrame: (frame: unknown) => void) => {
    const socket = new FakeSocket(onFrame);
    this.sockets.push(socket);
    return socket as unknown as WebSocket;
  });

  get client(): ApiClient {
    return this as unknown as ApiClient;
  }

  last(method: Method): Pending<unknown> {
    const list = this.calls[method];
    if (list.length === 0) throw new Error(`${method} was not called`);
    return list[list.length - 1];
  }

  get socket(): FakeSocket {
    return this.sockets[this.sockets.length - 1];
  }
}

export function message(id: number, channelId = 1, body = `message ${id}`, minutes = id): ChannelMessage {
  return {
    id,
    channel_id: channelId,
    user_id: 10,
    user_login: 'alice',
    body,
    created_at: new Date(Date.UTC(2026, 0, 1, 12, minutes)).toISOString(),
  };
}
