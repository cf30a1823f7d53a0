import { useCallback, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';
import { useRequest } from '../shared/useRequest';

/**
 * A title-bar badge's unread count: read at once and every `period` ms while
 * shown, failures dropped silently. A read slower than the period still shows
 * its count unless a later read's count was shown first; reads for an earlier
 * client are dropped. The menu may set the count itself (after reading its
 * list, or marking items read).
 */
export function useUnreadPoll(
  api: ApiClient,
  read: (api: ApiClient) => Promise<UnreadCount>,
  period: number,
): [number, Dispatch<SetStateAction<number>>] {
  const { data, set } = useRequest(() => read(api), [api], { everyMs: period });
  const unread = data?.count ?? 0;
  const setUnread = useCallback<Dispatch<SetStateAction<number>>>(
    (next) => set((shown) => ({ count: typeof next === 'function' ? next(shown?.count ?? 0) : next })),
    [set],
  );
  return [unread, setUnread];
}
