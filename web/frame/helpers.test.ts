import type { DmConversation, Notification } from '../api/types';
import { notificationActor, notificationEmoji, sameConversations } from './notifications';
import { serverHue, serverInitial } from './ServerRail';
import { appBreadcrumbs, userFromToken } from './session';

describe('serverInitial', () => {
  it.each([
    ['Общий', 'О'],
    ['  dev team', 'D'],
    ['', '?'],
    ['   ', '?'],
    ['😀 fun', '😀'],
  ])('%j → %s', (name, initial) => {
    expect(serverInitial(name)).toBe(initial);
  });
});

describe('serverHue', () => {
  it.each([
    [1, 47],
    [8, 16],
    [360, 0],
    [0, 0],
  ])('%d → %d', (id, hue) => {
    expect(serverHue(id)).toBe(hue);
  });
});

const base: Notification = { id: 1, type: 'system', title: 't', body: 'b', created_at: '2026-01-01T00:00:00Z', read_at: null };

describe('notificationActor', () => {
  it.each<[string, Notification['metadata']]>([
    ['no metadata', undefined],
    ['null metadata', null],
    ['no actor id', { actor_login: 'bob' }],
    ['actor id 0', { actor_user_id: 0, actor_login: 'bob' }],
    ['actor id empty', { actor_user_id: '' as never, actor_login: 'bob' }],
    ['no login', { actor_user_id: 2 }],
    ['empty login', { actor_user_id: 2, actor_login: '' }],
  ])('%s → null', (_name, metadata) => {
    expect(notificationActor({ ...base, metadata })).toBeNull();
  });

  it('makes an online user of the actor', () => {
    expect(notificationActor({ ...base, metadata: { actor_user_id: 2, actor_login: 'bob' } })).toEqual({
      id: 2,
      login: 'bob',
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: 'online',
    });
    expect(
      notificationActor({
        ...base,
        metadata: { actor_user_id: 3, actor_login: 'eve', actor_display_name: 'Eve', actor_avatar_url: '/e.png' },
      }),
    ).toMatchObject({ id: 3, display_name: 'Eve', avatar_url: '/e.png' });
  });
});

describe('notificationEmoji', () => {
  it.each([
    ['friend_request_received', '👋'],
    ['friend_request_accepted', '🤝'],
    ['system', '🔔'],
    ['toString', '🔔'],
    ['', '🔔'],
  ])('%j → %s', (type, emoji) => {
    expect(notificationEmoji(type)).toBe(emoji);
  });
});

const conv = (friend: number, message: number, unread?: number): DmConversation => ({
  friend: { id: friend, login: `u${friend}`, display_name: null, avatar_url: null, status: 'online' },
  last_message: { id: message, body: 'hi', created_at: '2026-01-01T00:00:00Z' },
  unread_count: unread,
});

describe('sameConversations', () => {
  it.each<[string, DmConversation[], DmConversation[], boolean]>([
    ['both empty', [], [], true],
    ['equal', [conv(1, 10, 2), conv(2, 20)], [conv(1, 10, 2), conv(2, 20)], true],
    ['other length', [conv(1, 10)], [conv(1, 10), conv(2, 20)], false],
    ['other order', [conv(1, 10), conv(2, 20)], [conv(2, 20), conv(1, 10)], false],
    ['new last message', [conv(1, 10)], [conv(1, 11)], false],
    ['other unread count', [conv(1, 10, 1)], [conv(1, 10, 2)], false],
    ['a missing entry', [null as never], [null as never], false],
    [
      'no friend and no message on both sides',
      [{ unread_count: 0 } as DmConversation],
      [{ unread_count: 0 } as DmConversation],
      true,
    ],
  ])('%s → %s', (_name, a, b, same) => {
    expect(sameConversations(a, b)).toBe(same);
  });
});

describe('appBreadcrumbs', () => {
  const home = () => undefined;
  it.each([
    ['signed out', false, null, [{ label: 'Вход' }]],
    ['home', true, null, [{ label: 'Главная', onClick: home }, { label: 'Профиль' }]],
    ['a group', true, { id: 4, name: 'Dev', icon_url: null }, [{ label: 'Главная', onClick: home }, { label: 'Dev' }]],
  ])('%s', (_name, signedIn, group, items) => {
    expect(appBreadcrumbs(signedIn as boolean, group, home)).toEqual(items);
  });
});

describe('userFromToken', () => {
  const encode = (value: unknown) =>
    btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(value))))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
  const token = (payload: string) => `h.${payload}.s`;

  it('reads the payload in the base64url form, unpadded, with non-ASCII text', () => {
    const user = userFromToken(token(encode({ id: 7, login: 'жора', display_name: 'Жора ~?>' })));
    expect(user).toMatchObject({ id: 7, login: 'жора', display_name: 'Жора ~?>', status: 'online' });
  });

  it.each([
    ['no second part', 'abc'],
    ['not base64', token('***')],
    ['not JSON', token(btoa('hello'))],
    ['no login', token(encode({ id: 7 }))],
    ['no id', token(encode({ login: 'x' }))],
    ['the empty token', ''],
  ])('%s → null', (_name, text) => {
    expect(userFromToken(text)).toBeNull();
  });
});
