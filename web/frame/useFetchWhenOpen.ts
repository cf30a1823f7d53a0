import { hashKey, keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { clientKey, useAnswers, useShownFailure } from '../shared/queries';

export interface FetchWhenOpenOptions<T> {
  /** The text of a failed load that carries no message. */
  failedText: string;
  /** A list like the shown one keeps the shown one. */
  same?: (shown: T[], answer: T[]) => boolean;
  /** Runs with each list a load answers. */
  onList?: (list: T[]) => void;
}

export interface FetchedList<T> {
  items: T[];
  loading: boolean;
  /** The failure of the last load, or of a write the menu made since. */
  error: string | null;
  reload: () => void;
  /** Changes the shown items after a write the menu made. */
  setItems: (change: (items: T[]) => T[]) => void;
  /** Shows a write's failure in place of the list until the next load. */
  showFailure: (failure: unknown, fixedText: string) => void;
}

const NONE: never[] = [];

/** Which load of the menu is shown: the number moves on with each opening and each reload. */
interface Load {
  open: boolean;
  /** The client and key the load is for. */
  subject: string;
  n: number;
  /** A write's failure shown in place of the list until the next load. */
  writeFailure: string | null;
}

/**
 * A title-bar menu's list (`key` names the menu and what it lists): read each
 * time the menu opens, again on `reload` and for a new client or key while
 * open. Each load is a read of its own, so the answer of an earlier one is
 * dropped; the last list stays shown while a new one loads, and stays with its
 * last failure while the menu is closed.
 */
export function useFetchWhenOpen<T>(
  open: boolean,
  api: ApiClient,
  read: (api: ApiClient) => Promise<T[]>,
  key: readonly unknown[],
  { failedText, same, onList }: FetchWhenOpenOptions<T>,
): FetchedList<T> {
  const subject = hashKey([clientKey(api), ...key]);
  const [load, setLoad] = useState<Load>({ open, subject, n: 0, writeFailure: null });
  if (open !== load.open || subject !== load.subject) {
    const opened = open && !load.open;
    setLoad({ open, subject, n: opened ? load.n + 1 : load.n, writeFailure: opened || subject !== load.subject ? null : load.writeFailure });
  }

  // The list shown, for an answer to be compared with: the load before's, until this load's answer.
  const shown = useRef<T[]>(NONE);
  const queries = useQueryClient();
  const queryKey = ['titleBar', ...key, clientKey(api), load.n];
  const query = useQuery<T[]>({
    queryKey,
    queryFn: () => read(api),
    enabled: open,
    placeholderData: keepPreviousData,
    // An answer like the list shown keeps the shown one.
    structuralSharing: same
      ? (old, answer) => {
          const before = (old as T[] | undefined) ?? shown.current;
          return same(before, answer as T[]) ? before : answer;
        }
      : true,
  });
  useAnswers<T[]>(queryKey, { onAnswer: (list) => onList?.(list) });

  const items: T[] = query.data ?? NONE;
  useEffect(() => {
    shown.current = items;
  });
  const { failed, failure } = useShownFailure(query);
  // Under way: the shown load has no answer of its own yet.
  const loading = query.isFetching && !query.isFetched;
  let error = load.writeFailure;
  if (error === null && failed) error = failureText(failure, failedText);

  return {
    items,
    loading,
    error,
    reload: () => setLoad((current) => ({ ...current, n: current.n + 1, writeFailure: null })),
    setItems: (change) => queries.setQueryData<T[]>(queryKey, (list) => (list === undefined ? list : change(list))),
    showFailure: (failure, fixedText) => setLoad((current) => ({ ...current, writeFailure: failureText(failure, fixedText) })),
  };
}
