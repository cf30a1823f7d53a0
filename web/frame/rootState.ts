import type { AccountProfile, Group, User, UserStatus } from '../api/types';
import { mergeProfile, sameProfile } from '../store/session';
import { isUsableProfile, userFromToken } from './session';

// The root's session as one value per face of the page (the shell's copy of
// the remembered session being read at start, a stored session being
// checked, signed out, signed in), and the one function that moves it on.
// Leaving a face drops everything it held, so a new sign-in starts clean.
//
// `session` moves on at every sign-in and at every end of a session: an
// answer that names an older session is dropped. A check's answer names the
// face that asked (the check at start, or a check again later while signed
// in), and is dropped in any other.

/** Where the status changes stand, for answers that overlap. */
export interface StatusTrack {
  /** The status as the server last gave it (or, before any answer, as held): what a failed change goes back to. */
  confirmed: UserStatus | null;
  /** The number of the latest change made. */
  latest: number;
  /** The latest change whose success has been heard. */
  heard: number;
  /** Whether the latest change has failed. */
  latestFailed: boolean;
}

export interface SignedIn {
  face: 'signedIn';
  session: number;
  token: string;
  user: User | null;
  /** The group open in the messenger; null shows the home hub. */
  group: Group | null;
  /** The rail opens its first group by itself. */
  autoSelect: boolean;
  /** A user whose conversation the home hub is to open. */
  requestedDm: number | null;
  /** The last check of the session could not reach the server (or got no usable answer). */
  unreachable: boolean;
  /** A check again is under way: one runs at a time. */
  checking: boolean;
  /**
   * Moves on when a check again succeeds: the rail loads its groups again, and
   * every shown read that failed reads again.
   */
  readsAgain: number;
  status: StatusTrack;
}

/** A face that holds a session. */
type Held = Extract<RootState, { face: 'restoring' }> | SignedIn;

/** Which check an answer belongs to: the one at start, or one again later. */
export type CheckFrom = 'start' | 'again';

export type RootState =
  /** Inside the shell, at start: the copy of the remembered session is read, and decides. */
  | { face: 'recovering'; session: number }
  | { face: 'restoring'; session: number; token: string; user: User | null }
  | { face: 'signedOut'; session: number }
  | SignedIn;

export type RootEvent =
  /** The start's session as the copy decided it: null for none (signed out). */
  | { type: 'recovered'; found: { token: string; user: User | null } | null }
  | { type: 'authenticated'; token: string; user: User }
  /** Log-out: the session ends whatever is under way. */
  | { type: 'loggedOut' }
  /** A check of the session again has been sent. */
  | { type: 'checkSent'; session: number }
  /** The server refused the token of `session`. */
  | { type: 'refused'; session: number; from: CheckFrom }
  /** A check of `session` could not reach the server. */
  | { type: 'unreachable'; session: number; from: CheckFrom }
  /** A check of `session` answered. */
  | { type: 'checked'; session: number; from: CheckFrom; profile: AccountProfile }
  /** The profile's refresh of `session` answered. */
  | { type: 'refreshed'; session: number; profile: AccountProfile }
  /** The start page read for `session`. */
  | { type: 'startPage'; session: number; page: string }
  | { type: 'goHome' }
  | { type: 'openDm'; userId: number }
  | { type: 'dmHandled' }
  | { type: 'groupSelected'; group: Group }
  | { type: 'userUpdated'; user: User }
  | { type: 'statusChosen'; status: UserStatus }
  /** The answer to status change number `change` of `session`. */
  | { type: 'statusAnswered'; session: number; change: number; answer: User }
  | { type: 'statusFailed'; session: number; change: number };

/**
 * The face the page starts in: a stored token is checked first; without one,
 * the copy of the remembered session is read first when `recover` (inside
 * the shell, where the copy decides the start).
 */
export function initialRootState(token: string | null, user: User | null, recover = false): RootState {
  if (token !== null && token !== '') return { face: 'restoring', session: 0, token, user };
  return recover ? { face: 'recovering', session: 0 } : { face: 'signedOut', session: 0 };
}

function signedIn(session: number, token: string, user: User | null, unreachable: boolean): SignedIn {
  return {
    face: 'signedIn',
    session,
    token,
    user,
    group: null,
    autoSelect: false,
    requestedDm: null,
    unreachable,
    checking: false,
    readsAgain: 0,
    status: { confirmed: user?.status ?? null, latest: 0, heard: 0, latestFailed: false },
  };
}

/** The held user, or the one that the token names when none is held. */
function baseUser(state: { token: string; user: User | null }): User | null {
  return state.user ?? userFromToken(state.token);
}

/** The user as the server gave it (not a guess): it is what a failed status change goes back to. */
function withUser(state: SignedIn, user: User): SignedIn {
  return { ...state, user, status: { ...state.status, confirmed: user.status } };
}

function home(state: SignedIn): SignedIn {
  return { ...state, group: null, autoSelect: false, requestedDm: null };
}

/** True when a check's answer belongs to the face and session now shown. */
function asked(state: RootState, session: number, from: CheckFrom): state is Held {
  return state.session === session && state.face === (from === 'start' ? 'restoring' : 'signedIn');
}

/** A check that got no usable answer: the session stays, with the held user, to be asked again later. */
function notReached(state: Held): SignedIn {
  if (state.face === 'restoring') return signedIn(state.session, state.token, state.user, true);
  return { ...state, unreachable: true, checking: false };
}

export function rootReducer(state: RootState, event: RootEvent): RootState {
  switch (event.type) {
    case 'recovered':
      if (state.face !== 'recovering') return state;
      return event.found && event.found.token !== ''
        ? { face: 'restoring', session: state.session, token: event.found.token, user: event.found.user }
        : { face: 'signedOut', session: state.session };
    case 'authenticated':
      return signedIn(state.session + 1, event.token, event.user, false);
    case 'loggedOut':
      return state.face === 'signedOut' ? state : { face: 'signedOut', session: state.session + 1 };
    case 'checkSent':
      return state.face === 'signedIn' && state.session === event.session ? { ...state, checking: true } : state;
    case 'refused':
      if (!asked(state, event.session, event.from)) return state;
      return { face: 'signedOut', session: state.session + 1 };
    case 'unreachable':
      return asked(state, event.session, event.from) ? notReached(state) : state;
    case 'checked':
      return asked(state, event.session, event.from) ? checked(state, event.profile) : state;
    default:
      return state.face === 'signedIn' ? signedInReducer(state, event) : state;
  }
}

function checked(state: Held, profile: AccountProfile): RootState {
  // An answer that names no user is a failed read, kept like an unreachable server's.
  if (!isUsableProfile(profile)) return notReached(state);
  const base = baseUser(state);
  if (state.face === 'restoring') {
    return signedIn(state.session, state.token, base ? mergeProfile(base, profile) : state.user, false);
  }
  // Checked again later: the user only when the profile changed, and the failed reads anew.
  let next: SignedIn = { ...state, unreachable: false, checking: false, readsAgain: state.readsAgain + 1 };
  if (base) {
    const merged = mergeProfile(base, profile);
    if (!sameProfile(base, merged)) next = withUser(next, merged);
  }
  return next;
}

function signedInReducer(state: SignedIn, event: RootEvent): SignedIn {
  switch (event.type) {
    case 'refreshed': {
      if (event.session !== state.session || !state.user || !isUsableProfile(event.profile)) return state;
      const merged = mergeProfile(state.user, event.profile);
      return sameProfile(state.user, merged) ? state : withUser(state, merged);
    }
    case 'startPage':
      if (event.session !== state.session) return state;
      return { ...state, autoSelect: event.page === 'messenger', group: event.page === 'home' ? null : state.group };
    case 'goHome':
      return home(state);
    case 'openDm':
      return { ...home(state), requestedDm: event.userId };
    case 'dmHandled':
      return { ...state, requestedDm: null };
    case 'groupSelected':
      return { ...state, group: event.group };
    case 'userUpdated':
      return withUser(state, event.user);
    case 'statusChosen': {
      // Optimistic: shown at once, not yet confirmed.
      if (!state.user || state.user.status === event.status) return state;
      const status = { ...state.status, latest: state.status.latest + 1, latestFailed: false };
      return { ...state, user: { ...state.user, status: event.status }, status };
    }
    case 'statusAnswered':
      return statusAnswered(state, event);
    case 'statusFailed': {
      if (event.session !== state.session || event.change !== state.status.latest) return state;
      return confirmedShown({ ...state, status: { ...state.status, latestFailed: true } });
    }
    default:
      return state;
  }
}

/** The held user with the status that the server last confirmed. */
function confirmedShown(state: SignedIn): SignedIn {
  if (!state.user) return state;
  return withUser(state, { ...state.user, status: state.status.confirmed ?? state.user.status });
}

// The latest change applies its answer; an earlier one only tells what the
// server now holds, shown when the latest change has failed meanwhile.
function statusAnswered(state: SignedIn, event: Extract<RootEvent, { type: 'statusAnswered' }>): SignedIn {
  if (event.session !== state.session) return state;
  // The client has checked that the answer is a user record.
  const newer = event.change > state.status.heard;
  const next = newer ? { ...state, status: { ...state.status, heard: event.change, confirmed: event.answer.status } } : state;
  if (event.change === state.status.latest) return withUser(next, event.answer);
  return newer && state.status.latestFailed ? confirmedShown(next) : next;
}

/** The user held in any face. */
export function userOf(state: RootState): User | null {
  return state.face === 'signedOut' || state.face === 'recovering' ? null : state.user;
}

/**
 * What a step writes to web storage: the user it changed (except the one the
 * sign-in screen handed over, or the one the start's copy gave, which were
 * stored where they came from), and whether a session ended (the stored one
 * is then cleared).
 */
export function storageWrites(before: RootState, after: RootState, event: RootEvent): { user: User | null; clear: boolean } {
  const user = userOf(after);
  // The sign-in screen and the reading of the copy stored their user themselves.
  const changed = user !== null && user !== userOf(before) && event.type !== 'authenticated' && event.type !== 'recovered';
  const ended = (before.face === 'restoring' || before.face === 'signedIn') && after.face === 'signedOut';
  return { user: changed ? user : null, clear: ended };
}
