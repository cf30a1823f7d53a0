import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useShownFailure } from '../shared/queries';

const NONE: Notification[] = [];

/**
 * The feed's notifications: loaded when shown, for each new client and on
 * `reload`; no poll. Each load is a read of its own: the items shown stay
 * while it runs, its failure replaces them until a load succeeds.
 */
export function useFeed(api: ApiClient) {
  const [load, setLoad] = useState(0);
  const read = useQuery({
    queryKey: ['hub', 'feed', clientKey(api), load],
    queryFn: () => api.getNotifications(),
    placeholderData: keepPreviousData,
  });
  const { failed, failure } = useShownFailure(read);
  return {
    items: read.data ?? NONE,
    // Until this load's first answer; a read again after a failure is quiet.
    loading: read.isFetching && !read.isFetched,
    error: failed ? failureText(failure, 'Не удалось загрузить события') : null,
    reload: () => setLoad((n) => n + 1),
  };
}
