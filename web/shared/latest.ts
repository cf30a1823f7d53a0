// "Latest answer wins" for the calls a hook makes that are not the server's
// (its reads and writes go through TanStack Query, shared/queries.ts): the
// draft's read of the local store and the update checker. Calls may overlap and answer in any order;
// each answer is handled when it arrives, and dropped only when
//  - an answer to a call issued later has already been applied, or
//  - the subject (partner, channel, client) changed since it was issued, or
//  - the view is gone.
// An older answer that arrives while the newer call is still pending is
// applied.

import { useEffect, useRef, useState } from 'react';

/** One issued request: its answer goes through `apply`. */
export interface LatestToken {
  /** The request's place in the order of issue (1, 2, …) within its gate. */
  readonly seq: number;
  /** True while an answer to this request would still be applied. */
  readonly live: boolean;
  /**
   * Runs `handle` unless the answer is stale; returns whether it ran. A token
   * may apply several times (the answer, then "loading off"); each time counts
   * as its answer being applied, so older tokens are dropped from then on.
   */
  apply(handle: () => void): boolean;
}

export interface Latest {
  /** A token for a request about to be sent. */
  issue(): LatestToken;
  /** The subject changed: every answer issued so far is dropped. Also revives an ended gate. */
  reset(): void;
  /** The view is gone: every answer issued so far, or until the next reset, is dropped. */
  end(): void;
  /** True after `end` until the next `reset`. */
  readonly ended: boolean;
}

export function createLatest(): Latest {
  let issued = 0;
  let applied = 0;
  let epoch = 0;
  let ended = false;

  return {
    issue() {
      const seq = ++issued;
      const born = epoch;
      const live = () => !ended && born === epoch && seq >= applied;
      return {
        seq,
        get live() {
          return live();
        },
        apply(handle) {
          if (!live()) return false;
          applied = seq;
          handle();
          return true;
        },
      };
    },
    reset() {
      epoch += 1;
      applied = 0;
      ended = false;
    },
    end() {
      epoch += 1;
      ended = true;
    },
    get ended() {
      return ended;
    },
  };
}

/** Whether two subjects hold the same values, compared with Object.is. */
export function sameSubject(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

/**
 * A gate for one view: reset whenever a value of `subject` changes (compared
 * with Object.is), ended when the view unmounts. Call it before the effects
 * that issue requests through it, so that a new subject's first request is
 * issued after the reset.
 */
export function useLatest(...subject: readonly unknown[]): Latest {
  const [gate] = useState(createLatest);
  const seen = useRef<readonly unknown[] | null>(null);

  useEffect(() => {
    if (seen.current !== null && sameSubject(seen.current, subject)) return;
    seen.current = subject;
    gate.reset();
  });

  useEffect(
    () => () => {
      seen.current = null;
      gate.end();
    },
    [gate],
  );

  return gate;
}
