import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failureKind } from '../api/failure';
import type { User } from '../api/types';
import { takeRememberedRow } from './localDb';
import { forgetRememberedSession, readRememberedSession, rememberSession, type RememberedSession } from './rememberedSession';
import {
  chooseSessionStorage,
  clearSession,
  mergeProfile,
  normalizeUser,
  readRememberMe,
  readToken,
  readUser,
  sameProfile,
  saveSession,
  sessionAtStart,
  startsFromCopy,
  writeStoredUser,
} from './session';

// The shell as the session store sees it: whether the page runs in it, its
// copy of the remembered session, and an earlier version's row in the local store.
const shell: { has: boolean; copy: RememberedSession | null; row: RememberedSession | null } = { has: false, copy: null, row: null };
vi.mock('./rememberedSession', () => ({
  keepsSessionCopy: () => shell.has,
  readRememberedSession: vi.fn(async () => shell.copy),
  rememberSession: vi.fn(async (copy: RememberedSession) => {
    shell.copy = copy;
  }),
  forgetRememberedSession: vi.fn(async () => {
    shell.copy = null;
  }),
}));
vi.mock('./localDb', () => ({
  takeRememberedRow: vi.fn(async () => {
    const row = shell.row;
    shell.row = null;
    return row;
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

const thrown = (write: () => void): unknown => {
  try {
    write();
  } catch (failure) {
    return failure;
  }
  return null;
};

const contents = (storage: Storage) =>
  Object.fromEntries(Array.from({ length: storage.length }, (_, i) => storage.key(i)!).map((k) => [k, storage.getItem(k)]));

beforeEach(() => {
  shell.has = false;
  shell.copy = null;
  shell.row = null;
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
    // The client's own failure of an answer that does not fit its record.
    expect(failureKind(thrown(() => saveSession('new', bad, false)))).toBe('shape');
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

describe('the copy of the remembered session', () => {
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

  beforeEach(() => {
    shell.has = true;
  });

  it('is written for a remembered session and its later users, and removed for a temporary one and at the end', async () => {
    saveSession('tok', user, true);
    expect(shell.copy).toEqual(copy('tok'));
    writeStoredUser({ ...user, status: 'dnd' });
    expect(shell.copy).toEqual(copy('tok', { ...user, status: 'dnd' }));
    clearSession();
    await vi.waitFor(() => expect(shell.copy).toBeNull());

    saveSession('tok', user, true);
    saveSession('temp', user, false);
    await vi.waitFor(() => expect(shell.copy).toBeNull());
    vi.mocked(rememberSession).mockClear();
    writeStoredUser({ ...user, status: 'dnd' });
    expect(rememberSession).not.toHaveBeenCalled();
  });

  it('is never asked for outside the shell', () => {
    shell.has = false;
    saveSession('tok', user, true);
    writeStoredUser({ ...user, status: 'dnd' });
    clearSession();
    expect(rememberSession).not.toHaveBeenCalled();
    expect(forgetRememberedSession).not.toHaveBeenCalled();
  });

  it('a failing copy write never fails the web storage write', async () => {
    vi.mocked(rememberSession).mockRejectedValueOnce('No space left on device (os error 28)');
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
    expect(shell.copy).toEqual(copy('old'));
  });

  it.each<[string, boolean, Storage | null, boolean]>([
    ['decides a start in the shell with nothing stored', true, null, true],
    ['decides a start in the shell with a remembered token', true, localStorage, true],
    ['does not decide a reload of a temporary session (sessionStorage)', true, sessionStorage, false],
    ['does not decide outside the shell (a plain browser)', false, null, false],
  ])('%s', (_name, has, storage, decides) => {
    shell.has = has;
    storage?.setItem('nimbo_token', 'tok');
    expect(startsFromCopy()).toBe(decides);
  });

  const web = (stored: Record<string, string>) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  };
  const remembered = (token: string, of: unknown = user) => ({ nimbo_remember_me: 'true', nimbo_token: token, nimbo_user: JSON.stringify(of) });

  it.each<[string, RememberedSession | null, Record<string, string>, { token: string; user: User | null } | null, Record<string, string>]>([
    ['a copy and its token in web storage: that session', copy('tok'), remembered('tok', { ...user, bio: 'web' }), { token: 'tok', user: { ...user, bio: 'web' } }, remembered('tok', { ...user, bio: 'web' })],
    ['its token without a user: the user of the copy', copy('tok'), { nimbo_remember_me: 'true', nimbo_token: 'tok' }, { token: 'tok', user }, { nimbo_remember_me: 'true', nimbo_token: 'tok' }],
    ['a copy, web storage lost everything: written back', copy('tok'), {}, { token: 'tok', user }, remembered('tok')],
    ['a copy, web storage kept an older account: the one of the copy', copy('new'), remembered('old', { ...user, id: 8 }), { token: 'new', user }, remembered('new')],
    ['a copy with a user that cannot be read: the token alone', { token: 'tok', user: '{broken' }, {}, { token: 'tok', user: null }, { nimbo_remember_me: 'true', nimbo_token: 'tok', nimbo_user: '{broken' }],
    // The engine kept an older state of its own: the flag of a session that ended before this one was remembered.
    ['a copy, web storage kept only the flag: the copy\'s session, written back', copy('tok'), { nimbo_remember_me: 'true' }, { token: 'tok', user }, remembered('tok')],
    ['a copy, web storage kept only the flag of a temporary session: the copy\'s session', copy('tok'), { nimbo_remember_me: 'false' }, { token: 'tok', user }, remembered('tok')],
    ['a copy, web storage kept its user without the token: the copy\'s session', copy('tok'), { nimbo_remember_me: 'true', nimbo_user: JSON.stringify({ ...user, id: 8 }) }, { token: 'tok', user }, remembered('tok')],
    // A sign-out whose removal web storage dropped (a full disk): its old state is on disk, the copy is gone.
    ['no copy, a remembered token in web storage: signed out, web storage cleared', null, remembered('tok'), null, { nimbo_remember_me: 'true' }],
    ['no copy, the flag alone: signed out', null, { nimbo_remember_me: 'true' }, null, { nimbo_remember_me: 'true' }],
    ['no copy, nothing stored', null, {}, null, {}],
  ])('%s', async (_name, held, stored, session, after) => {
    shell.copy = held;
    web(stored);
    await expect(sessionAtStart()).resolves.toEqual(session);
    expect(contents(localStorage)).toEqual(after);
    expect(shell.copy).toEqual(held);
  });

  it.each<[string, Record<string, string>, { token: string; user: User | null } | null]>([
    ['with a remembered token: web storage decides', remembered('tok'), { token: 'tok', user }],
    ['with nothing stored: signed out', {}, null],
  ])('a copy that cannot be read (no folder), %s, and nothing is written', async (_name, stored, session) => {
    vi.mocked(readRememberedSession).mockRejectedValueOnce('the application data folder is unknown: the remembered session is not kept');
    web(stored);
    await expect(sessionAtStart()).resolves.toEqual(session);
    expect(contents(localStorage)).toEqual(stored);
    expect(takeRememberedRow).not.toHaveBeenCalled();
  });

  it('gives nothing when web storage refuses the copy, and keeps the copy for the next start', async () => {
    shell.copy = copy('tok');
    const setItem = refusing('nimbo_user');
    try {
      await expect(sessionAtStart()).resolves.toBeNull();
    } finally {
      setItem.mockRestore();
    }
    expect(contents(localStorage)).toEqual({});
    expect(shell.copy).toEqual(copy('tok'));
  });

  // The earlier version's row is carried over where that version would have taken it.
  it.each<[string, Record<string, string>, boolean]>([
    ['its token in web storage', remembered('tok'), true],
    ['web storage lost everything', {}, true],
    ['a session that ended (the flag kept)', { nimbo_remember_me: 'true' }, false],
    ['a temporary session that ended', { nimbo_remember_me: 'false' }, false],
    ['another token in web storage', remembered('other'), false],
  ])('an earlier version\'s row with %s: carried over %s', async (_name, stored, carried) => {
    shell.row = copy('tok');
    web(stored);
    await expect(sessionAtStart()).resolves.toEqual(carried ? { token: 'tok', user } : null);
    expect(shell.row).toBeNull();
    expect(shell.copy).toEqual(carried ? copy('tok') : null);
    if (!carried) expect(readToken()).toBeNull();
  });

  it('an earlier version\'s row whose copy cannot be written is still this start\'s session', async () => {
    shell.row = copy('tok');
    vi.mocked(rememberSession).mockRejectedValueOnce('No space left on device (os error 28)');
    web(remembered('tok'));
    await expect(sessionAtStart()).resolves.toEqual({ token: 'tok', user });
  });

  it('a local store that cannot give the row counts as no row', async () => {
    vi.mocked(takeRememberedRow).mockRejectedValueOnce('database or disk is full');
    web(remembered('tok'));
    await expect(sessionAtStart()).resolves.toBeNull();
    expect(readToken()).toBeNull();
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
