import type { AccountProfile, Group, User } from '../api/types';
import { normalizeUser } from '../store/session';
import type { BreadcrumbItem } from './Breadcrumbs';

function decodeBase64Url(text: string): string {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/** The user that a token's payload names, or null when it names none or cannot be read. */
export function userFromToken(token: string): User | null {
  const payload = token.split('.')[1] ?? '';
  try {
    return normalizeUser(JSON.parse(decodeBase64Url(payload)));
  } catch {
    return null;
  }
}

/**
 * True when a profile can stand for the signed-in user: it names one, with a
 * login that is not empty, as a stored user needs one. One that does not
 * counts as a failed read (the client already refused any other shape).
 */
export function isUsableProfile(profile: AccountProfile): boolean {
  return profile.login !== '';
}

/** The title bar's path: "Вход" while signed out, else home and where the user is. */
export function appBreadcrumbs(signedIn: boolean, group: Group | null, onGoHome: () => void): BreadcrumbItem[] {
  if (!signedIn) return [{ label: 'Вход' }];
  const home = { label: 'Главная', onClick: onGoHome };
  return group ? [home, { label: group.name }] : [home, { label: 'Профиль' }];
}
