import { apiBaseUrl } from './config';
import { exchange, MAX_ANSWER_BYTES } from './exchange';
import {
  ANSWER_TOO_LARGE_MESSAGE,
  apiError,
  HTML_RESPONSE_MESSAGE,
  htmlResponseError,
  INVALID_JSON_MESSAGE,
  invalidJsonError,
  REDIRECT_RESPONSE_MESSAGE,
  redirectError,
  UNEXPECTED_ANSWER_MESSAGE,
  unexpectedAnswerError,
} from './failure';
import { MAX_SOCKET_FRAME_CHARS, socketUrl } from './socket';
import {
  accountProfileShape,
  authReplyShape,
  channelMessageShape,
  channelShape,
  directMessageShape,
  dmConversationShape,
  friendRequestReplyShape,
  friendRequestShape,
  friendShape,
  groupShape,
  listOf,
  MAX_SHORT_TEXT_CHARS,
  MISFIT,
  notificationShape,
  nullable,
  unreadCountShape,
  userShape,
  voiceTokenShape,
  type Check,
} from './shape';
import { readStoredToken } from './token';
import type {
  AccountProfile,
  AccountProfileChanges,
  AuthReply,
  Channel,
  ChannelMessage,
  DirectMessage,
  DmConversation,
  Friend,
  FriendRequest,
  FriendRequestBody,
  FriendRequestReply,
  Group,
  Notification,
  UnreadCount,
  User,
  VoiceToken,
} from './types';

export {
  ANSWER_TOO_LARGE_MESSAGE,
  HTML_RESPONSE_MESSAGE,
  INVALID_JSON_MESSAGE,
  MAX_ANSWER_BYTES,
  REDIRECT_RESPONSE_MESSAGE,
  UNEXPECTED_ANSWER_MESSAGE,
  apiError,
  htmlResponseError,
};
export { ApiFailure, failureKind, failureStatus, isRefusedToken, unreachableError, type FailureKind } from './failure';

/** True when an answer is an HTML page rather than the API's JSON. */
export function isHtmlBody(contentType: string, body: string): boolean {
  if (contentType.toLowerCase().includes('text/html')) return true;
  const start = body.trimStart().toLowerCase();
  return start.startsWith('<!doctype') || start.startsWith('<html');
}

/** The JSON value of a non-empty body; fails with the invalid-answer text. */
export function parseJsonText(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    throw invalidJsonError();
  }
}

/**
 * The text of a failed answer: the server's `error`, or "HTTP " and the
 * status. An error text longer than the short-text bound is not shown.
 */
function errorStatusMessage(status: number, body: string): string {
  if (body === '') return `HTTP ${status}`;
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return `HTTP ${status}`;
  }
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    const error = (value as { error?: unknown }).error;
    if (error !== undefined && error !== null) {
      const message = String(error);
      if (message.length <= MAX_SHORT_TEXT_CHARS) return message;
    }
  }
  return `HTTP ${status}`;
}

/** A path segment or query value from a number (or anything else, kept inside its place). */
function part(value: number | string): string {
  return encodeURIComponent(String(value));
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, Math.floor(value)));
}

export interface ApiClientOptions {
  baseUrl?: string;
  getToken?: () => string | null;
}

export class ApiClient {
  readonly baseUrl: string;
  readonly getToken: () => string | null;

  constructor(options: ApiClientOptions = {}) {
    // The base is taken as given: setApiBaseUrl already removed its one slash.
    this.baseUrl = options.baseUrl !== undefined ? options.baseUrl : apiBaseUrl;
    this.getToken = options.getToken ?? readStoredToken;
  }

  /** Request headers: JSON content type with a body, the bearer token when there is one. */
  headers(withBody = true): Record<string, string> {
    const headers: Record<string, string> = {};
    if (withBody) headers['Content-Type'] = 'application/json';
    const token = this.getToken();
    if (typeof token === 'string' && token !== '') headers.Authorization = `Bearer ${token}`;
    return headers;
  }

  /**
   * One HTTP exchange. Resolves with the parsed JSON answer, or undefined for
   * 204 and empty bodies; rejects with an ApiFailure (failure.ts) whose message
   * is the text to show.
   */
  async request<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
    const hasBody = init.body !== undefined && init.body !== null;
    const headers = new Headers(this.headers(hasBody));
    new Headers(init.headers).forEach((value, name) => headers.set(name, value));

    // A redirect is a failure, never followed: the bearer token and the body
    // would go with it to wherever it points, another host included. The
    // answer is read up to its bound (exchange.ts), and each record's texts
    // up to theirs (shape.ts).
    const answer = await exchange(this.baseUrl + path, init, headers);
    if (answer.redirect) throw redirectError();
    const { contentType, body } = answer;

    if (isHtmlBody(contentType, body)) throw htmlResponseError();
    if (!answer.ok) throw apiError(errorStatusMessage(answer.status, body), answer.status);
    if (answer.status === 204 || body === '') return undefined as T;
    return parseJsonText(body) as T;
  }

  /**
   * A call whose answer is read: the answer must fit its record (a list keeps
   * the items that fit), else the call fails with the unexpected-answer text.
   */
  private async read<T>(check: Check<T>, path: string, init: RequestInit): Promise<T> {
    const value = check(await this.request(path, init));
    if (value === MISFIT) throw unexpectedAnswerError();
    return value;
  }

  private get<T>(path: string, check: Check<T>): Promise<T> {
    return this.read(check, path, { method: 'GET' });
  }

  private init(method: 'POST' | 'PATCH' | 'DELETE', body?: object): RequestInit {
    const init: RequestInit = { method };
    if (body !== undefined) init.body = JSON.stringify(body);
    return init;
  }

  /** A call whose answer is not read: any 2xx answer that is empty or JSON. */
  private send(method: 'POST' | 'PATCH' | 'DELETE', path: string, body?: object): Promise<unknown> {
    return this.request(path, this.init(method, body));
  }

  private sendFor<T>(check: Check<T>, method: 'POST' | 'PATCH', path: string, body?: object): Promise<T> {
    return this.read(check, path, this.init(method, body));
  }

  // Sign-in and registration
  login(login: string, password: string): Promise<AuthReply> {
    return this.sendFor(authReplyShape, 'POST', '/api/auth/login', { login, password });
  }
  register(login: string, password: string): Promise<AuthReply> {
    return this.sendFor(authReplyShape, 'POST', '/api/auth/register', { login, password });
  }

  // Groups, channels, messages, voice
  getGroups(): Promise<Group[]> {
    return this.get('/api/groups', listOf(groupShape));
  }
  createGroup(name: string, iconUrl: string | null): Promise<unknown> {
    return this.send('POST', '/api/groups', { name, icon_url: iconUrl });
  }
  joinGroup(groupId: number): Promise<unknown> {
    return this.send('POST', `/api/groups/${part(groupId)}/join`);
  }
  getChannels(groupId: number): Promise<Channel[]> {
    return this.get(`/api/channels?group_id=${part(groupId)}`, listOf(channelShape));
  }
  createChannel(groupId: number, name: string, type = 'text'): Promise<unknown> {
    return this.send('POST', '/api/channels', { group_id: groupId, name, type });
  }
  getMessages(channelId: number, limit = 50): Promise<ChannelMessage[]> {
    return this.get(`/api/messages?channel_id=${part(channelId)}&limit=${part(limit)}`, listOf(channelMessageShape));
  }
  sendMessage(channelId: number, body: string): Promise<ChannelMessage> {
    return this.sendFor(channelMessageShape, 'POST', '/api/messages', { channel_id: channelId, body });
  }
  /** Null when the server answered with an empty body: no reply, and the view cannot join. */
  getVoiceToken(channelId: number): Promise<VoiceToken | null> {
    return this.sendFor(nullable(voiceTokenShape), 'POST', '/api/voice/rtc/token', { channel_id: channelId });
  }

  // Account
  getAccountProfile(): Promise<AccountProfile> {
    return this.get('/api/account/profile', accountProfileShape);
  }
  updateAccountProfile(changes: AccountProfileChanges): Promise<User> {
    return this.sendFor(userShape, 'PATCH', '/api/account/profile', changes);
  }
  changePassword(currentPassword: string, newPassword: string): Promise<unknown> {
    return this.send('POST', '/api/account/password', {
      current_password: currentPassword,
      new_password: newPassword,
    });
  }
  pingPresence(): Promise<unknown> {
    return this.send('POST', '/api/account/ping');
  }
  markOffline(): Promise<unknown> {
    return this.send('POST', '/api/account/offline');
  }

  // Friends and users
  getFriends(): Promise<Friend[]> {
    return this.get('/api/friends', listOf(friendShape));
  }
  getFriendRequests(): Promise<FriendRequest[]> {
    return this.get('/api/friends/requests', listOf(friendRequestShape));
  }
  sendFriendRequest(request: FriendRequestBody): Promise<FriendRequestReply> {
    return this.sendFor(friendRequestReplyShape, 'POST', '/api/friends/request', request);
  }
  acceptFriendRequest(userId: number): Promise<unknown> {
    return this.send('POST', '/api/friends/accept', { user_id: userId });
  }
  rejectFriendRequest(userId: number): Promise<unknown> {
    return this.send('POST', '/api/friends/reject', { user_id: userId });
  }
  removeFriend(userId: number): Promise<unknown> {
    return this.send('DELETE', `/api/friends/${part(userId)}`);
  }
  searchUsers(query: string): Promise<Friend[]> {
    return this.get(`/api/users/search?q=${encodeURIComponent(query)}`, listOf(friendShape));
  }

  // Direct messages
  getDmUnreadCount(): Promise<UnreadCount> {
    return this.get('/api/dm/unread-count', unreadCountShape);
  }
  getDmMessages(userId: number, limit = 50): Promise<DirectMessage[]> {
    return this.get(`/api/dm/${part(userId)}/messages?limit=${part(limit)}`, listOf(directMessageShape));
  }
  sendDmMessage(userId: number, body: string): Promise<DirectMessage> {
    return this.sendFor(directMessageShape, 'POST', `/api/dm/${part(userId)}/messages`, { body });
  }
  getDmRecentConversations(limit = 10): Promise<DmConversation[]> {
    return this.get(`/api/dm/recent?limit=${clamp(limit, 1, 50)}`, listOf(dmConversationShape));
  }

  // Feed and notifications
  getFeed(limit = 30): Promise<unknown> {
    return this.request(`/api/feed?limit=${clamp(limit, 1, 100)}`, { method: 'GET' });
  }
  getNotifications(): Promise<Notification[]> {
    return this.get('/api/notifications', listOf(notificationShape));
  }
  getNotificationUnreadCount(): Promise<UnreadCount> {
    return this.get('/api/notifications/unread-count', unreadCountShape);
  }
  markNotificationRead(notificationId: number): Promise<unknown> {
    return this.send('POST', `/api/notifications/${part(notificationId)}/read`);
  }
  markAllNotificationsRead(): Promise<unknown> {
    return this.send('POST', '/api/notifications/read-all');
  }

  /**
   * Opens the channel socket and hands every JSON frame to onFrame (none longer
   * than MAX_SOCKET_FRAME_CHARS). Returns the socket at once, still connecting;
   * the caller subscribes and closes it.
   */
  connectWebSocket(onFrame: (frame: unknown) => void): WebSocket {
    const socket = new WebSocket(socketUrl(this.baseUrl, this.getToken()));
    socket.addEventListener('message', (event: MessageEvent) => {
      if (typeof event.data !== 'string' || event.data.length > MAX_SOCKET_FRAME_CHARS) return;
      let frame: unknown;
      try {
        frame = JSON.parse(event.data);
      } catch {
        return;
      }
      try {
        onFrame(frame);
      } catch {
        // A frame that the view cannot use is dropped; the socket stays open.
      }
    });
    return socket;
  }
}

export function createApiClient(options?: ApiClientOptions): ApiClient {
  return new ApiClient(options);
}
