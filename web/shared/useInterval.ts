// The one timer that repeats, for what is done at a period other than a
// server read's poll (TanStack Query's `refetchInterval` runs those): the
// presence ping, the session's retry, the update check, and the friends
// lists' polls, whose period starts again with each tab.

import { useEffect, useRef, useState } from 'react';
import { sameSubject } from './latest';

export interface IntervalOptions {
  /** Calls `tick` at once too, each time the period starts. */
  atStart?: boolean;
  /** The period starts again when one of these values changes (compared with Object.is). */
  restartOn?: readonly unknown[];
}

const NO_RESTART: readonly unknown[] = [];

/**
 * Calls `tick` every `periodMs` ms while `periodMs` is not null, until the
 * view is gone. The period starts when `periodMs` is set or changes, and again
 * for each new value of `restartOn`. `tick` may be a new function on each
 * render: the one of the latest render is called.
 */
export function useInterval(tick: () => void, periodMs: number | null, options: IntervalOptions = {}): void {
  const latest = useRef(tick);
  latest.current = tick;
  // One array per set of values, kept while they stay the same: the period
  // starts again for new values only.
  const restartOn = options.restartOn ?? NO_RESTART;
  const [restart, setRestart] = useState(restartOn);
  if (!sameSubject(restart, restartOn)) setRestart(restartOn);
  const atStart = options.atStart === true;

  useEffect(() => {
    if (periodMs === null) return undefined;
    if (atStart) latest.current();
    const timer = setInterval(() => latest.current(), periodMs);
    return () => clearInterval(timer);
  }, [periodMs, atStart, restart]);
}
