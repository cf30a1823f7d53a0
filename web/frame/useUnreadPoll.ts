import { useEffect, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { UnreadCount } from '../api/types';

/** True while the component is mounted; answers check it before they apply. */
export function useMounted(): MutableRefObject<boolean> {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

/**
 * A title-bar badge's unread count: read at once and every `period` ms while
 * shown, failures dropped silently. The menu may set the count itself (after
 * reading its list, or marking items read).
 */
export function useUnreadPoll(
  api: ApiClient,
  read: (api: ApiClient) => Promise<UnreadCount>,
  period: number,
): [number, Dispatch<SetStateAction<number>>] {
  const [unread, setUnread] = useState(0);
  const reader = useRef(read);
  reader.current = read;
  useEffect(() => {
    let current = true;
    const poll = () => {
      reader.current(api).then(
        (answer) => {
          if (current && typeof answer?.count === 'number') setUnread(answer.count);
        },
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, period);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [api, period]);
  return [unread, setUnread];
}
