import { parseUser, UNEXPECTED_ANSWER_MESSAGE } from '../api/shape';
import { readStoredToken, TOKEN_KEY } from '../api/token';
import { normalizeStatus, USER_STATUSES, type AccountProfile, type User, type UserStatus } from '../api/types';

// The signed-in session in web storage. The remember flag always lives in
// localStorage; the token and the user live together, in localStorage when
// the session is remembered and in sessionStorage otherwise.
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

/** Replaces any older session, so that only one token exists afterwards. */
export function saveSession(token: string, user: unknown, remember: boolean): void {
  const userText = storableUser(user);
  clearSession();
  localStorage.setItem(REMEMBER_ME_KEY, remember ? 'true' : 'false');
  const storage = chooseSessionStorage(remember);
  storage.setItem(TOKEN_KEY, token);
  storage.setItem(USER_KEY, userText);
}

/** Writes the user into the storage that the stored flag selects. */
export function writeStoredUser(user: User): void {
  chooseSessionStorage().setItem(USER_KEY, storableUser(user));
}

export const saveUser = writeStoredUser;

/** Removes token and user from both storages; the remember flag stays. */
export function clearSession(): void {
  for (const storage of [localStorage, sessionStorage]) {
    storage.removeItem(TOKEN_KEY);
    storage.removeItem(USER_KEY);
  }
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
