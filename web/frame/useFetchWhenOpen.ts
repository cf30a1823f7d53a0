import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { useRequest } from '../shared/useRequest';

export interface FetchWhenOpenOptions<T> {
  /** The text of a failed load that carries no message. */
  failedText: string;
  /** A list like the shown one keeps the shown one. */
  same?: (shown: T[], answer: T[]) => boolean;
  /** Runs with each list that is shown. */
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

/**
 * A title-bar menu's list: read each time the menu opens, again on `reload`
 * and for a new client or key while open; the last list stays shown while a
 * new one loads.
 */
export function useFetchWhenOpen<T>(
  open: boolean,
  api: ApiClient,
  read: (api: ApiClient) => Promise<T[]>,
  key: readonly unknown[],
  { failedText, same, onList }: FetchWhenOpenOptions<T>,
): FetchedList<T> {
  const request = useRequest(open ? () => read(api) : null, [api, ...key], { same, onAnswer: onList });
  const { set, setError } = request;
  return {
    items: request.data ?? NONE,
    loading: request.loading,
    error: request.error === undefined ? null : failureText(request.error, failedText),
    reload: request.reload,
    setItems: (change) => set((items) => change(items ?? [])),
    showFailure: (failure, fixedText) => setError(new Error(failureText(failure, fixedText))),
  };
}
