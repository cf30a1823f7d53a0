// One server read that a view shows: its answer, its failure and whether it is
// loading, for one subject (the key: client, partner, limit…). Reads go through
// the latest-answer gate (latest.ts): an answer is dropped only when an answer
// to a later read was already applied, the key changed since it was issued, or
// the view is gone.
//
// Two kinds of read:
//  - a load (the first read, the read for a new key, the read when `load`
//    stops being null, `reload`): `loading` from its start until an answer is
//    applied, and the failure shown is cleared when it starts;
//  - a quiet read (every `everyMs` ms, `refresh`): changes neither until it answers.
// A read may leave its loads to another (`pollOnly`: a read of several lists
// loads them together) and still poll by itself.
// Any applied answer ends `loading`; an applied success replaces `data` and
// clears `error`; an applied failure sets `error` and keeps `data`. A new key
// keeps the answer shown until its own answer comes.
//
// A read whose last applied answer was a failure reads again, quietly, when
// the number that FailedReadsAgain provides moves on (the root moves it when
// the server answers again after it could not be reached). Reads made only
// when asked (`manual`, `pollOnly`) are left to whoever asks them.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { sameSubject, useLatest } from './latest';
import { useInterval } from './useInterval';

/** A number that moves on when every read whose last answer failed is to read again. */
export const FailedReadsAgain = createContext(0);

export interface RequestOptions<T> {
  /** While `load` is not null, a quiet read every this many ms; the period starts again with each new key. */
  everyMs?: number | null;
  /** The period of `everyMs` also starts again when this value changes (compared with Object.is); nothing is read for it. */
  periodRestart?: unknown;
  /** Reads only when asked (`reload`, `refresh`), never by itself. */
  manual?: boolean;
  /** Loads only when asked (`reload`, `refresh`), as `manual`, but the quiet reads of `everyMs` run by themselves. */
  pollOnly?: boolean;
  /** An answer that is the same as the shown one keeps the shown one (the view does not redraw). */
  same?: (shown: T, answer: T) => boolean;
  /** Runs when an answer is applied, after `data` took it. */
  onAnswer?: (data: T) => void;
  /** Runs when a failure is applied, after `error` took it. */
  onFailure?: (failure: unknown) => void;
}

export interface Request<T> {
  /** The last applied answer; undefined before the first. */
  data: T | undefined;
  /**
   * The last applied failure (or the one `setError` gave); undefined when none.
   * A read that rejects without a value fails with an Error without a message.
   */
  error: unknown;
  /** True from a load's start until an answer is applied. */
  loading: boolean;
  /** Loads again (nothing while `load` is null). */
  reload: () => void;
  /**
   * Reads again, quietly unless `asLoad`. Resolves when the read succeeded and
   * rejects with its failure, whether or not its answer was applied; while
   * `load` is null or once the view is gone, it resolves at once without a read.
   * With `keepOnFailure` a failure of this read is never applied: what is
   * shown, the error included, stays, and an older read still on its way may
   * still answer.
   */
  refresh: (how?: { asLoad?: boolean; keepOnFailure?: boolean }) => Promise<void>;
  /** Changes the shown answer in place (after a write the view made itself). Ignored once the view is gone. */
  set: Dispatch<SetStateAction<T | undefined>>;
  /** Shows a failure of the view's own (a write's) in `error`, undefined clears it; the next load or answer replaces it. */
  setError: (failure: unknown) => void;
}

interface State<T> {
  data: T | undefined;
  error: unknown;
  loading: boolean;
}

/**
 * `load` reads the server for `key` (null: idle, nothing is read); it may be a
 * new function on each render: the one of the latest render is called, and so
 * are the latest callbacks. The values of `key` are compared with Object.is.
 */
export function useRequest<T>(
  load: (() => Promise<T>) | null,
  key: readonly unknown[],
  options: RequestOptions<T> = {},
): Request<T> {
  const gate = useLatest(...key);
  // One array per key, kept while its values stay the same: the effect below
  // starts again for a new key only.
  const [subject, setSubject] = useState(key);
  if (!sameSubject(subject, key)) setSubject(key);

  const manual = options.manual === true;
  const active = load !== null;
  // Whether it loads by itself: at first, for a new key, when it stops being idle.
  const loadsItself = active && !manual && options.pollOnly !== true;
  const [state, setState] = useState<State<T>>(() => ({ data: undefined, error: undefined, loading: loadsItself }));
  const latest = useRef({ load, options });
  latest.current = { load, options };
  // Whether the last applied answer was a failure.
  const failed = useRef(false);

  const read = useCallback(
    (asLoad: boolean, keepOnFailure = false): Promise<void> => {
      const run = latest.current.load;
      if (run === null || gate.ended) return Promise.resolve();
      const token = gate.issue();
      if (asLoad) setState((s) => ({ ...s, loading: true, error: undefined }));
      let answer: Promise<T>;
      try {
        answer = run();
      } catch (failure) {
        answer = Promise.reject(failure);
      }
      return answer.then(
        (data) => {
          token.apply(() => {
            failed.current = false;
            const { same, onAnswer } = latest.current.options;
            setState((s) => ({
              data: s.data !== undefined && same?.(s.data, data) ? s.data : data,
              error: undefined,
              loading: false,
            }));
            onAnswer?.(data);
          });
        },
        (failure: unknown) => {
          // A rejection without a value still shows as a failure: one without a message.
          const error = failure === undefined ? new Error('') : failure;
          if (keepOnFailure) throw error;
          token.apply(() => {
            failed.current = true;
            setState((s) => ({ ...s, error, loading: false }));
            latest.current.options.onFailure?.(error);
          });
          throw error;
        },
      );
    },
    [gate],
  );

  useEffect(() => {
    if (loadsItself) read(true).catch(() => undefined);
  }, [loadsItself, subject, read]);
  useInterval(() => void read(false).catch(() => undefined), active && !manual ? (options.everyMs ?? null) : null, {
    restartOn: [subject, options.periodRestart],
  });

  const again = useContext(FailedReadsAgain);
  const seenAgain = useRef(again);
  useEffect(() => {
    if (seenAgain.current === again) return;
    seenAgain.current = again;
    if (loadsItself && failed.current) read(false).catch(() => undefined);
  }, [again, loadsItself, read]);

  const reload = useCallback(() => {
    read(true).catch(() => undefined);
  }, [read]);
  const refresh = useCallback(
    (how?: { asLoad?: boolean; keepOnFailure?: boolean }) => read(how?.asLoad === true, how?.keepOnFailure === true),
    [read],
  );
  const set = useCallback<Dispatch<SetStateAction<T | undefined>>>(
    (next) => {
      if (gate.ended) return;
      setState((s) => ({
        ...s,
        data: typeof next === 'function' ? (next as (shown: T | undefined) => T | undefined)(s.data) : next,
      }));
    },
    [gate],
  );
  const setError = useCallback(
    (failure: unknown) => {
      if (!gate.ended) setState((s) => ({ ...s, error: failure }));
    },
    [gate],
  );

  return { ...state, reload, refresh, set, setError };
}
