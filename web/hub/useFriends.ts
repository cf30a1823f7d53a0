import { useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { useRequest } from '../shared/useRequest';

export const FRIENDS_POLL_MS = 30000;
export const SEARCH_DELAY_MS = 300;
export const MIN_SEARCH_LENGTH = 2;

export type FriendsTab = 'list' | 'requests' | 'search';

export interface FriendsReports {
  /** The number of friends after each applied friend load. */
  onFriendsCountChange?: (count: number) => void;
  /** The number of requests after each applied request load. */
  onPendingCountChange?: (count: number) => void;
  /** True when a full load starts, false when it ends. */
  onLoadingChange?: (loading: boolean) => void;
}

const NONE: never[] = [];
const ignore = () => undefined;

/**
 * The friends page's data: the friends and the incoming requests (a full
 * load of both when shown and for a new client, a poll every FRIENDS_POLL_MS
 * of the friends, and of the requests while their tab is shown), the user
 * search of the search tab, and the actions on all three. The reports go to
 * the latest callbacks given.
 *
 * Loads of one list may overlap (a poll, a full load, an action's reload);
 * each answer is applied unless one of a later load was applied first, or the
 * client changed. A search answer counts only for the query, tab and client it
 * was sent for.
 */
export function useFriends(api: ApiClient, tab: FriendsTab, query: string, reports: FriendsReports) {
  const friendList = useRequest(() => api.getFriends(), [api], {
    manual: true,
    onAnswer: (list) => reports.onFriendsCountChange?.(list.length),
  });
  const requestList = useRequest(() => api.getFriendRequests(), [api], {
    manual: true,
    onAnswer: (list) => reports.onPendingCountChange?.(list.length),
  });
  const { refresh: loadFriends } = friendList;
  const { refresh: loadRequests } = requestList;
  // Both lists at once: it ends when both answered, or fails as soon as one failed.
  const full = useRequest(() => Promise.all([loadFriends(), loadRequests()]).then(ignore), [api]);

  const latestReports = useRef(reports);
  latestReports.current = reports;
  useEffect(() => {
    latestReports.current.onLoadingChange?.(full.loading);
  }, [full.loading]);

  // The period starts again with each tab and client; poll failures are dropped.
  useEffect(() => {
    const timer = setInterval(() => {
      loadFriends().catch(ignore);
      if (tab === 'requests') loadRequests().catch(ignore);
    }, FRIENDS_POLL_MS);
    return () => clearInterval(timer);
  }, [api, tab, loadFriends, loadRequests]);

  const [actionError, setActionError] = useState<string | null>(null);
  const [results, setResults] = useState<Friend[]>([]);
  const [searching, setSearching] = useState(false);
  const [sending, setSending] = useState<ReadonlySet<number>>(() => new Set());

  const trimmedQuery = query.trim();
  const { refresh: search } = useRequest(() => api.searchUsers(trimmedQuery), [api, tab, trimmedQuery], {
    manual: true,
    onAnswer: (list) => {
      setResults(list);
      setSearching(false);
    },
    onFailure: (failure) => {
      setActionError(failureText(failure, 'Ошибка поиска'));
      setResults([]);
      setSearching(false);
    },
  });

  useEffect(() => {
    if (tab !== 'search') return;
    if (trimmedQuery.length < MIN_SEARCH_LENGTH) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    setActionError(null);
    const timer = setTimeout(() => search().catch(ignore), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [api, tab, trimmedQuery, search]);

  async function act(fixedText: string, work: () => Promise<unknown>) {
    setActionError(null);
    try {
      await work();
    } catch (error) {
      setActionError(failureText(error, fixedText));
    }
  }

  const accept = (userId: number) =>
    act('Не удалось принять заявку', async () => {
      await api.acceptFriendRequest(userId);
      await full.refresh({ asLoad: true });
    });

  const reject = (userId: number) =>
    act('Не удалось отклонить заявку', async () => {
      await api.rejectFriendRequest(userId);
      await loadRequests();
    });

  const remove = (userId: number) =>
    act('Не удалось удалить из друзей', async () => {
      await api.removeFriend(userId);
      await loadFriends();
    });

  const add = (userId: number) => {
    setSending((ids) => new Set(ids).add(userId));
    return act('Не удалось отправить заявку', async () => {
      try {
        const reply = await api.sendFriendRequest({ user_id: userId });
        setResults((list) => list.filter((user) => user.id !== userId));
        if (reply.accepted) await full.refresh({ asLoad: true });
      } finally {
        setSending((ids) => {
          const next = new Set(ids);
          next.delete(userId);
          return next;
        });
      }
    });
  };

  return {
    friends: friendList.data ?? (NONE as Friend[]),
    requests: requestList.data ?? (NONE as FriendRequest[]),
    loading: full.loading,
    loadError: full.error === undefined ? null : failureText(full.error, 'Не удалось загрузить данные'),
    actionError,
    trimmedQuery,
    results,
    searching,
    sending,
    accept,
    reject,
    remove,
    add,
  };
}
