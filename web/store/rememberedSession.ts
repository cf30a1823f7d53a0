import { isDesktopShell, shellInvoke } from '../shell/bridge';

// The shell's copy of the remembered session: a file of its own in the
// program's folder, holding the token and the user's JSON text as web
// storage holds them. The copy is the record of a remembered sign-in that a
// start trusts: web storage may lose a write (the web engine drops one that
// fails, as on a full disk) or keep an old state on disk, and a removal of
// the copy needs no free space, so a sign-out holds whatever the disk's state.
// The shell runs these calls one after another, in the order they were made.

export interface RememberedSession {
  token: string;
  /** The user's JSON text as web storage holds it. */
  user: string;
}

/** True when the page runs in the shell, which keeps the copy. */
export function keepsSessionCopy(): boolean {
  return isDesktopShell();
}

function isCopy(answer: unknown): answer is RememberedSession {
  if (typeof answer !== 'object' || answer === null) return false;
  const { token, user } = answer as Record<string, unknown>;
  return typeof token === 'string' && token !== '' && typeof user === 'string';
}

/** The copy, or null when there is none; rejects when it cannot be read (or the program has no folder). */
export async function readRememberedSession(): Promise<RememberedSession | null> {
  const answer = await shellInvoke<unknown>('remembered_session');
  if (answer === null) return null;
  if (!isCopy(answer)) throw new Error('the remembered session\'s copy has no token');
  return { token: answer.token, user: answer.user };
}

/** Writes the copy in place of any earlier one. */
export async function rememberSession(session: RememberedSession): Promise<void> {
  await shellInvoke('remember_session', { token: session.token, user: session.user });
}

/** Removes the copy; one that is not there is no error. */
export async function forgetRememberedSession(): Promise<void> {
  await shellInvoke('forget_remembered_session');
}
