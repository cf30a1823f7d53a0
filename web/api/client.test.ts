import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiFailure,
  createApiClient,
  failureKind,
  HTML_RESPONSE_MESSAGE,
  MAX_ANSWER_BYTES,
  type FailureKind,
  INVALID_JSON_MESSAGE,
  failureStatus,
  isHtmlBody,
  isRefusedToken,
  REDIRECT_RESPONSE_MESSAGE,
  UNEXPECTED_ANSWER_MESSAGE,
} from './client';
import { apiBaseUrl, setApiBaseUrl } from './config';
import { MAX_LONG_TEXT_CHARS, MAX_PICTURE_CHARS, MAX_SHORT_TEXT_CHARS } from './shape';

interface Answer {
  status?: number;
  body?: string | null;
  type?: string;
}

let fetchMock: ReturnType<typeof vi.fn>;

function answer({ status = 200, body = '', type }: Answer) {
  fetchMock.mockImplementation(async () => {
    const headers = type ? { 'Content-Type': type } : undefined;
    return new Response(status === 204 ? null : body, { status, headers });
  });
}

function lastCall(): { url: string; init: RequestInit; headers: Headers } {
  const [url, init] = fetchMock.mock.calls.at(-1)!;
  return { url, init, headers: new Headers(init.headers) };
}

const client = (token: string | null = 'tok', baseUrl = 'http://api.test') =>
  createApiClient({ baseUrl, getToken: () => token });

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  sessionStorage.clear();
});

describe('request: answers', () => {
  const HTML = '<!doctype html><html><body>page</body></html>';
  it.each<[string, Answer, string]>([
    ['HTML at 200', { status: 200, body: HTML, type: 'text/html; charset=utf-8' }, HTML_RESPONSE_MESSAGE],
    ['HTML at 404', { status: 404, body: HTML, type: 'text/html' }, HTML_RESPONSE_MESSAGE],
    ['an upper-case doctype after a blank, no content type', { body: ' \n<!DOCTYPE html><p>x' }, HTML_RESPONSE_MESSAGE],
    ['an <html> body as JSON type', { body: '<HTML><body></body></HTML>', type: 'application/json' }, HTML_RESPONSE_MESSAGE],
    ['a JSON error', { status: 400, body: '{"error":"Login taken"}', type: 'application/json' }, 'Login taken'],
    ['a non-text JSON error', { status: 409, body: '{"error":42}' }, '42'],
    ['an empty 500', { status: 500 }, 'HTTP 500'],
    ['plain text 502', { status: 502, body: 'Bad gateway', type: 'text/plain' }, 'HTTP 502'],
    ['JSON null at 404', { status: 404, body: 'null', type: 'application/json' }, 'HTTP 404'],
    ['a JSON object without error', { status: 403, body: '{"message":"no"}' }, 'HTTP 403'],
    ['an error that is null', { status: 401, body: '{"error":null}' }, 'HTTP 401'],
    ['an error text at its bound', { status: 400, body: JSON.stringify({ error: 'e'.repeat(MAX_SHORT_TEXT_CHARS) }) }, 'e'.repeat(MAX_SHORT_TEXT_CHARS)],
    ['an error text past its bound', { status: 400, body: JSON.stringify({ error: 'e'.repeat(MAX_SHORT_TEXT_CHARS + 1) }) }, 'HTTP 400'],
    ['an error list that reads as a text past the bound', { status: 422, body: JSON.stringify({ error: Array(600).fill('ab') }) }, 'HTTP 422'],
    ['non-JSON 200', { status: 200, body: 'OK', type: 'text/plain' }, INVALID_JSON_MESSAGE],
  ])('%s', async (_name, reply, message) => {
    answer(reply);
    await expect(client().request('/api/x')).rejects.toThrow(new Error(message));
  });

  it('keeps an empty server error text empty', async () => {
    answer({ status: 400, body: '{"error":""}', type: 'application/json' });
    const failure = await client().request('/api/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('');
  });

  it.each<[string, Answer]>([
    ['204', { status: 204 }],
    ['200 with an empty body', { status: 200, body: '' }],
  ])('resolves with no value on %s', async (_name, reply) => {
    answer(reply);
    await expect(client().request('/api/x')).resolves.toBeUndefined();
  });

  it('resolves with the parsed JSON', async () => {
    answer({ body: '[{"id":1,"name":"Общий","icon_url":null}]', type: 'application/json' });
    await expect(client().getGroups()).resolves.toEqual([{ id: 1, name: 'Общий', icon_url: null }]);
  });

  it.each<[string, Answer, boolean]>([
    ['401', { status: 401, body: '{"error":"Unauthorized"}' }, true],
    ['403', { status: 403 }, true],
    ['500', { status: 500 }, false],
    ['404', { status: 404 }, false],
    ['HTML at 401', { status: 401, body: '<!doctype html>' }, false],
  ])('a failed answer at %s tells whether the token was refused', async (_name, reply, refused) => {
    answer(reply);
    const failure = await client().getAccountProfile().catch((e: unknown) => e);
    expect(isRefusedToken(failure)).toBe(refused);
  });

  it("passes a network failure on with the web view's own name and text, as no answer", async () => {
    const failure = new TypeError('Failed to fetch');
    fetchMock.mockRejectedValue(failure);
    const failed = await client().getGroups().catch((e: unknown) => e);
    expect(failed).toEqual(failure);
    expect(String(failed)).toBe('TypeError: Failed to fetch');
    expect(failureKind(failed)).toBe('unreachable');
    expect((failed as Error).cause).toBe(failure);
  });

  // The kind is what callers tell failures apart by; the text stays the one shown.
  it.each<[string, () => void, FailureKind, number | null]>([
    ['no answer', () => fetchMock.mockRejectedValue(new TypeError('Failed to fetch')), 'unreachable', null],
    ['a failed status', () => answer({ status: 401, body: '{"error":"Invalid token"}' }), 'status', 401],
    ['a failed status without a body', () => answer({ status: 502 }), 'status', 502],
    ['an HTML page at a failed status', () => answer({ status: 401, body: '<!doctype html>' }), 'html', null],
    ['a body that is not JSON', () => answer({ body: 'OK', type: 'text/plain' }), 'notJson', null],
    ['a JSON answer that is not the record', () => answer({ body: '{"groups":[]}' }), 'shape', null],
    ['an answer past the bound', () => fetchMock.mockResolvedValue(new Response('[]', { headers: { 'Content-Length': String(MAX_ANSWER_BYTES + 1) } })), 'tooLarge', null],
    ['a redirect', () => fetchMock.mockResolvedValue({ type: 'cors', status: 200, ok: true, redirected: true, headers: new Headers(), body: null }), 'redirect', null],
  ])('%s fails with its kind and status', async (_name, arrange, kind, status) => {
    arrange();
    const failed = await client().getGroups().catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(ApiFailure);
    expect([failureKind(failed), failureStatus(failed)]).toEqual([kind, status]);
  });
});

describe('request: headers', () => {
  beforeEach(() => answer({ body: '[]' }));

  it('sends no Authorization header without a token, nor for an empty one', async () => {
    for (const token of [null, '']) {
      await client(token).getGroups();
      expect(lastCall().headers.has('Authorization')).toBe(false);
    }
  });

  it('sends the bearer token, read afresh at every request', async () => {
    let token = 'first';
    const api = createApiClient({ baseUrl: '', getToken: () => token });
    await api.getGroups();
    expect(lastCall().headers.get('Authorization')).toBe('Bearer first');
    token = 'second';
    await api.getGroups();
    expect(lastCall().headers.get('Authorization')).toBe('Bearer second');
  });

  it.each<[string, (api: ReturnType<typeof client>) => Promise<unknown>, string, boolean]>([
    ['getGroups', (api) => api.getGroups(), 'GET', false],
    ['joinGroup', (api) => api.joinGroup(3), 'POST', false],
    ['pingPresence', (api) => api.pingPresence(), 'POST', false],
    ['markOffline', (api) => api.markOffline(), 'POST', false],
    ['markNotificationRead', (api) => api.markNotificationRead(4), 'POST', false],
    ['markAllNotificationsRead', (api) => api.markAllNotificationsRead(), 'POST', false],
    ['removeFriend', (api) => api.removeFriend(5), 'DELETE', false],
    ['updateAccountProfile', (api) => api.updateAccountProfile({ status: 'dnd' }), 'PATCH', true],
    ['login', (api) => api.login('a', 'b'), 'POST', true],
  ])('%s: %s, Content-Type only with a body', async (_name, call, method, withBody) => {
    await call(client()).catch(() => undefined);
    const { init, headers } = lastCall();
    expect(init.method).toBe(method);
    expect(headers.get('Content-Type')).toBe(withBody ? 'application/json' : null);
    expect(init.body !== undefined).toBe(withBody);
  });

  it("lets the caller's own headers win", async () => {
    await client().request('/api/x', {
      method: 'POST',
      body: 'x',
      headers: { 'content-type': 'text/plain', 'X-Extra': '1' },
    });
    const { headers } = lastCall();
    expect(headers.get('Content-Type')).toBe('text/plain');
    expect(headers.get('X-Extra')).toBe('1');
    expect(headers.get('Authorization')).toBe('Bearer tok');
  });
});

describe('addresses, queries and bodies', () => {
  beforeEach(() => answer({ body: '[]' }));

  it('uses the base address with its path prefix', async () => {
    await client('t', 'https://host.test:8443/prefix').getGroups();
    expect(lastCall().url).toBe('https://host.test:8443/prefix/api/groups');
  });

  it.each([
    ['http://x.test/', 'http://x.test'],
    ['http://x.test//', 'http://x.test/'],
    ['http://x.test/prefix', 'http://x.test/prefix'],
  ])('takes the configured base %j as setApiBaseUrl left it (%j)', (configured, base) => {
    setApiBaseUrl(configured);
    expect(apiBaseUrl).toBe(base);
    expect(createApiClient().baseUrl).toBe(base);
  });

  it('takes apiBaseUrl at construction unless a base is given, an empty one included', async () => {
    setApiBaseUrl('http://configured.test/');
    const configured = createApiClient({ getToken: () => null });
    setApiBaseUrl('http://later.test');
    expect(configured.baseUrl).toBe('http://configured.test');
    expect(createApiClient({ baseUrl: '' }).baseUrl).toBe('');
    await createApiClient({ baseUrl: '' }).getGroups();
    expect(lastCall().url).toBe('/api/groups');
  });

  it('reads the stored token by default, sessionStorage first', async () => {
    localStorage.setItem('nimbo_token', 'kept');
    await createApiClient({ baseUrl: '' }).getGroups();
    expect(lastCall().headers.get('Authorization')).toBe('Bearer kept');
    sessionStorage.setItem('nimbo_token', 'running');
    await createApiClient({ baseUrl: '' }).getGroups();
    expect(lastCall().headers.get('Authorization')).toBe('Bearer running');
  });

  it.each<[string, (api: ReturnType<typeof client>) => Promise<unknown>, string]>([
    ['recent limit 0', (api) => api.getDmRecentConversations(0), '/api/dm/recent?limit=1'],
    ['recent limit 75', (api) => api.getDmRecentConversations(75), '/api/dm/recent?limit=50'],
    ['recent limit 2.9', (api) => api.getDmRecentConversations(2.9), '/api/dm/recent?limit=2'],
    ['recent default', (api) => api.getDmRecentConversations(), '/api/dm/recent?limit=10'],
    ['feed limit 500', (api) => api.getFeed(500), '/api/feed?limit=100'],
    ['feed limit -3', (api) => api.getFeed(-3), '/api/feed?limit=1'],
    ['feed default', (api) => api.getFeed(), '/api/feed?limit=30'],
    ['messages pass their limit unchanged', (api) => api.getMessages(7, 500), '/api/messages?channel_id=7&limit=500'],
    ['messages default', (api) => api.getMessages(7), '/api/messages?channel_id=7&limit=50'],
    ['dm messages', (api) => api.getDmMessages(9, 20), '/api/dm/9/messages?limit=20'],
    ['channels', (api) => api.getChannels(2), '/api/channels?group_id=2'],
    ['search encodes blank and ampersand', (api) => api.searchUsers('a b&c'), '/api/users/search?q=a%20b%26c'],
    ['search encodes the rest', (api) => api.searchUsers('ю?#/'), '/api/users/search?q=%D1%8E%3F%23%2F'],
  ])('%s', async (_name, call, path) => {
    await call(client());
    expect(lastCall().url).toBe(`http://api.test${path}`);
  });

  it.each<[string, (api: ReturnType<typeof client>) => Promise<unknown>, string, string]>([
    ['register', (api) => api.register('neo', ' pw '), '/api/auth/register', '{"login":"neo","password":" pw "}'],
    ['createGroup', (api) => api.createGroup('G', null), '/api/groups', '{"name":"G","icon_url":null}'],
    ['createChannel', (api) => api.createChannel(1, 'voice-room', 'voice'), '/api/channels', '{"group_id":1,"name":"voice-room","type":"voice"}'],
    ['createChannel default type', (api) => api.createChannel(1, 'c'), '/api/channels', '{"group_id":1,"name":"c","type":"text"}'],
    ['sendMessage', (api) => api.sendMessage(3, 'hi'), '/api/messages', '{"channel_id":3,"body":"hi"}'],
    ['getVoiceToken', (api) => api.getVoiceToken(4), '/api/voice/rtc/token', '{"channel_id":4}'],
    ['changePassword', (api) => api.changePassword('a', 'b'), '/api/account/password', '{"current_password":"a","new_password":"b"}'],
    ['sendFriendRequest', (api) => api.sendFriendRequest({ user_id: 8 }), '/api/friends/request', '{"user_id":8}'],
    ['acceptFriendRequest', (api) => api.acceptFriendRequest(8), '/api/friends/accept', '{"user_id":8}'],
    ['rejectFriendRequest', (api) => api.rejectFriendRequest(8), '/api/friends/reject', '{"user_id":8}'],
    ['sendDmMessage', (api) => api.sendDmMessage(6, 'yo'), '/api/dm/6/messages', '{"body":"yo"}'],
    ['updateAccountProfile', (api) => api.updateAccountProfile({ display_name: null, bio: 'b' }), '/api/account/profile', '{"display_name":null,"bio":"b"}'],
  ])('%s sends its body in key order', async (_name, call, path, body) => {
    await call(client()).catch(() => undefined);
    expect(lastCall().url).toBe(`http://api.test${path}`);
    expect(lastCall().init.body).toBe(body);
  });
});

describe('isHtmlBody', () => {
  it.each<[string, string, boolean]>([
    ['TEXT/HTML', '{}', true],
    ['application/json', '   <!doctype html>', true],
    ['', '\t<html lang="en">', true],
    ['application/json', '{"html":"<html>"}', false],
    ['', '', false],
  ])('(%j, %j) → %s', (type, body, expected) => {
    expect(isHtmlBody(type, body)).toBe(expected);
  });
});

describe('answers that do not fit their record', () => {
  type Api = ReturnType<typeof client>;
  const time = '2024-05-01T10:00:00Z';
  const user = { id: 7, login: 'neo', display_name: null, avatar_url: null, banner_url: null, bio: 'hi', status: 'idle' };
  const friend = { id: 2, login: 'trin', display_name: 'Trinity', avatar_url: null, status: 'online', is_online: true, last_seen_at: null };
  const message = { id: 1, channel_id: 3, user_id: 7, user_login: 'neo', body: 'hi', created_at: time };
  const dm = { id: 4, from_user_id: 2, body: 'yo', created_at: time };
  const notification = { id: 5, type: 'friend_request_accepted', title: 'Заявка принята', body: 'b', created_at: time, read_at: null };
  const conversation = {
    friend: { id: 2, login: 'trin', display_name: null, avatar_url: null, status: 'dnd' },
    last_message: { id: 4, body: 'yo', created_at: time },
    unread_count: 2,
  };
  const profile = {
    ...user,
    registered_at: time,
    messages_sent: 1,
    friends_count: 0,
    achievements: [],
  };
  const { id: _profileId, ...profileRecord } = profile;
  /** A text one character past a bound. */
  const long = (bound: number) => 'x'.repeat(bound + 1);

  // name, a record that fits, the same record broken, the list calls and the single calls that read it
  it.each<[string, object, object, ((api: Api) => Promise<unknown>)[], ((api: Api) => Promise<unknown>)[]]>([
    ['a message body that is an object', message, { ...message, body: { text: 'hi' } }, [(a) => a.getMessages(3)], [(a) => a.sendMessage(3, 'hi')]],
    ['a message time that is an object', message, { ...message, created_at: {} }, [(a) => a.getMessages(3)], [(a) => a.sendMessage(3, 'hi')]],
    ['a message author login that is an object', message, { ...message, user_login: { n: 1 } }, [(a) => a.getMessages(3)], []],
    ['a message channel id that is text', message, { ...message, channel_id: '3' }, [(a) => a.getMessages(3)], []],
    ['a channel name that is a number', { id: 1, name: 'general', type: 'text' }, { id: 2, name: 5, type: 'text' }, [(a) => a.getChannels(1)], []],
    ['a group without a name', { id: 1, name: 'G', icon_url: null }, { id: 2, icon_url: null }, [(a) => a.getGroups()], []],
    ['a notification title that is an object', notification, { ...notification, title: {} }, [(a) => a.getNotifications()], []],
    ['a notification time that is a number', notification, { ...notification, created_at: 1714557600 }, [(a) => a.getNotifications()], []],
    ['a friend login that is a number', friend, { ...friend, login: 42 }, [(a) => a.getFriends(), (a) => a.searchUsers('tr')], []],
    ['a friend presence that is text', friend, { ...friend, is_online: 'yes' }, [(a) => a.getFriends()], []],
    ['a requester login that is null', { from_user_id: 2, user: friend }, { from_user_id: 3, user: { ...friend, login: null } }, [(a) => a.getFriendRequests()], []],
    ['a DM body that is an object', dm, { ...dm, body: ['yo'] }, [(a) => a.getDmMessages(2)], [(a) => a.sendDmMessage(2, 'yo')]],
    ['a conversation whose last message has no body', conversation, { ...conversation, last_message: { id: 9, created_at: time } }, [(a) => a.getDmRecentConversations()], []],
    ['a user bio that is a number', user, { ...user, bio: 42 }, [], [(a) => a.updateAccountProfile({ bio: 'hi' })]],
    ['a profile bio that is a number', profileRecord, { ...profile, bio: 42 }, [], [(a) => a.getAccountProfile()]],
    ['a profile without its achievements', profileRecord, { ...profile, achievements: undefined }, [], [(a) => a.getAccountProfile()]],
    ['a sign-in user whose login is an object', { token: 't', user }, { token: 't', user: { ...user, login: {} } }, [], [(a) => a.login('neo', 'pw'), (a) => a.register('neo', 'pw')]],
    ['a sign-in reply without a token', { token: 't', user }, { user }, [], [(a) => a.login('neo', 'pw')]],
    ['a voice token whose address is null', { url: 'ws://m', token: 't', room_name: 'r' }, { url: null, token: 't', room_name: 'r' }, [], [(a) => a.getVoiceToken(3)]],
    ['an unread count that is text', { count: 2 }, { count: '2' }, [], [(a) => a.getDmUnreadCount(), (a) => a.getNotificationUnreadCount()]],
    ['a friend-request reply that is not a boolean', { accepted: false }, { accepted: 'false' }, [], [(a) => a.sendFriendRequest({ user_id: 2 })]],
    ['a message body past its bound', message, { ...message, body: long(MAX_LONG_TEXT_CHARS) }, [(a) => a.getMessages(3)], [(a) => a.sendMessage(3, 'hi')]],
    ['a message author login past its bound', message, { ...message, user_login: long(MAX_SHORT_TEXT_CHARS) }, [(a) => a.getMessages(3)], []],
    ['a message time past its bound', message, { ...message, created_at: long(MAX_SHORT_TEXT_CHARS) }, [(a) => a.getMessages(3)], []],
    ['a DM body past its bound', dm, { ...dm, body: long(MAX_LONG_TEXT_CHARS) }, [(a) => a.getDmMessages(2)], [(a) => a.sendDmMessage(2, 'yo')]],
    ['a conversation friend name past its bound', conversation, { ...conversation, friend: { ...conversation.friend, display_name: long(MAX_SHORT_TEXT_CHARS) } }, [(a) => a.getDmRecentConversations()], []],
    ['a friend avatar past its bound', friend, { ...friend, avatar_url: long(MAX_PICTURE_CHARS) }, [(a) => a.getFriends()], []],
    ['a profile biography past its bound', profileRecord, { ...profile, bio: long(MAX_LONG_TEXT_CHARS) }, [], [(a) => a.getAccountProfile()]],
    ['a profile time past its bound', profileRecord, { ...profile, registered_at: long(MAX_SHORT_TEXT_CHARS) }, [], [(a) => a.getAccountProfile()]],
    ['a sign-in token past its bound', { token: 't', user }, { token: long(MAX_LONG_TEXT_CHARS), user }, [], [(a) => a.login('neo', 'pw')]],
  ])('%s: a list drops it, a single read fails', async (_name, fits, broken, lists, singles) => {
    answer({ body: JSON.stringify([broken, fits, 'not a record', null]), type: 'application/json' });
    for (const call of lists) await expect(call(client())).resolves.toEqual([fits]);
    for (const call of singles) {
      answer({ body: JSON.stringify(fits), type: 'application/json' });
      await expect(call(client())).resolves.toEqual(fits);
      answer({ body: JSON.stringify(broken), type: 'application/json' });
      await expect(call(client())).rejects.toThrow(new Error(UNEXPECTED_ANSWER_MESSAGE));
    }
  });

  it.each<[string, string]>([
    ['an object', '{"groups":[]}'],
    ['JSON null', 'null'],
    ['an empty body', ''],
  ])('a list read answered with %s fails', async (_name, body) => {
    answer({ body, type: 'application/json' });
    await expect(client().getGroups()).rejects.toThrow(new Error(UNEXPECTED_ANSWER_MESSAGE));
  });

  it('a voice token read answered with no body is no reply, not a failure', async () => {
    for (const reply of [{ status: 200 }, { status: 204 }]) {
      answer(reply);
      await expect(client().getVoiceToken(3)).resolves.toBeNull();
    }
  });

  it('keeps calls whose answer is not read as they were', async () => {
    answer({ body: '{"anything":1}', type: 'application/json' });
    await expect(client().joinGroup(1)).resolves.toEqual({ anything: 1 });
    answer({ status: 204 });
    await expect(client().markOffline()).resolves.toBeUndefined();
  });

  it('is not a refused token', async () => {
    answer({ body: '[]', type: 'application/json' });
    const failure = await client().getAccountProfile().catch((e: unknown) => e);
    expect((failure as Error).message).toBe(UNEXPECTED_ANSWER_MESSAGE);
    expect(isRefusedToken(failure)).toBe(false);
  });
});

describe('redirects', () => {
  interface Seen {
    path: string;
    authorization: string | null;
    body: string;
  }

  /** A local server answering by `reply`, noting each request. */
  async function listen(reply: (req: http.IncomingMessage, res: http.ServerResponse) => void) {
    const seen: Seen[] = [];
    const server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (chunk: Buffer) => (body += chunk.toString()));
      req.on('end', () => {
        seen.push({ path: req.url ?? '', authorization: req.headers.authorization ?? null, body });
        reply(req, res);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    return { url, seen, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
  }

  const servers: { close: () => Promise<void> }[] = [];
  afterEach(async () => {
    await Promise.all(servers.splice(0).map((server) => server.close()));
  });

  it.each<[string, (api: ReturnType<typeof client>) => Promise<unknown>, number]>([
    ['a read to another host', (api) => api.getGroups(), 302],
    ['a sign-in moved with its body', (api) => api.login('neo', 'secret'), 307],
    ['a call whose answer is not read', (api) => api.markOffline(), 308],
  ])('%s is not followed: nothing reaches the other host, the call fails', async (_name, call, status) => {
    vi.unstubAllGlobals();
    const other = await listen((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('[]');
    });
    const api = await listen((req, res) => {
      res.writeHead(status, { Location: `${other.url}${req.url}` });
      res.end();
    });
    servers.push(other, api);
    const failure = await call(client('tok', api.url)).catch((e: unknown) => e);
    expect((failure as Error).message).toBe(REDIRECT_RESPONSE_MESSAGE);
    expect(isRefusedToken(failure)).toBe(false);
    expect(api.seen).toHaveLength(1);
    expect(api.seen[0].authorization).toBe('Bearer tok');
    expect(other.seen).toEqual([]);
  });

  it('does not follow a redirect on the same server either', async () => {
    vi.unstubAllGlobals();
    const api = await listen((req, res) => {
      if (req.url === '/api/groups') res.writeHead(302, { Location: '/api/groups/' }).end();
      else res.writeHead(200, { 'Content-Type': 'application/json' }).end('[]');
    });
    servers.push(api);
    await expect(client('tok', api.url).getGroups()).rejects.toThrow(new Error(REDIRECT_RESPONSE_MESSAGE));
    expect(api.seen.map((r) => r.path)).toEqual(['/api/groups']);
  });

  it.each<[string, number, string, string]>([
    ['an empty 302', 302, '', 'HTTP 302'],
    ['a 307 with a JSON error', 307, '{"error":"Moved for maintenance"}', 'Moved for maintenance'],
  ])('reads a 3xx that names no address as a failed status: %s', async (_name, status, body, message) => {
    vi.unstubAllGlobals();
    const api = await listen((_req, res) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(body));
    servers.push(api);
    const failure = await client('tok', api.url).getGroups().catch((e: unknown) => e);
    expect((failure as Error).message).toBe(message);
    expect(failureStatus(failure)).toBe(status);
  });

  // The web view hands every 3xx over opaque when it does not follow: a read
  // is asked again in the mode that refuses to follow, a write never is.
  const opaque = () => ({ type: 'opaqueredirect', status: 0, ok: false, redirected: false, headers: new Headers(), body: null });
  it.each<[string, (api: ReturnType<typeof client>) => Promise<unknown>, Response | Error | null, string, number]>([
    ['a read whose 3xx names no address', (api) => api.getGroups(), new Response('', { status: 302 }), 'HTTP 302', 2],
    ['a read whose 3xx names no address, with an error text', (api) => api.getFriends(), new Response('{"error":"moved"}', { status: 303 }), 'moved', 2],
    ['a read whose 3xx names an address', (api) => api.getGroups(), new TypeError('Failed to fetch'), REDIRECT_RESPONSE_MESSAGE, 2],
    ['a sign-in, never sent twice', (api) => api.login('neo', 'pw'), null, REDIRECT_RESPONSE_MESSAGE, 1],
    ['a message sent, never sent twice', (api) => api.sendMessage(1, 'hi'), null, REDIRECT_RESPONSE_MESSAGE, 1],
  ])('an opaque redirect: %s', async (_name, call, again, message, calls) => {
    fetchMock.mockResolvedValueOnce(opaque());
    if (again instanceof Error) fetchMock.mockRejectedValueOnce(again);
    else if (again) fetchMock.mockResolvedValueOnce(again);
    await expect(call(client())).rejects.toThrow(new Error(message));
    expect(fetchMock).toHaveBeenCalledTimes(calls);
    expect(fetchMock.mock.calls.map(([, init]) => (init as RequestInit).redirect)).toEqual(['manual', 'error'].slice(0, calls));
  });

  it("asks the web view not to follow, whatever the caller's own description says", async () => {
    answer({ body: '[]' });
    await client().request('/api/x', { method: 'GET', redirect: 'follow' });
    expect(lastCall().init.redirect).toBe('manual');
  });

  it.each<[string, Partial<Response>]>([
    ['an opaque redirect', { type: 'opaqueredirect', status: 0 }],
    ['an answer reached through a redirect', { type: 'cors', status: 200, redirected: true }],
  ])('fails on %s', async (_name, fields) => {
    const body = '[]';
    fetchMock.mockResolvedValue({ ok: false, redirected: false, headers: new Headers(), text: async () => body, ...fields });
    await expect(client().getGroups()).rejects.toThrow(new Error(REDIRECT_RESPONSE_MESSAGE));
  });
});
