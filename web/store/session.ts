import { unexpectedAnswerError } from '../api/failure';
import { parseUser } from '../api/shape';
import { readStoredToken, TOKEN_KEY } from '../api/token';
import { normalizeStatus, type AccountProfile, type User } from '../api/types';
import { takeRememberedRow } from './localDb';
import {
  forgetRememberedSession,
  keepsSessionCopy,
  readRememberedSession,
  rememberSession,
  type RememberedSession,
} from './rememberedSession';

// The signed-in session in web storage. The remember flag always lives in
// localStorage; the token and the user live together, in localStorage when
// the session is remembered and in sessionStorage otherwise.
//
// Inside the shell a remembered session also has a copy of its own in the
// program's folder (rememberedSession.ts), and that copy decides a start: the
// web engine drops a storage write that fails (a full disk) and may then keep
// an older state on disk, a sign-in lost or a sign-out undone. The copy is
// written with every remembered session and user written here, and removed
// when a session ends or is not remembered; its writes never hold up the
// page, and one that fails never leaves another account's copy.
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

/**
 * A user that is not a User is never stored: the write fails, as the client
 * fails an answer that does not fit its record, and storage stays as it was.
 */
function storableUser(user: unknown): string {
  if (parseUser(user) === null) throw unexpectedAnswerError();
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

/** A write of the copy (inside the shell): it runs after the web storage write and never fails the caller. */
function toCopy(write: () => Promise<void>): void {
  if (!keepsSessionCopy()) return;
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
  toCopy(() => (remember ? rememberSession({ token, user: userText }) : forgetRememberedSession()));
}

/** Writes the user into the storage that the stored flag selects (and into the copy of a remembered session). */
export function writeStoredUser(user: User): void {
  const userText = storableUser(user);
  chooseSessionStorage().setItem(USER_KEY, userText);
  const token = localStorage.getItem(TOKEN_KEY);
  if (readRememberMe() && token !== null) toCopy(() => rememberSession({ token, user: userText }));
}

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
 * True when the shell's copy decides the start: inside the shell, unless
 * sessionStorage holds a token (the running program's own session, which
 * lasts across a reload only).
 */
export function startsFromCopy(): boolean {
  return keepsSessionCopy() && sessionStorage.getItem(TOKEN_KEY) === null;
}

function userOfText(text: string): User | null {
  try {
    return normalizeUser(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * The earlier version's copy (a row of the local store), carried over into
 * the copy's file: only where that version would have taken it, for the
 * token web storage holds or when web storage has lost its session and its
 * flag. A row that does not match was left by a removal that failed.
 */
async function carriedOver(): Promise<RememberedSession | null> {
  const row = await takeRememberedRow().catch(() => null);
  if (row === null) return null;
  const held = localStorage.getItem(TOKEN_KEY);
  const lost = held === null && localStorage.getItem(REMEMBER_ME_KEY) === null;
  if (held !== row.token && !lost) return null;
  // A copy that cannot be written now is written again with the next user.
  await rememberSession(row).catch(() => undefined);
  return row;
}

/**
 * The session a start inside the shell takes (startsFromCopy), by the copy
 * alone: its file is there exactly while a remembered session lasts (a
 * sign-out removes it, which needs no free space), and web storage only
 * follows it, since the engine may keep on disk any older state of its own
 * (a sign-in lost or a sign-out undone, a flag without its token):
 * - no copy (and no earlier version's row to carry over): none, and web
 *   storage's session is cleared: a remembered session was signed out, or
 *   its copy could not be written, whatever web storage kept.
 * - a copy and, in web storage, its token: that session.
 * - a copy, and in web storage another token, the flag alone or nothing:
 *   the copy's session, written back to web storage (the server client
 *   reads its token there); when web storage refuses that, none, and the
 *   copy stays for the next start.
 * - a copy that cannot be read (no folder for it, a damaged file): web
 *   storage decides, as without the shell.
 */
export async function sessionAtStart(): Promise<{ token: string; user: User | null } | null> {
  let copy: RememberedSession | null;
  try {
    copy = await readRememberedSession();
  } catch {
    const token = localStorage.getItem(TOKEN_KEY);
    return token === null || token === '' ? null : { token, user: readUser() };
  }
  copy ??= await carriedOver();
  const held = localStorage.getItem(TOKEN_KEY);
  if (copy === null) {
    try {
      clearWebSession();
    } catch {
      // Web storage that refuses even a removal: the next start decides again.
    }
    return null;
  }
  if (copy.token === held) return { token: held, user: readUser() ?? userOfText(copy.user) };
  const before = sessionSnapshot();
  try {
    clearWebSession();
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
