// Where the session's bearer token is kept in web storage. The session store
// writes it; every server client reads it at each request.
export const TOKEN_KEY = 'nimbo_token';

/** The token of the running program's session first, else the remembered one. */
export function readStoredToken(): string | null {
  return sessionStorage.getItem(TOKEN_KEY) ?? localStorage.getItem(TOKEN_KEY);
}
