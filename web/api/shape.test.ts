// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  accountProfileShape,
  channelMessageShape,
  dmConversationShape,
  groupShape,
  MAX_LONG_TEXT_CHARS,
  MAX_PICTURE_CHARS,
  MAX_SHORT_TEXT_CHARS,
  MISFIT,
  notificationShape,
  parseChannelMessage,
  parseUser,
  parseWith,
  userShape,
  type Check,
} from './shape';

const message = { id: 1, channel_id: 2, user_id: 3, user_login: 'neo', body: 'hi', created_at: '2024-05-01T10:00:00Z' };

describe('parseChannelMessage', () => {
  it('keeps a fitting message, with only the declared fields', () => {
    expect(parseChannelMessage({ ...message, extra: { big: 'x' } })).toEqual(message);
  });

  it('takes an absent sender as null', () => {
    const { user_id: _id, user_login: _login, ...anonymous } = message;
    expect(parseChannelMessage(anonymous)).toEqual({ ...anonymous, user_id: null, user_login: null });
  });

  it.each<[string, unknown]>([
    ['not an object', 'hi'],
    ['a list', [message]],
    ['null', null],
    ['an object body', { ...message, body: { text: 'hi' } }],
    ['a text id', { ...message, id: '1' }],
    ['no channel id', { ...message, channel_id: undefined }],
    ['a numeric login', { ...message, user_login: 7 }],
    ['an object time', { ...message, created_at: {} }],
  ])('refuses %s', (_name, raw) => {
    expect(parseChannelMessage(raw)).toBeNull();
  });
});

describe('optional fields', () => {
  const notification = { id: 1, type: 'x', title: 't', body: 'b', created_at: '2024-01-01T00:00:00Z' };

  it('drops an optional field of the wrong type and keeps the record', () => {
    expect(parseWith(notificationShape, { ...notification, read_at: 5, metadata: 'x' })).toEqual(notification);
    const conversation = {
      friend: { id: 2, login: 'b', display_name: null, avatar_url: null, status: 'idle' },
      last_message: { id: 3, body: 'yo', created_at: '2024-01-01T00:00:00Z' },
    };
    expect(parseWith(dmConversationShape, { ...conversation, unread_count: '4' })).toEqual(conversation);
  });

  it.each([undefined, null, '', 7])('leaves out a conversation friend\'s status given as %j, so that none is shown', (status) => {
    const friend = { id: 2, login: 'b', display_name: null, avatar_url: null };
    const last_message = { id: 3, body: 'yo', created_at: '2024-01-01T00:00:00Z' };
    expect(parseWith(dmConversationShape, { friend: { ...friend, status }, last_message })).toEqual({ friend, last_message });
  });

  it('keeps a conversation friend\'s status as the text it is, one the page does not know included', () => {
    const friend = { id: 2, login: 'b', display_name: null, avatar_url: null, status: 'away' };
    const last_message = { id: 3, body: 'yo', created_at: '2024-01-01T00:00:00Z' };
    expect(parseWith(dmConversationShape, { friend, last_message })).toEqual({ friend, last_message });
  });

  it('keeps null and absent optional fields as they are', () => {
    expect(parseWith(notificationShape, { ...notification, read_at: null, metadata: null })).toEqual({
      ...notification,
      read_at: null,
      metadata: null,
    });
    expect(parseWith(notificationShape, notification)).toEqual(notification);
  });

  it('keeps the metadata object but drops an actor field of the wrong type', () => {
    const metadata = { actor_user_id: '9', actor_login: 'neo', actor_display_name: 4, actor_avatar_url: null, kind: 1 };
    expect(parseWith(notificationShape, { ...notification, metadata })).toEqual({
      ...notification,
      metadata: { actor_login: 'neo', actor_avatar_url: null, kind: 1 },
    });
  });
});

describe('nested records', () => {
  const profile = {
    login: 'neo',
    display_name: null,
    avatar_url: null,
    banner_url: null,
    bio: null,
    status: 'dnd',
    registered_at: '2024-01-01T00:00:00Z',
    messages_sent: 3,
    friends_count: 1,
    achievements: [
      { id: 'first', icon: '⭐', title: 'T', description: 'D', unlocked_at: null },
      { id: 2, icon: '⭐', title: { t: 1 }, description: 'D', unlocked_at: null },
    ],
  };

  it('drops a misfit inside a nested list and keeps the record', () => {
    const checked = accountProfileShape(profile);
    expect(checked).not.toBe(MISFIT);
    expect(checked === MISFIT ? [] : checked.achievements.map((a) => a.id)).toEqual(['first']);
  });

  it('fails the record when a nested list is missing', () => {
    expect(accountProfileShape({ ...profile, achievements: undefined })).toBe(MISFIT);
  });

  it('reads an unknown status as online, as stored users are read', () => {
    expect(parseUser({ id: 1, login: 'a', status: 'away' })).toEqual({
      id: 1,
      login: 'a',
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: 'online',
    });
  });
});

describe('text bounds', () => {
  const user = { id: 1, login: 'neo', display_name: null, avatar_url: null, banner_url: null, bio: null, status: 'idle' };
  const notification = { id: 1, type: 'x', title: 't', body: 'b', created_at: '2024-01-01T00:00:00Z' };
  const conversation = {
    friend: { id: 2, login: 'b', display_name: null, avatar_url: null, status: 'idle' },
    last_message: { id: 3, body: 'yo', created_at: '2024-01-01T00:00:00Z' },
  };
  const fill = (length: number) => 'ю'.repeat(length);

  // what, the check, a record with the text of a given length in place, its bound
  it.each<[string, Check<unknown>, (text: string) => object, number]>([
    ['a message body', channelMessageShape, (t) => ({ ...message, body: t }), MAX_LONG_TEXT_CHARS],
    ['a message author login', channelMessageShape, (t) => ({ ...message, user_login: t }), MAX_SHORT_TEXT_CHARS],
    ['a message time', channelMessageShape, (t) => ({ ...message, created_at: t }), MAX_SHORT_TEXT_CHARS],
    ['a user display name', userShape, (t) => ({ ...user, display_name: t }), MAX_SHORT_TEXT_CHARS],
    ['a user biography', userShape, (t) => ({ ...user, bio: t }), MAX_LONG_TEXT_CHARS],
    ['a user avatar', userShape, (t) => ({ ...user, avatar_url: t }), MAX_PICTURE_CHARS],
    ['a group icon', groupShape, (t) => ({ id: 1, name: 'G', icon_url: t }), MAX_PICTURE_CHARS],
    ['a conversation\'s last message', dmConversationShape, (t) => ({ ...conversation, last_message: { ...conversation.last_message, body: t } }), MAX_LONG_TEXT_CHARS],
    ['a notification title', notificationShape, (t) => ({ ...notification, title: t }), MAX_SHORT_TEXT_CHARS],
  ])('%s fits up to its bound and not one character past it', (_name, check, withText, bound) => {
    const fits = withText(fill(bound));
    expect(check(fits)).toEqual(fits);
    expect(check(withText(fill(bound + 1)))).toBe(MISFIT);
  });

  it('drops a field that may be left out when its text is past its bound, and keeps the record', () => {
    const metadata = { actor_user_id: 9, actor_login: fill(MAX_SHORT_TEXT_CHARS + 1), actor_avatar_url: fill(MAX_PICTURE_CHARS + 1) };
    expect(parseWith(notificationShape, { ...notification, metadata, read_at: fill(MAX_SHORT_TEXT_CHARS + 1) })).toEqual({
      ...notification,
      metadata: { actor_user_id: 9 },
    });
    const { status: _status, ...friend } = conversation.friend;
    const longStatus = { ...conversation, friend: { ...friend, status: fill(MAX_SHORT_TEXT_CHARS + 1) } };
    expect(parseWith(dmConversationShape, longStatus)).toEqual({ ...conversation, friend });
  });

});
