import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';
import { useLatest } from '../shared/latest';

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
  const [unread, setUnread] = useState(0);
  const reader = useRef(read);
  reader.current = read;
  const reads = useLatest(api);
  useEffect(() => {
    const poll = () => {
      const token = reads.issue();
      reader.current(api).then(
        (answer) => {
          if (typeof answer?.count === 'number') token.apply(() => setUnread(answer.count));
        },
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, period);
    return () => clearInterval(timer);
  }, [api, period, reads]);
  return [unread, setUnread];
}
