// One server read that a view shows: its answer, its failure and whether it is
// loading, for one subject (the key: client, partner, limit…). Reads go through
// the latest-answer gate (latest.ts): an answer is dropped only when an answer
// to a later read was already applied, the key changed since it was issued, or
// the view is gone. A new key starts from nothing: no answer, no failure.
//
// Two kinds of read:
//  - a load (the first read of a key, the read when `load` stops being null,
//    `reload`): shows `loading` until an answer is applied, and clears the
//    failure shown when it starts;
//  - a quiet read (every `everyMs` ms, `refresh`): changes neither until it answers.
// Any applied answer ends `loading`; an applied success replaces `data` and
// clears `error`; an applied failure sets `error` and keeps `data`.

import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { useLatest } from './latest';

export interface RequestOptions {
  /** While `load` is not null, a quiet read every this many ms; the period starts again with each new key. */
  everyMs?: number | null;
}

export interface Request<T> {
  /** The last applied answer of this key; undefined before the first. */
  data: T | undefined;
  /** The last applied failure of this key, cleared by a success or a load's start; undefined when none. */
  error: unknown;
  /** True from a load's start until an answer is applied. */
  loading: boolean;
  /** Loads again (no-op while `load` is null). */
  reload: () => void;
  /**
   * Reads again quietly. Resolves when the read succeeded and rejects with its
   * failure, whether or not its answer was applied; once the view is gone, it
   * resolves at once without a read.
   */
  refresh: () => Promise<void>;
  /** Changes the shown answer in place (after a write the view made itself); ignored once the view is gone. */
  set: Dispatch<SetStateAction<T | undefined>>;
}

interface State<T> {
  subject: readonly unknown[];
  data: T | undefined;
  error: unknown;
  loading: boolean;
}

function sameSubject(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

function blank<T>(subject: readonly unknown[], loading: boolean): State<T> {
  return { subject, data: undefined, error: undefined, loading };
}

/** The state of `subject`: the stored one if it is of that subject, else a fresh one. */
function at<T>(state: State<T>, subject: readonly unknown[]): State<T> {
  return state.subject === subject ? state : blank(subject, false);
}

/**
 * `load` reads the server for `key` (null: idle, nothing is read); it may be a
 * new function on each render, the one of the latest render is called. The
 * values of `key` are compared with Object.is.
 */
export function useRequest<T>(
  load: (() => Promise<T>) | null,
  key: readonly unknown[],
  options: RequestOptions = {},
): Request<T> {
  const gate = useLatest(...key);
  // One array per key, kept while its values stay the same: the effects below
  // start again for a new key only.
  const [subject, setSubject] = useState(key);
  const current = sameSubject(subject, key) ? subject : key;
  if (current !== subject) setSubject(current);

  const [state, setState] = useState<State<T>>(() => blank(subject, load !== null));
  const loader = useRef(load);
  loader.current = load;
  const subjectNow = useRef(current);
  subjectNow.current = current;

  const read = useCallback(
    (loud: boolean): Promise<void> => {
      const run = loader.current;
      if (run === null || gate.ended) return Promise.resolve();
      const of = subjectNow.current;
      const token = gate.issue();
      if (loud) setState((s) => ({ ...at(s, of), loading: true, error: undefined }));
      let answer: Promise<T>;
      try {
        answer = run();
      } catch (failure) {
        answer = Promise.reject(failure);
      }
      return answer.then(
        (data) => {
          token.apply(() => setState((s) => ({ ...at(s, of), data, error: undefined, loading: false })));
        },
        (failure: unknown) => {
          token.apply(() => setState((s) => ({ ...at(s, of), error: failure, loading: false })));
          throw failure;
        },
      );
    },
    [gate],
  );

  const active = load !== null;
  const everyMs = options.everyMs ?? null;
  useEffect(() => {
    if (!active) return;
    read(true).catch(() => undefined);
    if (everyMs === null) return;
    const timer = setInterval(() => read(false).catch(() => undefined), everyMs);
    return () => clearInterval(timer);
  }, [active, everyMs, subject, read]);

  const reload = useCallback(() => {
    read(true).catch(() => undefined);
  }, [read]);
  const refresh = useCallback(() => read(false), [read]);
  const set = useCallback<Dispatch<SetStateAction<T | undefined>>>(
    (next) => {
      if (gate.ended) return;
      const of = subjectNow.current;
      setState((s) => {
        const base = at(s, of);
        const data = typeof next === 'function' ? (next as (old: T | undefined) => T | undefined)(base.data) : next;
        return { ...base, data };
      });
    },
    [gate],
  );

  const shown = state.subject === current ? state : blank<T>(current, active);
  return { data: shown.data, error: shown.error, loading: shown.loading, reload, refresh, set };
}
