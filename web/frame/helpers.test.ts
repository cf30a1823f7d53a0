// @vitest-environment node
import type { DmConversation } from '../api/types';
import { sameConversations } from './notifications';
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
