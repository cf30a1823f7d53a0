import { keepPreviousData, queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { clientKey, readAnew, useShownFailure } from '../shared/queries';

/** `failedText`: a failed load's text without a message; `same`: a list like the shown one keeps it; `onList`: each answer. */
export interface FetchWhenOpenOptions<T> {
  failedText: string;
  same?: (shown: T[], answer: T[]) => boolean;
  onList?: (list: T[]) => void;
}

const NONE: never[] = [];

/** A title-bar menu's list (`key` names the menu and what it lists). */
export const menuListOptions = <T>(api: ApiClient, key: readonly unknown[], read: (api: ApiClient) => Promise<T[]>) =>
  queryOptions({ queryKey: ['titleBar', ...key, clientKey(api)], queryFn: () => read(api) });

/**
 * A title-bar menu's list: read at each opening, on `reload` and for a new client or key while open. A menu
 * closed drops its read under way, a reload the one before: an earlier load's answer is never shown. The last
 * list stays while a new one loads, and with its last failure while closed. `error` is the last load's failure
 * or a write's since (`showFailure`, until the next load); `setItems` changes the items after a write.
 */
export function useFetchWhenOpen<T>(
  open: boolean,
  api: ApiClient,
  read: (api: ApiClient) => Promise<T[]>,
  key: readonly unknown[],
  { failedText, same, onList }: FetchWhenOpenOptions<T>,
) {
  const queries = useQueryClient();
  const options = menuListOptions(api, key, read);
  // The list shown, for an answer to be compared with: the load before's, until this load's answer.
  const shown = useRef<T[]>(NONE);
  const query = useQuery({
    ...options,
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
  const items: T[] = query.data ?? NONE;
  useEffect(() => {
    shown.current = items;
  });
  const { queryKey } = options;
  const hash = JSON.stringify(queryKey);
  useEffect(() => {
    if (!open) void queries.cancelQueries({ queryKey, exact: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key by its value
  }, [open, hash, queries]);
  const answer = query.isPlaceholderData ? undefined : query.data;
  useEffect(() => {
    if (answer !== undefined) onList?.(answer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once for each answer
  }, [answer, query.dataUpdatedAt]);

  // A write's failure shown in place of the list until the next load (an opening, a reload, another key).
  const [writeFailure, setWriteFailure] = useState<{ hash: string; text: string } | null>(null);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setWriteFailure(null);
  }
  const { failed, failure } = useShownFailure(query);
  return {
    items,
    // Under way: a load of the open menu (a read again after its failure is quiet).
    loading: open && query.isFetching && !failed,
    error: writeFailure?.hash === hash ? writeFailure.text : failed ? failureText(failure, failedText) : null,
    reload() {
      setWriteFailure(null);
      void readAnew(queries, queryKey);
    },
    setItems: (change: (items: T[]) => T[]) => queries.setQueryData<T[]>(queryKey, (list) => (list === undefined ? list : change(list))),
    showFailure: (failure: unknown, fixedText: string) => setWriteFailure({ hash, text: failureText(failure, fixedText) }),
  };
}
