import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { defaultApiBaseUrl, setApiBaseUrl } from './api/config';
import type { User } from './api/types';
import { createApiClient } from './api/client';
import { AuthScreen } from './auth/AuthScreen';
import { openLocalDb } from './store/localDb';
import { readToken, readUser, userDisplayName } from './store/session';
import './assets/styles/index.css';

setApiBaseUrl(defaultApiBaseUrl());

// Stand-in for the application root (a later piece of work): the sign-in
// screen, and after sign-in the signed-in user's name on a plain panel.
function StandInRoot() {
  const [token, setToken] = useState(readToken);
  const [user, setUser] = useState<User | null>(readUser);
  const signedIn = token !== null && token !== '';

  useEffect(() => {
    if (signedIn) openLocalDb().catch(() => undefined);
  }, [signedIn]);

  return (
    <div className="flex h-full items-center justify-center overflow-auto p-6">
      {signedIn ? (
        <section className="nimbo-panel p-8" aria-label="Сеанс" data-testid="signed-in-panel">
          <p className="text-lg font-medium">{user ? userDisplayName(user) : '—'}</p>
          {user && <p className="text-sm text-slate-400">@{user.login}</p>}
        </section>
      ) : (
        <AuthScreen
          api={createApiClient()}
          onAuthenticated={(nextToken, nextUser) => {
            setToken(nextToken);
            setUser(nextUser);
          }}
        />
      )}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <div className="app-root flex h-screen flex-col overflow-hidden">
      <StandInRoot />
    </div>
  </StrictMode>,
);
