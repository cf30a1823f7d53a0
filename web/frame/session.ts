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
 * True when a profile answer can stand for the signed-in user: an object with
 * a non-empty text login, as a stored user needs one. Anything else (nothing,
 * null, a list, an object without a login) counts as a failed read.
 */
export function isUsableProfile(answer: unknown): answer is AccountProfile {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return false;
  const { login } = answer as { login?: unknown };
  return typeof login === 'string' && login !== '';
}

/** The title bar's path: "Вход" while signed out, else home and where the user is. */
export function appBreadcrumbs(signedIn: boolean, group: Group | null, onGoHome: () => void): BreadcrumbItem[] {
  if (!signedIn) return [{ label: 'Вход' }];
  const home = { label: 'Главная', onClick: onGoHome };
  return group ? [home, { label: group.name }] : [home, { label: 'Профиль' }];
}
