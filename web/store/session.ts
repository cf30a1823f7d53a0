import { parseUser, UNEXPECTED_ANSWER_MESSAGE } from '../api/shape';
import { readStoredToken, TOKEN_KEY } from '../api/token';
import { normalizeStatus, USER_STATUSES, type AccountProfile, type User, type UserStatus } from '../api/types';
import { forgetRememberedSession, hasLocalStore, loadRememberedSession, saveRememberedSession } from './localDb';

// The signed-in session in web storage. The remember flag always lives in
// localStorage; the token and the user live together, in localStorage when
// the session is remembered and in sessionStorage otherwise.
//
// A remembered session is also kept in the local store (the program's own
// folder), for a start whose web storage has lost it: the web engine drops
// its storage when it cannot write or open it, as on a full disk. The copy
// is written with every remembered session and user written here, and
// removed when a session ends or is not remembered; its writes never hold up
// the page, and one that fails keeps the copy as it was.
export const REMEMBER_ME_KEY = 'nimbo_remember_me';
export { TOKEN_KEY };
export const USER_KEY = 'nimbo_user';

export function readRememberMe(): boolean {
  const flag = localStorage.getItem(REMEMBER_ME_KEY);
  if (flag !== null) return flag === 'true';
  return localStorage.getItem(TOKEN_KEY) !== null;
}

export function chooseSessionStorage(remember?: boolean): Storage {
  return (remember ?? readRememberMe()) ? localStorage : sessionStorage;
}

/** The token of the running program's session first, else the remembered one. */
export function readToken(): string | null {
  return readStoredToken();
}

export function readUser(): User | null {
  try {
    const text = sessionStorage.getItem(USER_KEY) ?? localStorage.getItem(USER_KEY);
    if (text === null) return null;
    return normalizeUser(JSON.parse(text));
  } catch {
    return null;
  }
}

/** A user that is not a User is never stored: the write fails and storage stays as it was. */
function storableUser(user: unknown): string {
  if (parseUser(user) === null) throw new Error(UNEXPECTED_ANSWER_MESSAGE);
  return JSON.stringify(user);
}

/** The session's keys in both storages as they are, to be put back after a write that failed. */
function sessionSnapshot(): [Storage, string, string | null][] {
  const keys = [REMEMBER_ME_KEY, TOKEN_KEY, USER_KEY];
  return [localStorage, sessionStorage].flatMap((storage) => keys.map((key): [Storage, string, string | null] => [storage, key, storage.getItem(key)]));
}

function putBack(snapshot: [Storage, string, string | null][]): void {
  for (const [storage, key, value] of snapshot) {
    try {
      if (value === null) storage.removeItem(key);
      else storage.setItem(key, value);
    } catch {
      // What cannot be put back stays as the failed write left it.
    }
  }
}

/** A write of the copy: it runs after the web storage write and never fails the caller. */
function toCopy(write: () => Promise<void>): void {
  write().catch(() => undefined);
}

/**
 * Replaces any older session, so that only one token exists afterwards. A
 * write that fails puts back what web storage held and throws.
 */
export function saveSession(token: string, user: unknown, remember: boolean): void {
  const userText = storableUser(user);
  const before = sessionSnapshot();
  try {
    clearWebSession();
    localStorage.setItem(REMEMBER_ME_KEY, remember ? 'true' : 'false');
    const storage = chooseSessionStorage(remember);
    storage.setItem(TOKEN_KEY, token);
    storage.setItem(USER_KEY, userText);
  } catch (failure) {
    putBack(before);
    throw failure;
  }
  toCopy(() => (remember ? saveRememberedSession({ token, user: userText }) : forgetRememberedSession()));
}

/** Writes the user into the storage that the stored flag selects (and into the copy of a remembered session). */
export function writeStoredUser(user: User): void {
  const userText = storableUser(user);
  chooseSessionStorage().setItem(USER_KEY, userText);
  const token = localStorage.getItem(TOKEN_KEY);
  if (readRememberMe() && token !== null) toCopy(() => saveRememberedSession({ token, user: userText }));
}

export const saveUser = writeStoredUser;

function clearWebSession(): void {
  for (const storage of [localStorage, sessionStorage]) {
    storage.removeItem(TOKEN_KEY);
    storage.removeItem(USER_KEY);
  }
}

/** Removes token and user from both storages and the copy; the remember flag stays. */
export function clearSession(): void {
  clearWebSession();
  toCopy(forgetRememberedSession);
}

/**
 * True when web storage holds no session and no remember flag, which every
 * sign-in writes: it has lost what it held (or the program never signed in),
 * and the local store's copy is to be looked for.
 */
export function sessionLost(): boolean {
  return hasLocalStore() && readToken() === null && localStorage.getItem(REMEMBER_ME_KEY) === null;
}

/**
 * The remembered session from the local store's copy, written back to web
 * storage (which the server client reads): null when there is none, it
 * cannot be read, or web storage refuses it (the copy then stays for the
 * next start).
 */
export async function recoverSession(): Promise<{ token: string; user: User | null } | null> {
  const copy = await loadRememberedSession().catch(() => null);
  if (copy === null) return null;
  const before = sessionSnapshot();
  try {
    localStorage.setItem(REMEMBER_ME_KEY, 'true');
    localStorage.setItem(TOKEN_KEY, copy.token);
    localStorage.setItem(USER_KEY, copy.user);
  } catch {
    putBack(before);
    return null;
  }
  return { token: copy.token, user: readUser() };
}

// ---- Users ---------------------------------------------------------------

/** A text field that may be null; a value of another type reads as null. */
function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** A clean User from a stored or received object, or null without a usable id and login. */
export function normalizeUser(raw: unknown): User | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const record = raw as Record<string, unknown>;
  const { id, login } = record;
  if (id === undefined || id === null || id === '' || login === undefined || login === null) return null;
  const numericId = Number(id);
  // An id that is not a number would make every later id comparison fail.
  if (!Number.isFinite(numericId) || numericId === 0) return null;
  const loginText = String(login);
  if (loginText === '') return null;
  return {
    id: numericId,
    login: loginText,
    display_name: optionalText(record.display_name),
    avatar_url: optionalText(record.avatar_url),
    banner_url: optionalText(record.banner_url),
    bio: optionalText(record.bio),
    status: normalizeStatus(record.status),
  };
}

type ProfileFields = Pick<AccountProfile, 'login' | 'display_name' | 'avatar_url' | 'banner_url' | 'bio'> & {
  status?: unknown;
};

/** The id of base with the shown fields of a profile (or another user). */
export function mergeProfile(base: Pick<User, 'id'>, profile: ProfileFields): User {
  return {
    id: base.id,
    login: profile.login,
    display_name: profile.display_name,
    avatar_url: profile.avatar_url,
    banner_url: profile.banner_url,
    bio: profile.bio,
    status: normalizeStatus(profile.status),
  };
}

const PROFILE_FIELDS = ['login', 'display_name', 'avatar_url', 'banner_url', 'bio', 'status'] as const;

/** True when both show the same profile (the id is not compared). */
export function sameProfile(a: User, b: User): boolean {
  return PROFILE_FIELDS.every((field) => a[field] === b[field]);
}

// ---- Status model -----------------------------------------------------------

export interface StatusOption {
  value: UserStatus;
  label: string;
}

const STATUS_LABELS: Record<UserStatus, string> = {
  online: 'В сети',
  idle: 'Не активен',
  dnd: 'Не беспокоить',
  invisible: 'Невидимый',
};

export const USER_STATUS_OPTIONS: readonly StatusOption[] = USER_STATUSES.map((value) => ({ value, label: STATUS_LABELS[value] }));

// Stored users read their status as the client reads the server's.
export { normalizeStatus };

export function statusLabel(value: unknown): string {
  return USER_STATUS_OPTIONS.find((option) => option.value === value)?.label ?? 'В сети';
}

// ---- Display helpers ------------------------------------------------------------

/** "ivan_petrov" → "Ivan Petrov"; "User" when nothing is left. */
export function displayNameFromLogin(login: string): string {
  const pieces = String(login ?? '')
    .trim()
    .split(/[\s._-]+/)
    .filter((piece) => piece !== '');
  if (pieces.length === 0) return 'User';
  return pieces.map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1).toLowerCase()).join(' ');
}

export function userDisplayName(user: { login: string; display_name?: string | null }): string {
  const name = typeof user.display_name === 'string' ? user.display_name.trim() : '';
  return name !== '' ? name : displayNameFromLogin(user.login);
}

/** Two letters for an avatar: the first letters of the first two words, else the first two letters. */
export function initialsOf(name: string): string {
  const trimmed = String(name ?? '').trim();
  const words = trimmed.split(/\s+/).filter((word) => word !== '');
  // Whole characters (code points), so a name that begins with an emoji
  // never leaves half of a surrogate pair.
  const first = (word: string) => Array.from(word)[0] ?? '';
  const initials = words.length >= 2 ? first(words[0]) + first(words[1]) : Array.from(trimmed).slice(0, 2).join('');
  return initials === '' ? '?' : initials.toUpperCase();
}
