import { queryOptions, useQuery } from '@tanstack/react-query';
import { useCallback, useState, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';
import { clientKey } from '../shared/queries';

type ReadCount = (api: ApiClient) => Promise<UnreadCount>;

/** A title-bar badge's count (`name` tells the badges apart), polled every `period` ms, also while the window is hidden. */
export const unreadCountOptions = (api: ApiClient, name: string, read: ReadCount, period: number) =>
  queryOptions({
    queryKey: ['titleBar', name, clientKey(api)],
    queryFn: () => read(api),
    refetchInterval: period,
    refetchIntervalInBackground: true,
    // Each answer a value of its own: a count the menu set stands until the next one.
    structuralSharing: false,
  });

/**
 * A title-bar badge's unread count: read at once and every `period` ms while shown, failures dropped; a read
 * slower than the period shows its count when it comes, the next one a period later; an earlier client's are
 * dropped. The menu may set the count (after reading its list, or marking items read) until the next answer.
 */
export function useUnreadPoll(api: ApiClient, name: string, read: ReadCount, period: number): [number, Dispatch<SetStateAction<number>>] {
  const { data } = useQuery(unreadCountOptions(api, name, read, period));
  // Set here rather than in the query: a value set there would start the period again.
  const [set, setSet] = useState<{ answer: UnreadCount | undefined; api: ApiClient; count: number } | null>(null);
  const polled = data?.count ?? 0;
  const setUnread = useCallback<Dispatch<SetStateAction<number>>>(
    (next) =>
      setSet((current) => {
        const shown = current !== null && current.answer === data && current.api === api ? current.count : polled;
        return { answer: data, api, count: typeof next === 'function' ? next(shown) : next };
      }),
    [api, data, polled],
  );
  return [set !== null && set.answer === data && set.api === api ? set.count : polled, setUnread];
}
