import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createApiClient, isRefusedToken } from '../api/client';
import type { Group, User, UserStatus } from '../api/types';
import { AuthScreen } from '../auth/AuthScreen';
import { HomeHub } from '../hub/HomeHub';
import { MessengerWorkspace } from '../messenger/MessengerWorkspace';
import { ErrorBoundary } from '../shared/ErrorBoundary';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { useLatest } from '../shared/latest';
import { loadStartupPage, openLocalDb } from '../store/localDb';
import { clearSession, readToken, readUser, saveUser } from '../store/session';
import { UpdatePrompt } from '../updates/UpdatePrompt';
import { useAppUpdater } from '../updates/useAppUpdater';
import { AppLayout } from './AppLayout';
import { rootReducer, startState, storageWrites, userOf, type RootEvent } from './rootState';
import { appBreadcrumbs, userFromToken } from './session';
import { TitleBarUserCluster } from './TitleBarUserCluster';
import { useSessionRecheck } from './useSessionRecheck';

const CENTRED = 'flex h-full items-center justify-center overflow-auto p-6';

interface StartState {
  token: string | null;
  user: User | null;
  /** The user was formed from the token's payload and is not stored yet. */
  fromToken: boolean;
}

function readStart(): StartState {
  const token = readToken();
  const stored = readUser();
  if (token && !stored) {
    const formed = userFromToken(token);
    return { token, user: formed, fromToken: formed !== null };
  }
  return { token, user: stored, fromToken: false };
}

/** The performance mark set once the signed-in frame has first been painted (read by the start-up benchmark). */
export const FRAME_PAINT_MARK = 'nimbo-frame-painted';

function useFramePaintMark(shown: boolean): void {
  useEffect(() => {
    if (!shown || performance.getEntriesByName(FRAME_PAINT_MARK).length > 0) return undefined;
    let inner = 0;
    // The second frame callback runs after the first frame with the view was painted.
    const outer = requestAnimationFrame(() => {
      inner = requestAnimationFrame(() => performance.mark(FRAME_PAINT_MARK));
    });
    return () => {
      cancelAnimationFrame(outer);
      cancelAnimationFrame(inner);
    };
  }, [shown]);
}

/** The page's root: a fault while drawing any part of it leaves a message to reload, never an empty window. */
export function App() {
  return (
    <ErrorBoundary>
      <Root />
    </ErrorBoundary>
  );
}

/** The session, the choice of view and the frame around it. */
function Root() {
  const [start] = useState(readStart);
  // `now` is read by answers that arrive between renders. Each step writes to
  // web storage what it changed.
  const [state, step, now] = useSteppedReducer(rootReducer, () => startState(start.token, start.user));
  const send = useCallback(
    (event: RootEvent) => {
      const before = now.current;
      step(event);
      const writes = storageWrites(before, now.current, event);
      if (writes.clear) clearSession();
      if (writes.user) saveUser(writes.user);
    },
    [step, now],
  );

  const token = state.face === 'signedOut' ? null : state.token;
  const user = userOf(state);
  const restoring = state.face === 'restoring';
  const active = state.face === 'signedIn';
  const group = active ? state.group : null;
  // One client per token: a new token makes a new client, and the effects that
  // hang on it (polls, the rail's groups) start again.
  const api = useMemo(() => createApiClient(), [token]); // eslint-disable-line react-hooks/exhaustive-deps
  const updater = useAppUpdater(active);
  useFramePaintMark(active && user !== null);

  useEffect(() => {
    if (start.fromToken && start.user) saveUser(start.user);
  }, [start]);

  // A check of the session, as the step it leads to: a refused token ends the
  // session; an unreachable or failing server keeps it, with the held user,
  // to be asked again later.
  const checkSession = useCallback(
    (session: number): Promise<RootEvent> =>
      api.getAccountProfile().then(
        (profile): RootEvent => ({ type: 'checked', session, profile }),
        (failure: unknown): RootEvent => (isRefusedToken(failure) ? { type: 'refused', session } : { type: 'unreachable', session }),
      ),
    [api],
  );

  // The stored session's check at start.
  const startCheck = useLatest(restoring, checkSession, send);
  useEffect(() => {
    if (!restoring) return;
    const answer = startCheck.issue();
    void checkSession(now.current.session).then((event) => answer.apply(() => send(event)));
  }, [restoring, checkSession, send, startCheck, now]);

  // The session's check again: on a timer while the server could not be
  // reached, and whenever a part of the page asks. One runs at a time. A
  // success brings the rail's groups in again.
  const recheckOf = useRef<number | null>(null);
  const recheck = useCallback(() => {
    const mySession = now.current.session;
    if (recheckOf.current === mySession) return;
    recheckOf.current = mySession;
    void checkSession(mySession).then((event) => {
      if (recheckOf.current === mySession) recheckOf.current = null;
      send(event);
    });
  }, [checkSession, send, now]);
  useSessionRecheck(active, active && state.unreachable, recheck);

  // The local store and the start page, once per sign-in.
  const startPage = useLatest(active, send);
  useEffect(() => {
    if (!active) return;
    const answer = startPage.issue();
    openLocalDb().catch(() => undefined);
    loadStartupPage().then(
      (page) => answer.apply(() => send({ type: 'startPage', page })),
      () => undefined,
    );
  }, [active, send, startPage]);

  // The profile's refresh: when the session or the user's id changes.
  const userId = user?.id ?? null;
  const refresh = useLatest(active, api, userId, send);
  useEffect(() => {
    if (!active || userId === null) return;
    const answer = refresh.issue();
    api.getAccountProfile().then(
      (profile) => answer.apply(() => send({ type: 'refreshed', profile })),
      () => undefined,
    );
  }, [active, api, userId, send, refresh]);

  const onAuthenticated = useCallback(
    (nextToken: string, nextUser: User) => send({ type: 'authenticated', token: nextToken, user: nextUser }),
    [send],
  );

  const onLogout = useCallback(() => {
    // The request takes the token before the session is cleared.
    api.markOffline().catch(() => undefined);
    send({ type: 'loggedOut' });
  }, [api, send]);

  const onGoHome = useCallback(() => send({ type: 'goHome' }), [send]);
  const onOpenDm = useCallback((userId: number) => send({ type: 'openDm', userId }), [send]);
  const onSelectServer = useCallback((chosen: Group) => send({ type: 'groupSelected', group: chosen }), [send]);

  const onStatusChange = useCallback(
    (status: UserStatus) => {
      const before = now.current;
      send({ type: 'statusChosen', status });
      const after = now.current;
      // Nothing changed without a user, or for the status already held.
      if (after === before || after.face !== 'signedIn') return;
      const { session } = after;
      const change = after.status.latest;
      api.updateAccountProfile({ status }).then(
        (answer) => send({ type: 'statusAnswered', session, change, status, answer }),
        () => send({ type: 'statusFailed', session, change }),
      );
    },
    [api, send, now],
  );

  const onUserUpdate = useCallback((next: User) => send({ type: 'userUpdated', user: next }), [send]);
  const onDmRequestHandled = useCallback(() => send({ type: 'dmHandled' }), [send]);

  const onUpdateIndicatorClick = () => {
    if (updater.phase === 'ready') updater.openInstallPrompt();
    else if (updater.phase === 'error') updater.retry();
    else if (updater.phase === 'idle') updater.checkNow();
  };

  const breadcrumbs = useMemo(() => appBreadcrumbs(active, group, onGoHome), [active, group, onGoHome]);

  let frame;
  if (!active) {
    frame = (
      <AppLayout key="entry" sidebarOnly breadcrumbs={breadcrumbs}>
        <div className={CENTRED}>
          {restoring ? (
            <p className="text-sm text-slate-400">Загрузка…</p>
          ) : (
            <AuthScreen api={api} onAuthenticated={onAuthenticated} />
          )}
        </div>
      </AppLayout>
    );
  } else {
    frame = (
      <AppLayout
        key="session"
        user={user}
        api={api}
        breadcrumbs={breadcrumbs}
        onLogout={onLogout}
        onGoHome={onGoHome}
        selectedServerId={group?.id ?? null}
        onSelectServer={onSelectServer}
        autoSelectServer={state.autoSelect}
        groupsReload={state.groupsReload}
        headerActions={
          user ? (
            <TitleBarUserCluster
              user={user}
              api={api}
              onLogout={onLogout}
              onOpenDm={onOpenDm}
              onStatusChange={onStatusChange}
              updatePhase={updater.phase}
              updateProgress={updater.progress}
              updateVersion={updater.update?.version ?? null}
              onUpdateIndicatorClick={onUpdateIndicatorClick}
            />
          ) : undefined
        }
      >
        <main className={group ? 'app-main h-full min-h-0 p-3' : 'app-main h-full min-h-0 p-0'}>
          {group ? (
            <MessengerWorkspace api={api} group={group} />
          ) : user ? (
            <HomeHub
              user={user}
              api={api}
              onUserUpdate={onUserUpdate}
              requestedDmUserId={state.requestedDm}
              onDmRequestHandled={onDmRequestHandled}
            />
          ) : null}
        </main>
      </AppLayout>
    );
  }

  return (
    <>
      {frame}
      {updater.showInstallPrompt && updater.update && (
        <UpdatePrompt
          version={updater.update.version}
          notes={updater.update.notes}
          installing={updater.phase === 'installing'}
          error={updater.error}
          onInstall={() => {
            void updater.install();
          }}
          onDismiss={updater.dismissInstallPrompt}
        />
      )}
    </>
  );
}
