// The server client that the page's tests hand to the views: every call of
// ApiClient is a mock, counted by name. A call answers at once with its
// default (an empty list, a zero count, the given user's profile, or nothing)
// until the test says otherwise; a call the test holds waits until the test
// answers it (`last(method).resolve(…)`). What a mock answers is the server's
// JSON: the view gets it as the real client hands it over, through that
// call's shape check (a list without its misfits, a record refused with the
// unexpected-answer failure). The channel socket is a FakeSocket that the
// test opens, feeds and drops.
//
// Beside it: records of the server's types, and promises and clocks that
// tests settle by hand.
import { act } from '@testing-library/react';
import { vi, type Mock } from 'vitest';
import { ApiClient } from '../api/client';
import type { AccountProfile, ChannelMessage, Friend, User } from '../api/types';

/** The server calls of ApiClient (its token source and its own helpers `headers` and `request` left out). */
export type Method = {
  [K in keyof ApiClient]: ApiClient[K] extends (...args: never[]) => unknown ? K : never;
}[Exclude<keyof ApiClient, 'getToken' | 'headers' | 'request'>];

/** A call the test answers when it wants to. */
export interface Pending<T = unknown> {
  args: unknown[];
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export interface FakeClientOptions {
  /** The signed-in user: the profile read answers with this user's profile, a profile change with the user changed. */
  user?: User;
  /** Calls that wait for the test to answer them ('all': every call). */
  hold?: readonly Method[] | 'all';
  /** The only calls the views may make through `client`; any other property read there throws. */
  only?: readonly Method[];
}

export type FakeClient = ApiClient & { [M in Method]: Mock } & {
  /** The client to hand to a view: the fake itself, or with `only`, a view of it that refuses other calls. */
  readonly client: ApiClient;
  /** How many calls were made, of one method or of all. */
  count(method?: Method): number;
  /** The calls waiting for an answer, of each held method, oldest first. */
  readonly calls: Record<Method, Pending[]>;
  /** The latest call of a held method. */
  last(method: Method): Pending;
  /** Every socket opened, oldest first. */
  readonly sockets: FakeSocket[];
  /** The latest socket opened. */
  readonly socket: FakeSocket;
};

const nothing = () => undefined;
const list = () => [];
const zero = () => ({ count: 0 });

// Every server call with its default answer: a new call of ApiClient is a
// type error here until it is given one.
const DEFAULTS: Record<Method, (user: User | undefined, ...args: never[]) => unknown> = {
  login: nothing,
  register: nothing,
  getGroups: list,
  createGroup: nothing,
  joinGroup: nothing,
  getChannels: list,
  createChannel: nothing,
  getMessages: list,
  sendMessage: nothing,
  getVoiceToken: nothing,
  getAccountProfile: (user) => (user ? profileOf(user) : undefined),
  updateAccountProfile: (user, changes: Partial<User>) => (user ? { ...user, ...changes } : undefined),
  changePassword: nothing,
  pingPresence: nothing,
  markOffline: nothing,
  getFriends: list,
  getFriendRequests: list,
  sendFriendRequest: nothing,
  acceptFriendRequest: nothing,
  rejectFriendRequest: nothing,
  removeFriend: nothing,
  searchUsers: list,
  getDmUnreadCount: zero,
  getDmMessages: list,
  sendDmMessage: nothing,
  getDmRecentConversations: list,
  getFeed: list,
  getNotifications: list,
  getNotificationUnreadCount: zero,
  markNotificationRead: nothing,
  markAllNotificationsRead: nothing,
  connectWebSocket: nothing,
};

const METHODS = Object.keys(DEFAULTS) as Method[];

/** The calls that the home hub and its pages make, for tests that refuse any other (`only`). */
export const HOME_HUB_CALLS: readonly Method[] = [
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
];

export function fakeClient(options: FakeClientOptions = {}): FakeClient {
  const { user, hold = [], only } = options;
  const calls = {} as Record<Method, Pending[]>;
  const sockets: FakeSocket[] = [];
  // The calls are the fake's own enumerable keys; all else is hidden from Object.keys.
  const fake: Record<string, unknown> = {};
  const hidden = (name: string, value: unknown) => Object.defineProperty(fake, name, { value, enumerable: false, writable: true, configurable: true });

  for (const method of METHODS) {
    calls[method] = [];
    const answer = DEFAULTS[method] as (user: User | undefined, ...args: unknown[]) => unknown;
    const inner = vi.fn((...args: unknown[]) =>
      hold === 'all' || hold.includes(method)
        ? new Promise((resolve, reject) => calls[method].push({ args, resolve, reject }))
        : Promise.resolve(answer(user, ...args)),
    );
    // The mock stays what tests set and count; a call runs the real client's
    // method over the mock's answer.
    fake[method] = new Proxy(inner, {
      apply: (target, self, args: unknown[]) => asTheClientReads(method, args, Reflect.apply(target, self, args)),
    });
  }
  fake.connectWebSocket = vi.fn((onFrame: (frame: unknown) => void) => {
    const socket = new FakeSocket(onFrame);
    sockets.push(socket);
    return socket as unknown as WebSocket;
  });

  const mock = (method: Method) => fake[method] as Mock;
  hidden('baseUrl', 'http://api.test');
  hidden('getToken', () => 'tok');
  hidden('calls', calls);
  hidden('sockets', sockets);
  hidden('count', (method?: Method) =>
    method ? mock(method).mock.calls.length : METHODS.reduce((sum, name) => sum + mock(name).mock.calls.length, 0),
  );
  hidden('last', (method: Method) => {
    const waiting = calls[method];
    if (waiting.length === 0) throw new Error(`${method} was not called`);
    return waiting[waiting.length - 1];
  });
  Object.defineProperty(fake, 'socket', { get: () => sockets[sockets.length - 1], enumerable: false, configurable: true });
  hidden(
    'client',
    only
      ? new Proxy(fake, {
          get(target, name) {
            if (typeof name === 'string' && (only as readonly string[]).includes(name)) return target[name];
            throw new Error(`the view called ${String(name)}, which this test does not expect`);
          },
        })
      : fake,
  );
  return fake as unknown as FakeClient;
}

/** A channel socket that the test opens, feeds and drops. */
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
  /** As a web view's socket: the close event follows, once, a moment later (no status: 1005). */
  close() {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 2;
    queueMicrotask(() => this.drop(1005));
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

/**
 * What the real server client makes of a server's JSON answer: `call` on a
 * client whose server answered `raw` (a value or a promise of one), the
 * client's shape check included.
 */
function clientAnswer<T>(raw: unknown, call: (client: ApiClient) => T): T {
  // Built directly: some tests stand the fake in for createApiClient.
  const client = new ApiClient({ baseUrl: 'http://server.test', getToken: () => 'token' });
  Object.defineProperty(client, 'request', { value: () => Promise.resolve(raw) });
  return call(client);
}

/** `method` of a real client whose server answered `answer`. */
function asTheClientReads(method: Method, args: unknown[], answer: unknown): unknown {
  return clientAnswer(answer, (client) => (client[method] as (...values: unknown[]) => unknown)(...args));
}

// ---- Settling by hand ------------------------------------------------------

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

/** A promise with its settle functions, to answer a call at a chosen moment. */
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

/** Moves the fake clock on, running what falls due. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// ---- Records ---------------------------------------------------------------

/** The clock of the records below, for tests that set the system time to it. */
export const NOW = Date.parse('2026-03-10T12:00:00Z');
export const ago = (ms: number) => new Date(NOW - ms).toISOString();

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

let nextFriendId = 100;
/** A friend online, last seen 30 s before NOW; id and login are new on each call unless given. */
export function friend(over: Partial<Friend> = {}): Friend {
  nextFriendId += 1;
  return {
    id: nextFriendId,
    login: `user${nextFriendId}`,
    display_name: null,
    avatar_url: null,
    status: 'online',
    is_online: true,
    last_seen_at: ago(30000),
    ...over,
  };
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
