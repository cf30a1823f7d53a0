import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey } from '../shared/queries';

const NONE: Notification[] = [];

/**
 * The feed's notifications: loaded when shown, for each new client and on
 * `reload`; no poll. Each load is a read of its own: the items shown stay
 * while it runs, its failure replaces them until a load succeeds.
 */
export function useFeed(api: ApiClient) {
  const [load, setLoad] = useState(0);
  const { data, error, isError, isFetching, isPending, isPlaceholderData } = useQuery({
    queryKey: ['hub', 'feed', clientKey(api), load],
    queryFn: () => api.getNotifications(),
    placeholderData: keepPreviousData,
  });
  return {
    items: data ?? NONE,
    loading: isFetching && (isPending || isPlaceholderData),
    error: isError ? failureText(error, 'Не удалось загрузить события') : null,
    reload: () => setLoad((n) => n + 1),
  };
}
