import { useQueries, useQuery, useQueryClient, type QueryObserverResult } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useAnswers, useShownFailure, type ShownFailure } from '../shared/queries';
import { useInterval } from '../shared/useInterval';

export const FRIENDS_POLL_MS = 30000;
export const SEARCH_DELAY_MS = 300;
export const MIN_SEARCH_LENGTH = 2;

export type FriendsTab = 'list' | 'requests' | 'search';

/** What the hub reads for its friends page and hands to it. */
export type FriendsPage = ReturnType<typeof useFriends>;

const NONE: never[] = [];
const LOAD_FAILED = 'Не удалось загрузить данные';
// A failed search is shown as the action error; the next search is the user's to make.
const NOT_AGAIN = { readsAgain: false };

/** The two lists of one full load: the friends and the incoming requests. */
function bothLists([friends, requests]: [QueryObserverResult<Friend[]>, QueryObserverResult<FriendRequest[]>]) {
  return {
    friends,
    requests,
    // From the load's start until both lists answered or one failed.
    loading: (!friends.isFetched || !requests.isFetched) && friends.errorUpdateCount + requests.errorUpdateCount === 0,
  };
}

/** The load's own failure: that of a list it could not read (a poll's failure after an answer is not shown). */
function loadFailure(...lists: [QueryObserverResult<unknown>, ShownFailure][]): string | null {
  const failed = lists.find(([list, shown]) => shown.failed && list.data === undefined);
  return failed === undefined ? null : failureText(failed[1].failure, LOAD_FAILED);
}

/**
 * The friends page's data, read by the hub while `shown`: the friends and the
 * incoming requests (a full load of both each time the page is shown and for
 * a new client, a poll every FRIENDS_POLL_MS of the friends, and of the
 * requests while their tab is shown), the user search of the search tab, and
 * the actions on all three. The chosen tab and the query are here too, as
 * they decide what is read; each time the page is hidden it goes back to the
 * list tab without a query or an error.
 *
 * Each showing's full load reads both lists anew; polls and actions read them
 * again in place. A read that another replaced, of an earlier showing or
 * client, is dropped. Each search is a read of its own: only the last one sent
 * counts.
 */
export function useFriends(api: ApiClient, shown: boolean) {
  const [tab, setTab] = useState<FriendsTab>('list');
  const [query, setQuery] = useState('');
  const [actionError, setActionError] = useState<string | null>(null);
  const [sending, setSending] = useState<ReadonlySet<number>>(() => new Set());
  // The search sent last (none: null), numbered in the order the searches were sent.
  const [search, setSearch] = useState<{ n: number; query: string | null }>({ n: 0, query: null });
  // Each showing is a full load of its own.
  const [showing, setShowing] = useState({ shown, n: 0 });
  if (shown !== showing.shown) setShowing({ shown, n: shown ? showing.n + 1 : showing.n });
  if (!shown && (tab !== 'list' || query !== '' || actionError !== null || search.query !== null)) {
    setTab('list');
    setQuery('');
    setActionError(null);
    setSearch({ n: search.n, query: null });
  }

  const queries = useQueryClient();
  const client = clientKey(api);
  const lists = useQueries({
    queries: [
      { queryKey: ['hub', 'friends', client, showing.n], queryFn: () => api.getFriends(), enabled: shown },
      { queryKey: ['hub', 'friendRequests', client, showing.n], queryFn: () => api.getFriendRequests(), enabled: shown },
    ],
    combine: bothLists,
  });
  const { friends: friendList, requests: requestList } = lists;
  const friendsFailure = useShownFailure(friendList);
  const requestsFailure = useShownFailure(requestList);
  const loadError = loadFailure([friendList, friendsFailure], [requestList, requestsFailure]);
  // Both lists read again; it ends when both answered, or fails as soon as one failed.
  const loadBoth = () => Promise.all([friendList.refetch({ throwOnError: true }), requestList.refetch({ throwOnError: true })]);

  // One period for both polls: it starts again with each tab, client and showing. A read under way is not sent twice.
  useInterval(
    () => {
      void friendList.refetch({ cancelRefetch: false });
      if (tab === 'requests') void requestList.refetch({ cancelRefetch: false });
    },
    shown ? FRIENDS_POLL_MS : null,
    { restartOn: [client, tab] },
  );

  const trimmedQuery = query.trim();
  const searchKey = ['hub', 'userSearch', client, search.n];
  const found = useQuery({
    queryKey: searchKey,
    queryFn: () => api.searchUsers(search.query ?? ''),
    enabled: shown && search.query !== null,
    meta: NOT_AGAIN,
  });
  useAnswers(searchKey, { onFailure: (failure) => setActionError(failureText(failure, 'Ошибка поиска')) });
  // True from a change of the query until its search is sent.
  const [due, setDue] = useState(false);
  useEffect(() => {
    if (tab !== 'search' || trimmedQuery.length < MIN_SEARCH_LENGTH) {
      setDue(false);
      return;
    }
    setDue(true);
    setActionError(null);
    const timer = setTimeout(() => {
      setDue(false);
      setSearch((sent) => ({ n: sent.n + 1, query: trimmedQuery }));
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [api, tab, trimmedQuery]);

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
      await loadBoth();
    });

  const reject = (userId: number) =>
    act('Не удалось отклонить заявку', async () => {
      await api.rejectFriendRequest(userId);
      await requestList.refetch({ throwOnError: true });
    });

  const remove = (userId: number) =>
    act('Не удалось удалить из друзей', async () => {
      await api.removeFriend(userId);
      await friendList.refetch({ throwOnError: true });
    });

  const add = (userId: number) => {
    setSending((ids) => new Set(ids).add(userId));
    return act('Не удалось отправить заявку', async () => {
      try {
        const reply = await api.sendFriendRequest({ user_id: userId });
        queries.setQueryData<Friend[]>(searchKey, (list) => list?.filter((user) => user.id !== userId));
        if (reply.accepted) await loadBoth();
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
    loading: shown && lists.loading,
    loadError,
    actionError,
    trimmedQuery,
    // A failed search shows no users.
    results: found.isError ? (NONE as Friend[]) : (found.data ?? (NONE as Friend[])),
    searching: due || found.isFetching,
    sending,
    accept,
    reject,
    remove,
    add,
  };
}
