import { QueryClientProvider, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { AuthScreen } from '../auth/AuthScreen';
import { HomeHub } from '../hub/HomeHub';
import { MessengerWorkspace } from '../messenger/MessengerWorkspace';
import { ErrorBoundary } from '../shared/ErrorBoundary';
import { createQueryClient, readFailedAgain } from '../shared/queries';
import { UpdatePrompt } from '../updates/UpdatePrompt';
import { useAppUpdater } from '../updates/useAppUpdater';
import { AppLayout } from './AppLayout';
import { userOf } from './rootState';
import { appBreadcrumbs } from './session';
import { TitleBarUserCluster } from './TitleBarUserCluster';
import { useRootSession } from './useRootSession';

const CENTRED = 'flex h-full items-center justify-center overflow-auto p-6';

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
  // The page's one query client: every server read that a view shows goes through it.
  const [queries] = useState(createQueryClient);
  return (
    <QueryClientProvider client={queries}>
      <ErrorBoundary>
        <Root />
      </ErrorBoundary>
    </QueryClientProvider>
  );
}

/** Each time `readsAgain` moves on, the shown reads whose last answer failed read again. */
function useFailedReadsAgain(readsAgain: number): void {
  const queries = useQueryClient();
  useEffect(() => {
    if (readsAgain > 0) void readFailedAgain(queries);
  }, [readsAgain, queries]);
}

/** The session, the choice of view and the frame around it. */
function Root() {
  const { state, api, actions } = useRootSession();
  const user = userOf(state);
  const active = state.face === 'signedIn';
  const group = active ? state.group : null;
  const updater = useAppUpdater(active);
  useFailedReadsAgain(active ? state.readsAgain : 0);
  useFramePaintMark(active && user !== null);

  const onUpdateIndicatorClick = () => {
    if (updater.phase === 'ready') updater.openInstallPrompt();
    else if (updater.phase === 'error') updater.retry();
    else if (updater.phase === 'idle') updater.checkNow();
  };

  const { onGoHome } = actions;
  const breadcrumbs = useMemo(() => appBreadcrumbs(active, group, onGoHome), [active, group, onGoHome]);

  let frame;
  if (!active) {
    frame = (
      <AppLayout key="entry" sidebarOnly breadcrumbs={breadcrumbs}>
        <div className={CENTRED}>
          {state.face === 'signedOut' ? (
            <AuthScreen api={api} onAuthenticated={actions.onAuthenticated} />
          ) : (
            <p className="text-sm text-slate-400">Загрузка…</p>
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
        onLogout={actions.onLogout}
        onGoHome={onGoHome}
        selectedServerId={group?.id ?? null}
        onSelectServer={actions.onSelectServer}
        autoSelectServer={state.autoSelect}
        headerActions={
          user ? (
            <TitleBarUserCluster
              user={user}
              api={api}
              onLogout={actions.onLogout}
              onOpenDm={actions.onOpenDm}
              onStatusChange={actions.onStatusChange}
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
              onUserUpdate={actions.onUserUpdate}
              requestedDmUserId={state.requestedDm}
              onDmRequestHandled={actions.onDmRequestHandled}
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
