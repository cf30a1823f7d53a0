import { keepPreviousData, queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, readAnew, useShownFailure } from '../shared/queries';

const NONE: Notification[] = [];

export const feedOptions = (api: ApiClient) => queryOptions({ queryKey: ['hub', 'feed', clientKey(api)], queryFn: () => api.getNotifications() });

/**
 * The feed's notifications: loaded when shown, for each new client and on
 * `reload` (which drops the load under way); no poll. The items shown stay
 * while a load runs; its failure replaces them until a load succeeds.
 */
export function useFeed(api: ApiClient) {
  const queries = useQueryClient();
  const read = useQuery({ ...feedOptions(api), placeholderData: keepPreviousData });
  const { failed, failure } = useShownFailure(read);
  return {
    items: read.data ?? NONE,
    // A read again after a failure is quiet.
    loading: read.isFetching && !failed,
    error: failed ? failureText(failure, 'Не удалось загрузить события') : null,
    reload: () => void readAnew(queries, feedOptions(api).queryKey),
  };
}
