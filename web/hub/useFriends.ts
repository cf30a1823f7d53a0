import { useEffect, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { useRequest } from '../shared/useRequest';

export const FRIENDS_POLL_MS = 30000;
export const SEARCH_DELAY_MS = 300;
export const MIN_SEARCH_LENGTH = 2;

export type FriendsTab = 'list' | 'requests' | 'search';

/** What the hub reads for its friends page and hands to it. */
export type FriendsPage = ReturnType<typeof useFriends>;

const NONE: never[] = [];
const ignore = () => undefined;

/**
 * The friends page's data, read by the hub while `shown`: the friends and the
 * incoming requests (a full load of both each time the page is shown and for
 * a new client, a poll every FRIENDS_POLL_MS of the friends, and of the
 * requests while their tab is shown), the user search of the search tab, and
 * the actions on all three. The chosen tab and the query are here too, as
 * they decide what is read; each time the page is hidden it goes back to the
 * list tab without a query or an error.
 *
 * Loads of one list may overlap (a poll, a full load, an action's reload);
 * each answer is applied unless one of a later load was applied first, or the
 * client changed. A search answer counts only for the query, tab and client it
 * was sent for.
 */
export function useFriends(api: ApiClient, shown: boolean) {
  const [tab, setTab] = useState<FriendsTab>('list');
  const [query, setQuery] = useState('');
  const [actionError, setActionError] = useState<string | null>(null);
  const [sending, setSending] = useState<ReadonlySet<number>>(() => new Set());
  if (!shown && (tab !== 'list' || query !== '' || actionError !== null)) {
    setTab('list');
    setQuery('');
    setActionError(null);
  }

  // The period of both polls starts again with each tab and client; their failures are not shown.
  const friendList = useRequest(shown ? () => api.getFriends() : null, [api], {
    pollOnly: true,
    everyMs: FRIENDS_POLL_MS,
    periodRestart: tab,
  });
  const requestList = useRequest(shown ? () => api.getFriendRequests() : null, [api], {
    pollOnly: true,
    everyMs: tab === 'requests' ? FRIENDS_POLL_MS : null,
  });
  const { refresh: loadFriends } = friendList;
  const { refresh: loadRequests } = requestList;
  // Both lists at once: it ends when both answered, or fails as soon as one failed.
  const full = useRequest(shown ? () => Promise.all([loadFriends(), loadRequests()]).then(ignore) : null, [api]);

  const trimmedQuery = query.trim();
  const found = useRequest(shown ? () => api.searchUsers(trimmedQuery) : null, [api, tab, trimmedQuery], {
    manual: true,
    onFailure: (failure) => setActionError(failureText(failure, 'Ошибка поиска')),
  });
  // True from a change of the query until its search is sent.
  const [due, setDue] = useState(false);
  const { refresh: search } = found;
  useEffect(() => {
    if (tab !== 'search' || trimmedQuery.length < MIN_SEARCH_LENGTH) {
      setDue(false);
      return;
    }
    setDue(true);
    setActionError(null);
    const timer = setTimeout(() => {
      setDue(false);
      search({ asLoad: true }).catch(ignore);
    }, SEARCH_DELAY_MS);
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
        found.set((list) => list?.filter((user) => user.id !== userId));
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
    tab,
    chooseTab: setTab,
    query,
    setQuery,
    friends: friendList.data ?? (NONE as Friend[]),
    /** The number of friends in the last list read; null before the first. */
    friendCount: friendList.data?.length ?? null,
    requests: requestList.data ?? (NONE as FriendRequest[]),
    loading: full.loading,
    loadError: full.error === undefined ? null : failureText(full.error, 'Не удалось загрузить данные'),
    actionError,
    trimmedQuery,
    // A failed search shows no users.
    results: found.error === undefined ? (found.data ?? (NONE as Friend[])) : (NONE as Friend[]),
    searching: due || found.loading,
    sending,
    accept,
    reject,
    remove,
    add,
  };
}
