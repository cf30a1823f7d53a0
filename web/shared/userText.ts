// How the views name and mark a user: the shown name, the avatar's initials
// and the status labels (the account menu's choices among them).

import { USER_STATUSES, type UserStatus } from '../api/types';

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

export function statusLabel(value: unknown): string {
  return USER_STATUS_OPTIONS.find((option) => option.value === value)?.label ?? 'В сети';
}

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
