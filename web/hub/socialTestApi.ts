// Test helpers for the hub's social pages: a fake server client whose every
// call is a mock, records for it, and promises that tests settle by hand.
import { vi } from 'vitest';
import { act } from '@testing-library/react';
import { createApiClient, type ApiClient } from '../api/client';
import type { Friend } from '../api/types';

const METHODS = [
  'getFriends',
  'getFriendRequests',
  'searchUsers',
  'sendFriendRequest',
  'acceptFriendRequest',
  'rejectFriendRequest',
  'removeFriend',
  'getDmMessages',
  'sendDmMessage',
  'getNotifications',
  'changePassword',
] as const;

/** A client whose calls answer with empty lists until a test says otherwise. */
export function fakeApi(): ApiClient {
  const api: Record<string, unknown> = {};
  for (const name of METHODS) api[name] = vi.fn(() => Promise.resolve(name.startsWith('get') || name === 'searchUsers' ? [] : undefined));
  return api as unknown as ApiClient;
}

/**
 * What the real server client makes of a server's JSON answer: `call` on a
 * client whose server answered `raw`, the client's shape check included.
 */
export function clientAnswer<T>(raw: unknown, call: (client: ApiClient) => Promise<T>): Promise<T> {
  const client = createApiClient({ baseUrl: 'http://server.test', getToken: () => 'token' });
  vi.spyOn(client, 'request').mockResolvedValue(raw);
  return call(client);
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks and React updates run. */
export async function flush(): Promise<void> {
  await act(async () => {
    await Promise.resolve();
  });
}

export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

export const NOW = Date.parse('2026-03-10T12:00:00Z');
export const ago = (ms: number) => new Date(NOW - ms).toISOString();

let nextId = 100;
export function friend(over: Partial<Friend> = {}): Friend {
  nextId += 1;
  return {
    id: nextId,
    login: `user${nextId}`,
    display_name: null,
    avatar_url: null,
    status: 'online',
    is_online: true,
    last_seen_at: ago(30000),
    ...over,
  };
}
