import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { failureText } from '../shared/failure';
import { useRequest } from '../shared/useRequest';

const NONE: Notification[] = [];

/** The feed's notifications: loaded when shown, for each new client and on `reload`; no poll. */
export function useFeed(api: ApiClient) {
  const { data, error, loading, reload } = useRequest(() => api.getNotifications(), [api]);
  return {
    items: data ?? NONE,
    loading,
    error: error === undefined ? null : failureText(error, 'Не удалось загрузить события'),
    reload,
  };
}
