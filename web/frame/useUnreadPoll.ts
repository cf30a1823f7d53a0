import { useQuery } from '@tanstack/react-query';
import { useCallback, useState, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';
import { clientKey, useAnswers } from '../shared/queries';

/** A count the menu set itself, for one client, shown until the poll answers again. */
interface SetCount {
  client: number;
  count: number;
}

/**
 * A title-bar badge's unread count (`name` tells the badges apart): read at
 * once and every `period` ms while shown, also while the window is hidden,
 * failures dropped silently. A read slower than the period shows its count
 * when it comes, and the next one follows a period later; reads for an
 * earlier client are dropped. The menu may set the count itself (after
 * reading its list, or marking items read) until the next poll answer.
 */
export function useUnreadPoll(
  api: ApiClient,
  name: string,
  read: (api: ApiClient) => Promise<UnreadCount>,
  period: number,
): [number, Dispatch<SetStateAction<number>>] {
  const client = clientKey(api);
  const queryKey = ['titleBar', name, client];
  const { data } = useQuery({
    queryKey,
    queryFn: () => read(api),
    refetchInterval: period,
    refetchIntervalInBackground: true,
  });
  // Set in place here rather than in the query: a value set there would start the period again.
  const [set, setSet] = useState<SetCount | null>(null);
  useAnswers(queryKey, { onAnswer: () => setSet(null) });

  const polled = data?.count ?? 0;
  const setUnread = useCallback<Dispatch<SetStateAction<number>>>(
    (next) =>
      setSet((current) => {
        const shown = current !== null && current.client === client ? current.count : polled;
        return { client, count: typeof next === 'function' ? next(shown) : next };
      }),
    [client, polled],
  );
  return [set !== null && set.client === client ? set.count : polled, setUnread];
}
