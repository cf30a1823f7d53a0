import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createApiClient, isRefusedToken } from '../api/client';
import type { Group, User, UserStatus } from '../api/types';
import { AuthScreen } from '../auth/AuthScreen';
import { HomeHub } from '../hub/HomeHub';
import { MessengerWorkspace } from '../messenger/MessengerWorkspace';
import { ErrorBoundary } from '../shared/ErrorBoundary';
import { loadStartupPage, openLocalDb } from '../store/localDb';
import { clearSession, mergeProfile, normalizeUser, readToken, readUser, sameProfile, saveUser } from '../store/session';
import { UpdatePrompt } from '../updates/UpdatePrompt';
import { useAppUpdater } from '../updates/useAppUpdater';
import { AppLayout } from './AppLayout';
import { appBreadcrumbs, isUsableProfile, userFromToken } from './session';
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
  const [token, setToken] = useState<string | null>(start.token);
  const [user, setUserState] = useState<User | null>(start.user);
  const [restoring, setRestoring] = useState(start.token !== null && start.token !== '');
  const [group, setGroup] = useState<Group | null>(null);
  const [autoSelect, setAutoSelect] = useState(false);
  const [requestedDm, setRequestedDm] = useState<number | null>(null);
  // The last check of the session could not reach the server (or got no usable answer).
  const [unreachable, setUnreachable] = useState(false);
  // Moves on when the rail is to load its groups again.
  const [groupsReload, setGroupsReload] = useState(0);

  // The user as last set, for answers that arrive between renders.
  const userRef = useRef<User | null>(start.user);
  // The status as the server last gave it (or, before any answer, as stored):
  // what a failed status change goes back to.
  const confirmedStatus = useRef<UserStatus | null>(start.user?.status ?? null);
  const commitUser = useCallback((next: User | null, save: boolean, optimistic = false) => {
    userRef.current = next;
    setUserState(next);
    if (next && save) saveUser(next);
    if (next && !optimistic) confirmedStatus.current = next.status;
  }, []);

  // Moves on at every sign-in and log-out, and at every status change, so that
  // late answers can tell whether they still belong.
  const session = useRef(0);
  const statusChange = useRef(0);
  // The latest status change whose success has been heard, and whether the
  // latest change made has failed.
  const confirmedChange = useRef(0);
  const latestChangeFailed = useRef(false);

  // The session's end without a log-out request: the server refused the token.
  const endSession = useCallback(() => {
    clearSession();
    session.current += 1;
    setToken(null);
    commitUser(null, false);
    setGroup(null);
    setAutoSelect(false);
    setUnreachable(false);
  }, [commitUser]);

  const signedIn = token !== null && token !== '';
  const active = signedIn && !restoring;
  // One client per token: a new token makes a new client, and the effects that
  // hang on it (polls, the rail's groups) start again.
  const api = useMemo(() => createApiClient(), [token]); // eslint-disable-line react-hooks/exhaustive-deps
  const updater = useAppUpdater(active);
  useFramePaintMark(active && user !== null);

  useEffect(() => {
    if (start.fromToken && start.user) saveUser(start.user);
  }, [start]);

  // The stored session's check at start.
  useEffect(() => {
    if (!restoring) return undefined;
    if (!signedIn) {
      setRestoring(false);
      return undefined;
    }
    let cancelled = false;
    api.getAccountProfile().then(
      (profile: unknown) => {
        if (cancelled) return;
        // An answer that names no user is a failed read, kept like an
        // unreachable server's.
        if (isUsableProfile(profile)) {
          const base = userRef.current ?? (token ? userFromToken(token) : null);
          if (base) commitUser(mergeProfile(base, profile), true);
        } else {
          setUnreachable(true);
        }
        setRestoring(false);
      },
      (failure: unknown) => {
        if (cancelled) return;
        // Only a refused token ends the session; an unreachable or failing
        // server keeps it, with the stored user, and is asked again later.
        if (isRefusedToken(failure)) endSession();
        else setUnreachable(true);
        setRestoring(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [restoring, signedIn, api, token, commitUser, endSession]);

  // The session's check again: on a timer while the server could not be
  // reached, and whenever a part of the page asks. One runs at a time. A
  // success brings the rail's groups in again; a refused token ends the
  // session as at start.
  const recheckOf = useRef<number | null>(null);
  const recheck = useCallback(() => {
    const mySession = session.current;
    if (recheckOf.current === mySession) return;
    recheckOf.current = mySession;
    const done = () => {
      if (recheckOf.current === mySession) recheckOf.current = null;
    };
    api.getAccountProfile().then(
      (profile: unknown) => {
        done();
        if (session.current !== mySession) return;
        if (!isUsableProfile(profile)) {
          setUnreachable(true);
          return;
        }
        const held = userRef.current ?? (token ? userFromToken(token) : null);
        if (held) {
          const merged = mergeProfile(held, profile);
          if (!sameProfile(held, merged)) commitUser(merged, true);
        }
        setUnreachable(false);
        setGroupsReload((n) => n + 1);
      },
      (failure: unknown) => {
        done();
        if (session.current !== mySession) return;
        if (isRefusedToken(failure)) endSession();
        else setUnreachable(true);
      },
    );
  }, [api, token, commitUser, endSession]);
  useSessionRecheck(active, unreachable, recheck);

  // The local store and the start page, once per sign-in.
  useEffect(() => {
    if (!active) return undefined;
    let cancelled = false;
    openLocalDb().catch(() => undefined);
    loadStartupPage().then(
      (page) => {
        if (cancelled) return;
        setAutoSelect(page === 'messenger');
        if (page === 'home') setGroup(null);
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, [active]);

  // The profile's refresh: when the session or the user's id changes.
  const userId = user?.id ?? null;
  useEffect(() => {
    if (!active || userId === null) return undefined;
    let cancelled = false;
    api.getAccountProfile().then(
      (profile: unknown) => {
        const held = userRef.current;
        if (cancelled || !held || !isUsableProfile(profile)) return;
        const merged = mergeProfile(held, profile);
        if (!sameProfile(held, merged)) commitUser(merged, true);
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, [active, api, userId, commitUser]);

  const onAuthenticated = useCallback(
    (nextToken: string, nextUser: User) => {
      session.current += 1;
      userRef.current = nextUser;
      confirmedStatus.current = nextUser.status;
      setUserState(nextUser);
      setToken(nextToken);
      setRestoring(false);
      setGroup(null);
      setAutoSelect(false);
      setRequestedDm(null);
      setUnreachable(false);
    },
    [],
  );

  const onLogout = useCallback(() => {
    api.markOffline().catch(() => undefined);
    endSession();
  }, [api, endSession]);

  const onGoHome = useCallback(() => {
    setGroup(null);
    setAutoSelect(false);
    setRequestedDm(null);
  }, []);

  const onOpenDm = useCallback(
    (userId: number) => {
      onGoHome();
      setRequestedDm(userId);
    },
    [onGoHome],
  );

  const onStatusChange = useCallback(
    (status: UserStatus) => {
      const before = userRef.current;
      if (!before || before.status === status) return;
      commitUser({ ...before, status }, true, true);
      const mySession = session.current;
      const myChange = ++statusChange.current;
      latestChangeFailed.current = false;
      const latest = () => statusChange.current === myChange;
      // The held user with the status the server last confirmed.
      const showConfirmed = () => {
        const held = userRef.current;
        if (held) commitUser({ ...held, status: confirmedStatus.current ?? before.status }, true);
      };
      // Answers of an earlier session are dropped. The latest change applies
      // its answer; an earlier one only tells what the server now holds,
      // shown when the latest change has failed meanwhile.
      api.updateAccountProfile({ status }).then(
        (answer) => {
          if (session.current !== mySession) return;
          // An answer without a usable user confirms the status asked for.
          const confirmed = normalizeUser(answer);
          const newer = myChange > confirmedChange.current;
          if (newer) {
            confirmedChange.current = myChange;
            confirmedStatus.current = confirmed ? confirmed.status : status;
          }
          if (latest()) {
            if (confirmed) commitUser(confirmed, true);
          } else if (newer && latestChangeFailed.current) {
            showConfirmed();
          }
        },
        () => {
          if (session.current !== mySession || !latest()) return;
          latestChangeFailed.current = true;
          showConfirmed();
        },
      );
    },
    [api, commitUser],
  );

  const onUserUpdate = useCallback((next: User) => commitUser(next, true), [commitUser]);
  const onDmRequestHandled = useCallback(() => setRequestedDm(null), []);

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
        onSelectServer={setGroup}
        autoSelectServer={autoSelect}
        groupsReload={groupsReload}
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
              requestedDmUserId={requestedDm}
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
