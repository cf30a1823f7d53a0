import { useEffect } from 'react';
import { useInterval } from '../shared/useInterval';
import { onSessionCheckRequested } from '../store/sessionCheck';

/**
 * How long the root waits between checks of a session whose last check could
 * not reach the server. Ten seconds brings the rail back soon after the
 * server returns, at one small request per interval while it is away.
 */
export const SESSION_RETRY_MS = 10_000;

/**
 * While `enabled`, runs `check` whenever a part of the page asks for it
 * (requestSessionCheck), and every SESSION_RETRY_MS while `retrying`.
 */
export function useSessionRecheck(enabled: boolean, retrying: boolean, check: () => void): void {
  useEffect(() => {
    if (!enabled) return undefined;
    return onSessionCheckRequested(check);
  }, [enabled, check]);

  useInterval(check, enabled && retrying ? SESSION_RETRY_MS : null);
}
