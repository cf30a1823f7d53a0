// The root's session as a hook: the state of rootState.ts, the web storage
// that each of its steps writes, and the reads that move it on (the shell's
// copy of the remembered session at start, the checks, the start page, the
// profile's refresh, the status change). Every answer is sent as an event
// that names the session (and the check) it belongs to, and the reducer
// drops it once that has gone: the root keeps no gate of its own.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createApiClient, isRefusedToken, type ApiClient } from '../api/client';
import type { Group, User, UserStatus } from '../api/types';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { loadStartupPage, openLocalDb } from '../store/localDb';
import { clearSession, readToken, readUser, sessionAtStart, startsFromCopy, writeStoredUser } from '../store/session';
import { initialRootState, rootReducer, storageWrites, userOf, type CheckFrom, type RootEvent, type RootState } from './rootState';
import { userFromToken } from './session';
import { useSessionRecheck } from './useSessionRecheck';

interface StartState {
  token: string | null;
  user: User | null;
  /** The user was formed from the token's payload and is not stored yet. */
  fromToken: boolean;
  /** Inside the shell: the copy of the remembered session decides the start. */
  recover: boolean;
}

function readStart(): StartState {
  if (startsFromCopy()) return { token: null, user: null, fromToken: false, recover: true };
  const token = readToken();
  const stored = readUser();
  if (token && !stored) {
    const formed = userFromToken(token);
    return { token, user: formed, fromToken: formed !== null, recover: false };
  }
  return { token, user: stored, fromToken: false, recover: false };
}

/** The session the copy gave, with the user its token names (stored) when none could be read. */
function withUser(found: { token: string; user: User | null } | null): { token: string; user: User | null } | null {
  if (found === null || found.user !== null) return found;
  const formed = userFromToken(found.token);
  if (formed === null) return found;
  keepStored(() => writeStoredUser(formed));
  return { ...found, user: formed };
}

/**
 * Runs a web storage write; one that fails keeps what was stored (the
 * session goes on with what the page holds).
 */
function keepStored(write: () => void): void {
  try {
    write();
  } catch {
    // Web storage refused the write: it holds what it held before.
  }
}

export interface RootActions {
  onAuthenticated: (token: string, user: User) => void;
  onLogout: () => void;
  onGoHome: () => void;
  onOpenDm: (userId: number) => void;
  onSelectServer: (group: Group) => void;
  onStatusChange: (status: UserStatus) => void;
  onUserUpdate: (user: User) => void;
  onDmRequestHandled: () => void;
}

export interface RootSession {
  state: RootState;
  /** The server client of the current token. */
  api: ApiClient;
  actions: RootActions;
}

export function useRootSession(): RootSession {
  const [start] = useState(readStart);
  // `now` is read by answers that arrive between renders. Every event goes
  // through `dispatch`: the reducer's step, then what it changed written to
  // web storage.
  const [state, dispatchToState, now] = useSteppedReducer(rootReducer, () => initialRootState(start.token, start.user, start.recover));
  const dispatch = useCallback(
    (event: RootEvent) => {
      const before = now.current;
      dispatchToState(event);
      const writes = storageWrites(before, now.current, event);
      if (writes.clear) keepStored(clearSession);
      if (writes.user) keepStored(() => writeStoredUser(writes.user!));
    },
    [dispatchToState, now],
  );

  const { face, session } = state;
  const token = face === 'restoring' || face === 'signedIn' ? state.token : null;
  const active = face === 'signedIn';
  const userId = userOf(state)?.id ?? null;
  // One client per token: a new token makes a new client, and the effects that
  // hang on it (polls, the rail's groups) start again.
  const api = useMemo(() => createApiClient(), [token]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (start.fromToken && start.user) keepStored(() => writeStoredUser(start.user!));
  }, [start]);

  // The remembered session's copy decides the start, behind "Загрузка…".
  // Read once per page, however often the effect runs.
  const startRead = useRef<Promise<void> | null>(null);
  useEffect(() => {
    if (face !== 'recovering') return;
    startRead.current ??= sessionAtStart().then((found) => dispatch({ type: 'recovered', found: withUser(found) }));
  }, [face, dispatch]);

  // A check of the session, as the step it leads to: a refused token ends the
  // session; an unreachable or failing server keeps it, with the held user,
  // to be asked again later.
  const checkSession = useCallback(
    (checked: number, from: CheckFrom): Promise<RootEvent> =>
      api.getAccountProfile().then(
        (profile): RootEvent => ({ type: 'checked', session: checked, from, profile }),
        (failure: unknown): RootEvent =>
          isRefusedToken(failure) ? { type: 'refused', session: checked, from } : { type: 'unreachable', session: checked, from },
      ),
    [api],
  );

  // The stored session's check at start.
  useEffect(() => {
    if (face === 'restoring') void checkSession(session, 'start').then(dispatch);
  }, [face, session, checkSession, dispatch]);

  // The session's check again: on a timer while the server could not be
  // reached, and whenever a part of the page asks. One runs at a time.
  const recheck = useCallback(() => {
    const shown = now.current;
    if (shown.face !== 'signedIn' || shown.checking) return;
    dispatch({ type: 'checkSent', session: shown.session });
    void checkSession(shown.session, 'again').then(dispatch);
  }, [checkSession, dispatch, now]);
  useSessionRecheck(active, active && state.unreachable, recheck);

  // The local store and the start page, once per sign-in.
  useEffect(() => {
    if (!active) return;
    openLocalDb().catch(() => undefined);
    loadStartupPage().then(
      (page) => dispatch({ type: 'startPage', session, page }),
      () => undefined,
    );
  }, [active, session, dispatch]);

  // The profile's refresh: for each session and user.
  useEffect(() => {
    if (!active || userId === null) return;
    api.getAccountProfile().then(
      (profile) => dispatch({ type: 'refreshed', session, profile }),
      () => undefined,
    );
  }, [active, api, session, userId, dispatch]);

  const onStatusChange = useCallback(
    (status: UserStatus) => {
      const before = now.current;
      dispatch({ type: 'statusChosen', status });
      const after = now.current;
      // Nothing changed without a user, or for the status already held.
      if (after === before || after.face !== 'signedIn') return;
      const { session: changed } = after;
      const change = after.status.latest;
      api.updateAccountProfile({ status }).then(
        (answer) => dispatch({ type: 'statusAnswered', session: changed, change, answer }),
        () => dispatch({ type: 'statusFailed', session: changed, change }),
      );
    },
    [api, dispatch, now],
  );

  const onLogout = useCallback(() => {
    // The request takes the token before the session is cleared.
    api.markOffline().catch(() => undefined);
    dispatch({ type: 'loggedOut' });
  }, [api, dispatch]);

  const actions = useMemo<RootActions>(
    () => ({
      onAuthenticated: (nextToken, nextUser) => dispatch({ type: 'authenticated', token: nextToken, user: nextUser }),
      onLogout,
      onGoHome: () => dispatch({ type: 'goHome' }),
      onOpenDm: (openUserId) => dispatch({ type: 'openDm', userId: openUserId }),
      onSelectServer: (chosen) => dispatch({ type: 'groupSelected', group: chosen }),
      onStatusChange,
      onUserUpdate: (next) => dispatch({ type: 'userUpdated', user: next }),
      onDmRequestHandled: () => dispatch({ type: 'dmHandled' }),
    }),
    [dispatch, onLogout, onStatusChange],
  );

  return { state, api, actions };
}
