import { afterEach, describe, expect, it } from 'vitest';
import type { User } from '../api/types';
import {
  chooseSessionStorage,
  clearSession,
  displayNameFromLogin,
  initialsOf,
  mergeProfile,
  normalizeStatus,
  normalizeUser,
  readRememberMe,
  readToken,
  readUser,
  sameProfile,
  saveSession,
  statusLabel,
  userDisplayName,
  writeStoredUser,
} from './session';

const user: User = {
  id: 7,
  login: 'ivan',
  display_name: 'Иван',
  avatar_url: null,
  banner_url: 'preset:aurora',
  bio: null,
  status: 'idle',
};

const contents = (storage: Storage) =>
  Object.fromEntries(Array.from({ length: storage.length }, (_, i) => storage.key(i)!).map((k) => [k, storage.getItem(k)]));

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('remember flag', () => {
  it.each<[string | null, string | null, boolean]>([
    ['false', 'tok', false],
    ['true', null, true],
    [null, 'tok', true],
    [null, null, false],
    ['yes', 'tok', false],
  ])('flag %j with localStorage token %j → %s', (flag, token, expected) => {
    if (flag !== null) localStorage.setItem('nimbo_remember_me', flag);
    if (token !== null) localStorage.setItem('nimbo_token', token);
    expect(readRememberMe()).toBe(expected);
    expect(chooseSessionStorage()).toBe(expected ? localStorage : sessionStorage);
  });
});

describe('saving and clearing the session', () => {
  it('keeps a temporary session in sessionStorage, only the flag in localStorage', () => {
    saveSession('tok', user, false);
    expect(contents(localStorage)).toEqual({ nimbo_remember_me: 'false' });
    expect(contents(sessionStorage)).toEqual({ nimbo_token: 'tok', nimbo_user: JSON.stringify(user) });
    expect(readToken()).toBe('tok');
    expect(readUser()).toEqual(user);
  });

  it('replaces a temporary session by a remembered one, leaving one token', () => {
    saveSession('old', user, false);
    const raw = { id: 8, login: 'new', extra: 'kept as sent' };
    saveSession('new', raw, true);
    expect(contents(sessionStorage)).toEqual({});
    expect(contents(localStorage)).toEqual({
      nimbo_remember_me: 'true',
      nimbo_token: 'new',
      nimbo_user: JSON.stringify(raw),
    });
  });

  it('clears token and user from both storages and keeps the flag', () => {
    saveSession('tok', user, true);
    sessionStorage.setItem('nimbo_token', 'stray');
    clearSession();
    expect(readToken()).toBeNull();
    expect(readUser()).toBeNull();
    expect(readRememberMe()).toBe(true);
    expect(contents(localStorage)).toEqual({ nimbo_remember_me: 'true' });
  });

  it('reads the running session before the remembered one', () => {
    localStorage.setItem('nimbo_token', 'remembered');
    sessionStorage.setItem('nimbo_token', 'running');
    expect(readToken()).toBe('running');
  });

  it('writes the user back into the storage that the flag selects', () => {
    saveSession('tok', user, false);
    writeStoredUser({ ...user, status: 'dnd' });
    expect(JSON.parse(sessionStorage.getItem('nimbo_user')!).status).toBe('dnd');
    expect(localStorage.getItem('nimbo_user')).toBeNull();
  });

  it.each<[string, unknown]>([
    ['a numeric bio', { ...user, bio: 42 }],
    ['an object login', { ...user, login: { name: 'ivan' } }],
    ['no id', { ...user, id: undefined }],
    ['not an object', 'ivan'],
  ])('stores no user with %s, and keeps the older session', (_name, bad) => {
    saveSession('old', user, true);
    expect(() => saveSession('new', bad, false)).toThrow('Сервер вернул неожиданный ответ');
    expect(() => writeStoredUser(bad as User)).toThrow('Сервер вернул неожиданный ответ');
    expect(contents(sessionStorage)).toEqual({});
    expect(contents(localStorage)).toEqual({
      nimbo_remember_me: 'true',
      nimbo_token: 'old',
      nimbo_user: JSON.stringify(user),
    });
  });

  it.each(['{not json', '{"login":"x"}', 'null', '42'])('reads no user from %j', (text) => {
    localStorage.setItem('nimbo_user', text);
    expect(readUser()).toBeNull();
  });
});

describe('users', () => {
  it('normalizes ids, logins, optional fields and status', () => {
    expect(normalizeUser({ id: '7', login: 42 })).toEqual({
      id: 7,
      login: '42',
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: 'online',
    });
    expect(normalizeUser({ id: 1, login: 'a', status: 'away', bio: 'hi' })).toMatchObject({ status: 'online', bio: 'hi' });
  });

  it('reads a text field of another type as null, so no stored user carries one', () => {
    localStorage.setItem('nimbo_user', JSON.stringify({ ...user, bio: 42, display_name: { n: 1 }, avatar_url: ['x'], banner_url: true }));
    expect(readUser()).toEqual({ ...user, bio: null, display_name: null, avatar_url: null, banner_url: null });
  });

  it.each([undefined, null, {}, { id: 0, login: 'a' }, { id: '0', login: 'a' }, { id: 1, login: '' }, { id: '', login: 'a' }, { id: 'abc', login: 'a' }, { id: 1 }])(
    'gives no user for %j',
    (raw) => {
      expect(normalizeUser(raw)).toBeNull();
    },
  );

  it('merges a profile over the base id and compares profiles without the id', () => {
    const merged = mergeProfile(user, { login: 'ivan2', display_name: null, avatar_url: 'a', banner_url: null, bio: 'b', status: 'weird' });
    expect(merged).toEqual({ id: 7, login: 'ivan2', display_name: null, avatar_url: 'a', banner_url: null, bio: 'b', status: 'online' });
    expect(sameProfile(user, { ...user, id: 99 })).toBe(true);
    expect(sameProfile(user, { ...user, bio: undefined as unknown as null })).toBe(false);
    expect(sameProfile(user, { ...user, status: 'online' })).toBe(false);
  });
});

describe('status model', () => {
  it.each([
    ['dnd', 'dnd', 'Не беспокоить'],
    ['invisible', 'invisible', 'Невидимый'],
    ['idle', 'idle', 'Не активен'],
    ['busy', 'online', 'В сети'],
    [undefined, 'online', 'В сети'],
  ])('%j → %s, %s', (value, status, label) => {
    expect(normalizeStatus(value)).toBe(status);
    expect(statusLabel(value)).toBe(label);
  });
});

describe('display helpers', () => {
  it.each([
    ['ivan_petrov', 'Ivan Petrov'],
    ['  JOHN..doe-x ', 'John Doe X'],
    ['', 'User'],
    ['   ', 'User'],
    ['__.__', 'User'],
    ['мария', 'Мария'],
  ])('displayNameFromLogin(%j) → %j', (login, name) => {
    expect(displayNameFromLogin(login)).toBe(name);
  });

  it('prefers a trimmed display name and falls back to the login rule', () => {
    expect(userDisplayName({ login: 'x', display_name: '  Маша ' })).toBe('Маша');
    expect(userDisplayName({ login: 'ivan_petrov', display_name: '   ' })).toBe('Ivan Petrov');
    expect(userDisplayName({ login: 'neo', display_name: null })).toBe('Neo');
  });

  it.each([
    ['Ivan Petrov', 'IP'],
    ['Ivan', 'IV'],
    ['ab cd ef', 'AC'],
    ['я', 'Я'],
    ['  ', '?'],
    ['😀 Smile', '😀S'],
    ['😀😎x', '😀😎'],
    ['Ivan 𝒳avier', 'I𝒳'],
  ])('initialsOf(%j) → %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});
