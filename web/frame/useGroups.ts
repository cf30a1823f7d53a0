import type { ApiClient } from '../api/client';
import type { Group } from '../api/types';
import { useRequest } from '../shared/useRequest';

const NONE: Group[] = [];

/** The groups that the rail can open: those whose id is a whole number. */
function openable(groups: Group[]): Group[] {
  return groups.filter((group) => Number.isInteger(group.id));
}

/**
 * The servers rail's groups: read for each client and again each time
 * `reload` changes. The list shown stays until a new one answers; a failed
 * read shows none; answers for another client are dropped.
 */
export function useGroups(api: ApiClient, reload: number): Group[] {
  // A failure is an empty list, shown like any answer.
  const { data } = useRequest(() => api.getGroups().then(openable).catch(() => NONE), [api, reload]);
  return data ?? NONE;
}
