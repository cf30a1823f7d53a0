import type { AccountProfile, Group, User, UserStatus } from '../api/types';
import { mergeProfile, normalizeUser, sameProfile } from '../store/session';
import { isUsableProfile, userFromToken } from './session';

// The root's session as one value per face of the page (a stored session
// being checked, signed out, signed in), and the one function that moves it
// on. Leaving a face drops everything it held, so a new sign-in starts clean.
//
// `session` moves on at every sign-in and at every end of a session: an
// answer that names an older session is dropped.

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
  /** Moves on when the rail is to load its groups again. */
  groupsReload: number;
  status: StatusTrack;
}

export type RootState =
  | { face: 'restoring'; session: number; token: string; user: User | null }
  | { face: 'signedOut'; session: number }
  | SignedIn;

export type RootEvent =
  | { type: 'authenticated'; token: string; user: User }
  /** Log-out: the session ends whatever is under way. */
  | { type: 'loggedOut' }
  /** The server refused the token of `session`. */
  | { type: 'refused'; session: number }
  /** A check of `session` (at start, or again later) could not reach the server. */
  | { type: 'unreachable'; session: number }
  /** A check of `session` answered. */
  | { type: 'checked'; session: number; profile: AccountProfile }
  /** The profile's refresh answered. */
  | { type: 'refreshed'; profile: AccountProfile }
  | { type: 'startPage'; page: string }
  | { type: 'goHome' }
  | { type: 'openDm'; userId: number }
  | { type: 'dmHandled' }
  | { type: 'groupSelected'; group: Group }
  | { type: 'userUpdated'; user: User }
  | { type: 'statusChosen'; status: UserStatus }
  /** The answer to status change number `change` of `session`. */
  | { type: 'statusAnswered'; session: number; change: number; status: UserStatus; answer: User }
  | { type: 'statusFailed'; session: number; change: number };

/** The face the page starts in: a stored token is checked first. */
export function startState(token: string | null, user: User | null): RootState {
  return token !== null && token !== '' ? { face: 'restoring', session: 0, token, user } : { face: 'signedOut', session: 0 };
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
    groupsReload: 0,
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

export function rootReducer(state: RootState, event: RootEvent): RootState {
  switch (event.type) {
    case 'authenticated':
      return signedIn(state.session + 1, event.token, event.user, false);
    case 'loggedOut':
      return state.face === 'signedOut' ? state : { face: 'signedOut', session: state.session + 1 };
    case 'refused':
      if (state.face === 'signedOut' || state.session !== event.session) return state;
      return { face: 'signedOut', session: state.session + 1 };
    case 'unreachable':
      if (state.face === 'signedOut' || state.session !== event.session) return state;
      // An unreachable server keeps the session, with the held user.
      if (state.face === 'restoring') return signedIn(state.session, state.token, state.user, true);
      return { ...state, unreachable: true };
    case 'checked':
      return checked(state, event.session, event.profile);
    default:
      return state.face === 'signedIn' ? signedInReducer(state, event) : state;
  }
}

function checked(state: RootState, session: number, profile: AccountProfile): RootState {
  if (state.face === 'signedOut' || state.session !== session) return state;
  // An answer that names no user is a failed read, kept like an unreachable server's.
  if (!isUsableProfile(profile)) {
    return state.face === 'restoring' ? signedIn(state.session, state.token, state.user, true) : { ...state, unreachable: true };
  }
  const base = baseUser(state);
  if (state.face === 'restoring') {
    return signedIn(state.session, state.token, base ? mergeProfile(base, profile) : state.user, false);
  }
  // Checked again later: the user only when the profile changed, and the rail's groups anew.
  let next: SignedIn = { ...state, unreachable: false, groupsReload: state.groupsReload + 1 };
  if (base) {
    const merged = mergeProfile(base, profile);
    if (!sameProfile(base, merged)) next = withUser(next, merged);
  }
  return next;
}

function signedInReducer(state: SignedIn, event: RootEvent): SignedIn {
  switch (event.type) {
    case 'refreshed': {
      if (!state.user || !isUsableProfile(event.profile)) return state;
      const merged = mergeProfile(state.user, event.profile);
      return sameProfile(state.user, merged) ? state : withUser(state, merged);
    }
    case 'startPage':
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
  // An answer without a usable user confirms the status asked for.
  const confirmed = normalizeUser(event.answer);
  const newer = event.change > state.status.heard;
  const next = newer
    ? { ...state, status: { ...state.status, heard: event.change, confirmed: confirmed ? confirmed.status : event.status } }
    : state;
  if (event.change === state.status.latest) return confirmed ? withUser(next, confirmed) : next;
  return newer && state.status.latestFailed ? confirmedShown(next) : next;
}

/** The user held in any face. */
export function userOf(state: RootState): User | null {
  return state.face === 'signedOut' ? null : state.user;
}

/**
 * What a step writes to web storage: the user it changed (except the one the
 * sign-in screen handed over, which that screen stored), and whether a
 * session ended (the stored one is then cleared).
 */
export function storageWrites(before: RootState, after: RootState, event: RootEvent): { user: User | null; clear: boolean } {
  const user = userOf(after);
  const changed = user !== null && user !== userOf(before) && event.type !== 'authenticated';
  return { user: changed ? user : null, clear: before.face !== 'signedOut' && after.face === 'signedOut' };
}
