import {
  hashKey,
  useQueries,
  useQuery,
  useQueryClient,
  type Query,
  type QueryKey,
  type QueryObserverResult,
  type RefetchOptions,
} from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useAnswers } from '../shared/queries';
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

/** One list of the page, as the full load counts them. */
type ListName = 'friends' | 'requests';

/**
 * The full load: each showing's first reads of both lists, and both lists read
 * again after "Принять" or an accepted "Добавить". `pending` holds the lists
 * whose read of this load has not answered yet.
 */
interface FullLoad {
  showing: number;
  running: boolean;
  pending: readonly ListName[];
  error: string | null;
}

const startLoad = (showing: number): FullLoad => ({ showing, running: true, pending: ['friends', 'requests'], error: null });

/**
 * The load after an answer or a failure of a list's read that is not quiet: a
 * read of the load itself, or one read again once the server answers again.
 * The load ends once both lists answered or one failed; its failure is the
 * load error, which a later read again takes away when it answers.
 */
function fullLoadStep(load: FullLoad, list: ListName, failure: string | null): FullLoad {
  if (load.pending.includes(list)) {
    const pending = load.pending.filter((name) => name !== list);
    if (!load.running) return { ...load, pending };
    if (failure !== null) return { ...load, pending, running: false, error: failure };
    return { ...load, pending, running: pending.length > 0 };
  }
  return { ...load, error: failure };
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
 * client, is dropped. The load error is the full load's: a poll, or an
 * action's read of one list, leaves it as it is, so it stays until the next
 * full load. Each search is a read of its own: only the last one sent counts.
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
  const friendsKey = ['hub', 'friends', client, showing.n];
  const requestsKey = ['hub', 'friendRequests', client, showing.n];
  const [friendList, requestList] = useQueries({
    queries: [
      { queryKey: friendsKey, queryFn: () => api.getFriends(), enabled: shown },
      { queryKey: requestsKey, queryFn: () => api.getFriendRequests(), enabled: shown },
    ],
  });

  const [load, setLoad] = useState<FullLoad>(() => startLoad(showing.n));
  if (shown && load.showing !== showing.n) setLoad(startLoad(showing.n));
  // The reads under way that leave the full load as it is (by query hash).
  const quiet = useRef(new Set<string>());
  const readQuietly = async (list: QueryObserverResult<unknown>, key: QueryKey, options: RefetchOptions) => {
    const hash = hashKey(key);
    quiet.current.add(hash);
    try {
      return await list.refetch(options);
    } finally {
      quiet.current.delete(hash);
    }
  };
  const step = (list: ListName, query: Query, failure: string | null) => {
    if (quiet.current.has(query.queryHash)) return;
    setLoad((current) => (current.showing === showing.n ? fullLoadStep(current, list, failure) : current));
  };
  const failed = (failure: unknown) => failureText(failure, LOAD_FAILED);
  useAnswers(friendsKey, { onAnswer: (_, query) => step('friends', query, null), onFailure: (f, query) => step('friends', query, failed(f)) });
  useAnswers(requestsKey, { onAnswer: (_, query) => step('requests', query, null), onFailure: (f, query) => step('requests', query, failed(f)) });
  // A full load again: both lists read in place, so that they keep what they hold; it fails as soon as one failed.
  const loadBoth = () => {
    setLoad(startLoad(showing.n));
    return Promise.all([friendList.refetch({ throwOnError: true }), requestList.refetch({ throwOnError: true })]);
  };

  // One period for both polls: it starts again with each tab, client and showing. A read under way is not sent twice.
  useInterval(
    () => {
      if (!friendList.isFetching) void readQuietly(friendList, friendsKey, { cancelRefetch: false });
      if (tab === 'requests' && !requestList.isFetching) void readQuietly(requestList, requestsKey, { cancelRefetch: false });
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
      await readQuietly(requestList, requestsKey, { throwOnError: true });
    });

  const remove = (userId: number) =>
    act('Не удалось удалить из друзей', async () => {
      await api.removeFriend(userId);
      await readQuietly(friendList, friendsKey, { throwOnError: true });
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
    loading: shown && load.running,
    loadError: shown ? load.error : null,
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
