// A stand-in server client for the frame's tests: every call is a mock that
// resolves with nothing until a test says otherwise.
import { vi, type Mock } from 'vitest';
import type { ApiClient } from '../api/client';

type Calls = {
  [K in keyof ApiClient as ApiClient[K] extends (...args: never[]) => unknown ? K : never]: Mock;
};

export type FakeApi = ApiClient & Calls;

const CALLS = [
  'getGroups',
  'getAccountProfile',
  'updateAccountProfile',
  'markOffline',
  'getDmUnreadCount',
  'getDmRecentConversations',
  'getNotificationUnreadCount',
  'getNotifications',
  'markNotificationRead',
  'markAllNotificationsRead',
  'login',
  'register',
] as const;

export function fakeApi(): FakeApi {
  const api: Record<string, unknown> = { baseUrl: 'http://api.test', getToken: () => 'tok' };
  for (const name of CALLS) api[name] = vi.fn(() => Promise.resolve(undefined));
  api.getGroups = vi.fn(() => Promise.resolve([]));
  api.getDmUnreadCount = vi.fn(() => Promise.resolve({ count: 0 }));
  api.getNotificationUnreadCount = vi.fn(() => Promise.resolve({ count: 0 }));
  api.getDmRecentConversations = vi.fn(() => Promise.resolve([]));
  api.getNotifications = vi.fn(() => Promise.resolve([]));
  return api as unknown as FakeApi;
}

/** A promise with its settle functions, to answer a call at a chosen moment. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
