import { keepPreviousData, queryOptions, useQuery } from '@tanstack/react-query';
import type { ApiClient } from '../api/client';
import type { Group } from '../api/types';
import { clientKey } from '../shared/queries';

const NONE: Group[] = [];

/** The groups that the rail can open: those whose id is a whole number. */
function openable(groups: Group[]): Group[] {
  return groups.filter((group) => Number.isInteger(group.id));
}

export const groupsOptions = (api: ApiClient) =>
  queryOptions({ queryKey: ['rail', 'groups', clientKey(api)], queryFn: () => api.getGroups().then(openable) });

/**
 * The servers rail's groups, read once for each client. The list shown stays
 * while a new client's read is under way; a failed read shows none, and reads
 * again with the other failed reads (readFailedAgain).
 */
export function useGroups(api: ApiClient): Group[] {
  const { data, isError } = useQuery({ ...groupsOptions(api), placeholderData: keepPreviousData });
  return isError ? NONE : (data ?? NONE);
}
