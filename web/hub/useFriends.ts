import { isCancelledError, queryOptions, useMutation, useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, readAnew, wasReadAgain } from '../shared/queries';
import { useInterval } from '../shared/useInterval';

export const FRIENDS_POLL_MS = 30000;
export const SEARCH_DELAY_MS = 300;
export const MIN_SEARCH_LENGTH = 2;

export type FriendsTab = 'list' | 'requests' | 'search';

/** What the hub reads for its friends page and hands to it. */
export type FriendsPage = ReturnType<typeof useFriends>;

const NONE: never[] = [];
const LOAD_FAILED = 'Не удалось загрузить данные';

/** The friends list on the friends page's own schedule (see useHubReads.ts for the hub's others). */
export const friendsPageOptions = (api: ApiClient) => queryOptions({ queryKey: ['friends', 'page', clientKey(api)], queryFn: () => api.getFriends() });
export const friendRequestsOptions = (api: ApiClient) =>
  queryOptions({ queryKey: ['friendRequests', clientKey(api)], queryFn: () => api.getFriendRequests() });
/** A failed search is shown as the action error; the next search is the user's to make. */
export const userSearchOptions = (api: ApiClient, text: string) =>
  queryOptions({ queryKey: ['userSearch', clientKey(api), text], queryFn: () => api.searchUsers(text), meta: { readsAgain: false } });

/**
 * The friends page's data, read by the hub while `shown`: the friends and the requests (a full load of both
 * per showing and client, a poll every FRIENDS_POLL_MS of the friends, and of the requests on their tab), the
 * user search, the actions, and the tab and query, which decide what is read (hidden, back to the list tab
 * without a query or an error). The full load is the promise of both lists' reads, ended by the first
 * failure: the load error, which polls (their failures dropped) and one list's read after an action leave as
 * it is, until the next full load or until the failed reads are read again and answer.
 */
export function useFriends(api: ApiClient, shown: boolean) {
  const [tab, setTab] = useState<FriendsTab>('list');
  const [query, setQuery] = useState('');
  const [actionError, setActionError] = useState<string | null>(null);
  const [sending, setSending] = useState<ReadonlySet<number>>(() => new Set());
  // The search sent last (none: null).
  const [search, setSearch] = useState<string | null>(null);
  if (!shown && (tab !== 'list' || query !== '' || actionError !== null || search !== null)) {
    setTab('list');
    setQuery('');
    setActionError(null);
    setSearch(null);
  }

  const queries = useQueryClient();
  const client = clientKey(api);
  const lists = [friendsPageOptions(api), friendRequestsOptions(api)] as const;
  const [friendList, requestList] = useQueries({ queries: [{ ...lists[0], enabled: shown }, { ...lists[1], enabled: shown }] });

  // A showing's load joins the reads that showing the page started; an action's reads both lists anew.
  const load = useMutation({
    mutationFn: ({ anew }: { anew: boolean }): Promise<unknown> =>
      anew
        ? Promise.all(lists.map((list) => readAnew(queries, list.queryKey, { throwOnError: true })))
        : Promise.all([queries.fetchQuery(lists[0]), queries.fetchQuery(lists[1])]),
  });
  const { mutate: startLoad, reset: endLoad } = load;
  useEffect(() => {
    if (shown) startLoad({ anew: false });
    else endLoad();
  }, [shown, client, startLoad, endLoad]);
  // The load's failure goes once the failed reads are read again and answer.
  const [cleared, setCleared] = useState<unknown>(null);
  const answered = [friendList, requestList].some((list, i) => list.isSuccess && wasReadAgain(queries, lists[i].queryKey));
  if (answered && load.isError && cleared !== load.variables) setCleared(load.variables);
  const loadFailed = load.isError && !isCancelledError(load.error) && cleared !== load.variables;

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
  const found = useQuery({ ...userSearchOptions(api, search ?? ''), enabled: shown && search !== null });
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
      // The same text searched again is read again.
      setSearch((sent) => {
        if (sent === trimmedQuery) void readAnew(queries, userSearchOptions(api, sent).queryKey);
        return trimmedQuery;
      });
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [api, queries, tab, trimmedQuery]);

  // A write, then a read again of what it changed; its failure (or the read's) is the action error.
  const useWrite = (fixedText: string, write: (userId: number) => Promise<unknown>) =>
    useMutation({
      mutationFn: write,
      onMutate: () => setActionError(null),
      onError: (failure) => setActionError(failureText(failure, fixedText)),
    }).mutate;
  const loadBoth = () => load.mutateAsync({ anew: true });
  const accept = useWrite('Не удалось принять заявку', async (userId) => {
    await api.acceptFriendRequest(userId);
    await loadBoth();
  });
  const reject = useWrite('Не удалось отклонить заявку', async (userId) => {
    await api.rejectFriendRequest(userId);
    await readAnew(queries, lists[1].queryKey, { throwOnError: true });
  });
  const remove = useWrite('Не удалось удалить из друзей', async (userId) => {
    await api.removeFriend(userId);
    await readAnew(queries, lists[0].queryKey, { throwOnError: true });
  });
  const sendRequest = useWrite('Не удалось отправить заявку', async (userId) => {
    try {
      const reply = await api.sendFriendRequest({ user_id: userId });
      queries.setQueryData(userSearchOptions(api, search ?? '').queryKey, (list) => list?.filter((user) => user.id !== userId));
      if (reply.accepted) await loadBoth();
    } finally {
      setSending((ids) => new Set([...ids].filter((id) => id !== userId)));
    }
  });

  return {
    tab,
    chooseTab: setTab,
    query,
    setQuery,
    friends: friendList.data ?? (NONE as Friend[]),
    /** The number of friends in the last list read; null before the first. */
    friendCount: friendList.data?.length ?? null,
    requests: requestList.data ?? (NONE as FriendRequest[]),
    loading: shown && (load.isPending || load.isIdle),
    loadError: shown && loadFailed ? failureText(load.error, LOAD_FAILED) : null,
    actionError: actionError ?? (found.isError && !due ? failureText(found.error, 'Ошибка поиска') : null),
    trimmedQuery,
    // A failed search shows no users.
    results: found.isError ? (NONE as Friend[]) : (found.data ?? (NONE as Friend[])),
    searching: due || found.isFetching,
    sending,
    accept,
    reject,
    remove,
    add: (userId: number) => {
      setSending((ids) => new Set(ids).add(userId));
      sendRequest(userId);
    },
  };
}
