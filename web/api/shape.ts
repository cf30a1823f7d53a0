import type {
  AccountProfile,
  Achievement,
  AuthReply,
  Channel,
  ChannelMessage,
  DirectMessage,
  DmConversation,
  Friend,
  FriendRequest,
  FriendRequestReply,
  Group,
  Notification,
  NotificationMetadata,
  UnreadCount,
  User,
  UserStatus,
  VoiceToken,
} from './types';
import { normalizeStatus } from './types';

// Shape checks of the server's records. Each answer is checked once, where it
// arrives, so that the views only ever meet records of the declared types.
//
// Rules:
// - a required field of the wrong type, or missing, fails the record;
// - a "text or null" field may be absent or null (it becomes null); any
//   other type fails the record;
// - a field that may be left out (`?` in types.ts) of the wrong type is
//   dropped, the record stays: its absence has a meaning of its own;
// - a list drops the items that fail and keeps the rest;
// - fields that a record does not declare are not kept;
// - a text longer than its field's bound does not fit, as a value of the
//   wrong type does (the record fails, or a field that may be left out is
//   dropped): nothing is ever cut, so what the page shows and caches is what
//   the server sent.
//
// The bounds keep one answer from costing the page seconds of drawing; each
// stands far above what the server lets a user write (a login is at most 32
// characters, a name 100, a message body 4,000, a picture 600,000).

/** The failure of a call whose JSON answer is not the record it reads (failure.ts: the 'shape' kind). */
export { UNEXPECTED_ANSWER_MESSAGE } from './failure';

/** What a check gives for a value that does not fit. */
export const MISFIT: unique symbol = Symbol('misfit');

/** A check gives the checked value (a fresh copy for records), or MISFIT. */
export type Check<T> = (raw: unknown) => T | typeof MISFIT;

/** The longest name, login, title, type or time; also of an error text the server sends. */
export const MAX_SHORT_TEXT_CHARS = 1000;
/** The longest message body, biography, description, token or media server address. */
export const MAX_LONG_TEXT_CHARS = 16 * 1024;
/** The longest picture address (an avatar, banner or group icon, "data:" addresses included). */
export const MAX_PICTURE_CHARS = 1024 * 1024;

/** A text of at most `max` UTF-16 code units. */
export function textUpTo(max: number): Check<string> {
  return (raw) => (typeof raw === 'string' && raw.length <= max ? raw : MISFIT);
}

/** Names, logins, titles, types and times. */
export const shortText = textUpTo(MAX_SHORT_TEXT_CHARS);
/** Message bodies, biographies, descriptions, tokens and addresses that are not pictures. */
export const longText = textUpTo(MAX_LONG_TEXT_CHARS);
/** Picture addresses. */
export const picture = textUpTo(MAX_PICTURE_CHARS);
export const num: Check<number> = (raw) => (typeof raw === 'number' && Number.isFinite(raw) ? raw : MISFIT);
export const bool: Check<boolean> = (raw) => (typeof raw === 'boolean' ? raw : MISFIT);

/** Absent or null gives null; anything else must fit. */
export function nullable<T>(check: Check<T>): Check<T | null> {
  return (raw) => (raw === undefined || raw === null ? null : check(raw));
}

/** A field that may be left out: absent stays absent, and so does a value that does not fit. */
export function optional<T>(check: Check<T>): Check<T | undefined> {
  return (raw) => {
    if (raw === undefined) return undefined;
    const value = check(raw);
    return value === MISFIT ? undefined : value;
  };
}

function isObject(raw: unknown): raw is Record<string, unknown> {
  return typeof raw === 'object' && raw !== null && !Array.isArray(raw);
}

export type Fields<T> = { [K in keyof T]-?: Check<T[K]> };

/** A JSON object with the given fields; a field left out stays out. */
export function record<T>(fields: Fields<T>): Check<T> {
  const keys = Object.keys(fields) as (keyof T & string)[];
  return (raw) => {
    if (!isObject(raw)) return MISFIT;
    const out: Partial<T> = {};
    for (const key of keys) {
      const value = fields[key](raw[key]);
      if (value === MISFIT) return MISFIT;
      if (value !== undefined) out[key] = value;
    }
    return out as T;
  };
}

/** A JSON list; the items that do not fit are dropped. */
export function listOf<T>(item: Check<T>): Check<T[]> {
  return (raw) => {
    if (!Array.isArray(raw)) return MISFIT;
    const out: T[] = [];
    for (const entry of raw) {
      const value = item(entry);
      if (value !== MISFIT) out.push(value);
    }
    return out;
  };
}

/** The checked value, or null when it does not fit. */
export function parseWith<T>(check: Check<T>, raw: unknown): T | null {
  const value = check(raw);
  return value === MISFIT ? null : value;
}

// ---- Records ---------------------------------------------------------------

/** One of the four statuses; any other value reads as "online", as the session store reads users. */
const status: Check<UserStatus> = normalizeStatus;

const id = num;
const time = shortText;

/** What a user and the account's own profile both carry about the person. */
const personFields = {
  display_name: nullable(shortText),
  avatar_url: nullable(picture),
  banner_url: nullable(picture),
  bio: nullable(longText),
  status,
};

export const userShape = record<User>({ id, login: shortText, ...personFields });

export const authReplyShape = record<AuthReply>({ token: longText, user: userShape });

const achievementShape = record<Achievement>({
  id: (raw) => (typeof raw === 'string' ? shortText(raw) : num(raw)),
  icon: shortText,
  title: shortText,
  description: longText,
  unlocked_at: nullable(time),
});

export const accountProfileShape = record<AccountProfile>({
  login: shortText,
  ...personFields,
  registered_at: time,
  messages_sent: num,
  friends_count: num,
  achievements: listOf(achievementShape),
});

export const groupShape = record<Group>({ id, name: shortText, icon_url: nullable(picture) });

export const channelShape = record<Channel>({ id, name: shortText, type: shortText });

export const channelMessageShape = record<ChannelMessage>({
  id,
  channel_id: id,
  user_id: nullable(id),
  user_login: nullable(shortText),
  body: longText,
  created_at: time,
});

export const directMessageShape = record<DirectMessage>({
  id,
  from_user_id: id,
  body: longText,
  created_at: time,
});

export const friendShape = record<Friend>({
  id,
  login: shortText,
  display_name: nullable(shortText),
  avatar_url: nullable(picture),
  status,
  is_online: bool,
  last_seen_at: nullable(time),
});

export const friendRequestShape = record<FriendRequest>({ from_user_id: id, user: friendShape });

export const friendRequestReplyShape = record<FriendRequestReply>({ accepted: bool });

/** A status the server may leave out, kept as the text it is: absent, null, empty or not text stays absent. */
const givenStatus: Check<string | undefined> = (raw) => {
  const value = optional(shortText)(raw);
  return value === '' ? undefined : value;
};

export const dmConversationShape = record<DmConversation>({
  friend: record<DmConversation['friend']>({
    id,
    login: shortText,
    display_name: nullable(shortText),
    avatar_url: nullable(picture),
    status: givenStatus,
  }),
  last_message: record<DmConversation['last_message']>({ id, body: longText, created_at: time }),
  unread_count: optional(num),
});

export const unreadCountShape = record<UnreadCount>({ count: num });

const actorFields = {
  actor_user_id: optional(id),
  actor_login: optional(shortText),
  actor_display_name: optional(nullable(shortText)),
  actor_avatar_url: optional(nullable(picture)),
};

/** Any object; its other keys are kept as they are, an actor field of the wrong type is dropped. */
const metadataShape: Check<NotificationMetadata> = (raw) => {
  if (!isObject(raw)) return MISFIT;
  const out: NotificationMetadata = { ...raw };
  for (const [key, check] of Object.entries(actorFields)) {
    const value = check(raw[key]);
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  return out;
};

export const notificationShape = record<Notification>({
  id,
  type: shortText,
  title: shortText,
  body: longText,
  created_at: time,
  read_at: optional(nullable(time)),
  metadata: optional(nullable(metadataShape)),
});

export const voiceTokenShape = record<VoiceToken>({ url: longText, token: longText, room_name: shortText });

// ---- Readers for the views -----------------------------------------------------

/** A channel message (history, the reply of sending, a socket frame's payload), or null. */
export function parseChannelMessage(raw: unknown): ChannelMessage | null {
  return parseWith(channelMessageShape, raw);
}

/** A user as the server sends it, or null. */
export function parseUser(raw: unknown): User | null {
  return parseWith(userShape, raw);
}
