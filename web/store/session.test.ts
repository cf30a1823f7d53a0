import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/types';
import { forgetRememberedSession, loadRememberedSession, saveRememberedSession, type RememberedSession } from './localDb';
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
  recoverSession,
  sameProfile,
  saveSession,
  sessionLost,
  statusLabel,
  userDisplayName,
  writeStoredUser,
} from './session';

// The local store as the session store sees it: whether there is one, and its copy.
const localStore: { has: boolean; copy: RememberedSession | null } = { has: false, copy: null };
vi.mock('./localDb', () => ({
  hasLocalStore: () => localStore.has,
  loadRememberedSession: vi.fn(async () => localStore.copy),
  saveRememberedSession: vi.fn(async (copy: RememberedSession) => {
    localStore.copy = copy;
  }),
  forgetRememberedSession: vi.fn(async () => {
    localStore.copy = null;
  }),
}));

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

beforeEach(() => {
  localStore.has = false;
  localStore.copy = null;
  vi.clearAllMocks();
});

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

describe('the copy of the remembered session in the local store', () => {
  const copy = (token: string, of: unknown = user) => ({ token, user: JSON.stringify(of) });
  // Web storage that is full for the first write of the key named (what it held before still fits).
  const refusing = (key: string) => {
    const setItem = Storage.prototype.setItem;
    let refused = false;
    return vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, name: string, value: string) {
      if (name === key && !refused) {
        refused = true;
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      setItem.call(this, name, value);
    });
  };

  it('is written for a remembered session and its later users, and removed for a temporary one and at the end', async () => {
    saveSession('tok', user, true);
    expect(localStore.copy).toEqual(copy('tok'));
    writeStoredUser({ ...user, status: 'dnd' });
    expect(localStore.copy).toEqual(copy('tok', { ...user, status: 'dnd' }));
    clearSession();
    await vi.waitFor(() => expect(localStore.copy).toBeNull());

    saveSession('tok', user, true);
    saveSession('temp', user, false);
    await vi.waitFor(() => expect(localStore.copy).toBeNull());
    vi.mocked(saveRememberedSession).mockClear();
    writeStoredUser({ ...user, status: 'dnd' });
    expect(saveRememberedSession).not.toHaveBeenCalled();
  });

  it('a failing copy write never fails the web storage write', async () => {
    vi.mocked(saveRememberedSession).mockRejectedValueOnce('database or disk is full');
    expect(() => saveSession('tok', user, true)).not.toThrow();
    expect(readToken()).toBe('tok');
  });

  it('a sign-in that web storage refuses puts back the session it held, and leaves the copy alone', () => {
    saveSession('old', user, true);
    vi.clearAllMocks();
    const setItem = refusing('nimbo_user');
    try {
      expect(() => saveSession('new', { ...user, id: 8 }, false)).toThrow('The quota has been exceeded.');
    } finally {
      setItem.mockRestore();
    }
    expect(contents(localStorage)).toEqual({ nimbo_remember_me: 'true', nimbo_token: 'old', nimbo_user: JSON.stringify(user) });
    expect(contents(sessionStorage)).toEqual({});
    expect(forgetRememberedSession).not.toHaveBeenCalled();
    expect(localStore.copy).toEqual(copy('old'));
  });

  it.each<[string, boolean, Record<string, string>, boolean]>([
    ['is looked for when web storage is empty in the shell', true, {}, true],
    ['is not looked for without a local store (a plain browser)', false, {}, false],
    ['is not looked for after a session ended (the flag stays)', true, { nimbo_remember_me: 'true' }, false],
    ['is not looked for after a temporary session ended', true, { nimbo_remember_me: 'false' }, false],
    ['is not looked for while a token is held', true, { nimbo_token: 'tok' }, false],
  ])('%s', (_name, has, stored, lost) => {
    localStore.has = has;
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(sessionLost()).toBe(lost);
  });

  it('is read back into web storage when found', async () => {
    localStore.copy = copy('tok');
    await expect(recoverSession()).resolves.toEqual({ token: 'tok', user });
    expect(contents(localStorage)).toEqual({ nimbo_remember_me: 'true', nimbo_token: 'tok', nimbo_user: JSON.stringify(user) });
  });

  it('with a user that cannot be read gives the token alone', async () => {
    localStore.copy = { token: 'tok', user: '{broken' };
    await expect(recoverSession()).resolves.toEqual({ token: 'tok', user: null });
  });

  it.each<[string, () => void]>([
    ['there is none', () => undefined],
    ['the store cannot be read', () => vi.mocked(loadRememberedSession).mockRejectedValueOnce('disk I/O error')],
  ])('gives nothing and writes nothing when %s', async (_name, arrange) => {
    localStore.copy = null;
    arrange();
    await expect(recoverSession()).resolves.toBeNull();
    expect(contents(localStorage)).toEqual({});
  });

  it('gives nothing when web storage refuses it, and keeps the copy for the next start', async () => {
    localStore.copy = copy('tok');
    const setItem = refusing('nimbo_user');
    try {
      await expect(recoverSession()).resolves.toBeNull();
    } finally {
      setItem.mockRestore();
    }
    expect(contents(localStorage)).toEqual({});
    expect(localStore.copy).toEqual(copy('tok'));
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
