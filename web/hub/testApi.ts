// A server client for the hub's tests: every call the hub and its pages make,
// answered from a table the test fills, each call counted by name.
import { vi } from 'vitest';
import type { ApiClient } from '../api/client';
import type { AccountProfile, Friend, User } from '../api/types';

export const ME: User = {
  id: 1,
  login: 'alice',
  display_name: 'Алиса',
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: 'online',
};

export function profileOf(user: User, extra: Partial<AccountProfile> = {}): AccountProfile {
  const { id: _id, ...fields } = user;
  return {
    ...fields,
    registered_at: '2026-03-05T10:00:00.000Z',
    messages_sent: 12345,
    friends_count: 2,
    achievements: [
      { id: 'welcome', icon: '🚀', title: 'Добро пожаловать', description: 'Создайте аккаунт', unlocked_at: '2026-03-05T10:00:00.000Z' },
      { id: 'chatterbox', icon: '🔥', title: 'Душа компании', description: 'Напишите 100 сообщений', unlocked_at: null },
    ],
    ...extra,
  };
}

export function friend(id: number, login: string, extra: Partial<Friend> = {}): Friend {
  return { id, login, display_name: null, avatar_url: null, status: 'online', is_online: true, last_seen_at: new Date().toISOString(), ...extra };
}

const METHODS = [
  'getAccountProfile',
  'updateAccountProfile',
  'pingPresence',
  'getDmUnreadCount',
  'getFriends',
  'getFriendRequests',
  'searchUsers',
  'getDmMessages',
  'sendDmMessage',
  'getNotifications',
  'changePassword',
] as const;
type Method = (typeof METHODS)[number];

export type FakeApi = { [M in Method]: ReturnType<typeof vi.fn> } & {
  client: ApiClient;
  /** How many calls were made, of one method or of all. */
  count: (method?: Method) => number;
};

export function fakeApi(user: User = ME): FakeApi {
  const fake = {} as FakeApi;
  for (const method of METHODS) fake[method] = vi.fn(async () => undefined);
  fake.getAccountProfile.mockImplementation(async () => profileOf(user));
  fake.getDmUnreadCount.mockImplementation(async () => ({ count: 0 }));
  fake.getFriends.mockImplementation(async () => []);
  fake.getFriendRequests.mockImplementation(async () => []);
  fake.getNotifications.mockImplementation(async () => []);
  fake.updateAccountProfile.mockImplementation(async (changes: Partial<User>) => ({ ...user, ...changes }));
  fake.count = (method) =>
    method ? fake[method].mock.calls.length : METHODS.reduce((sum, name) => sum + fake[name].mock.calls.length, 0);
  fake.client = new Proxy(fake, {
    get(target, name) {
      if (typeof name === 'string' && (METHODS as readonly string[]).includes(name)) return target[name as Method];
      throw new Error(`the hub called ${String(name)}, which this test does not expect`);
    },
  }) as unknown as ApiClient;
  return fake;
}
