import type { ApiClient } from '../api/client';
import type { Group } from '../api/types';
import { useRequest } from '../shared/useRequest';

const NONE: Group[] = [];

/** The groups that the rail can open: those whose id is a whole number. */
function openable(groups: Group[]): Group[] {
  return groups.filter((group) => Number.isInteger(group.id));
}

/**
 * The servers rail's groups, read for each client. The list shown stays until
 * a new one answers; a failed read shows none, and reads again with the other
 * failed reads (FailedReadsAgain); answers for another client are dropped.
 */
export function useGroups(api: ApiClient): Group[] {
  const { data, error } = useRequest(() => api.getGroups().then(openable), [api]);
  return error !== undefined ? NONE : (data ?? NONE);
}
