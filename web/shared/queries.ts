// The server's reads and writes go through TanStack Query (web/README.md,
// "State: which hook serves what"). The one QueryClient's defaults are what
// this client promises, not a web page's: a read happens once (no retry, no
// read again on focus or reconnection), an offline start fails and shows its
// failure, no cache between reads, a poll only where a view sets its period.

import { QueryClient, type QueryKey, type QueryObserverResult, type RefetchOptions } from '@tanstack/react-query';
import { useState } from 'react';

declare module '@tanstack/react-query' {
  interface Register {
    queryMeta: {
      /** False: a failed answer of this read is left to whoever asks for it (see readFailedAgain). */
      readsAgain?: boolean;
    };
  }
}

export function createQueryClient(): QueryClient {
  const once = { retry: false, networkMode: 'always' } as const;
  return new QueryClient({
    defaultOptions: { queries: { ...once, refetchOnWindowFocus: false, refetchOnReconnect: false, staleTime: 0, gcTime: 0 }, mutations: once },
  });
}

/**
 * Reads again, quietly, every shown read whose last answer was a failure (once the server answers again after
 * it could not be reached). A read under way is left to run; one not shown, or marked `readsAgain: false`, is not.
 */
export function readFailedAgain(client: QueryClient): Promise<void> {
  return client.refetchQueries(
    { type: 'active', predicate: (query) => query.state.status === 'error' && query.meta?.readsAgain !== false },
    // The read says whose it is (wasReadAgain).
    { cancelRefetch: false, meta: READ_AGAIN } as RefetchOptions,
  );
}

const READ_AGAIN = { readAgain: true };

/** Whether the last read of `queryKey` was one of readFailedAgain's. */
export function wasReadAgain(client: QueryClient, queryKey: QueryKey): boolean {
  return client.getQueryState(queryKey)?.fetchMeta === READ_AGAIN;
}

/**
 * A load that starts afresh: the read of `queryKey` under way is dropped with its answer and the query read
 * again (`refetch` joins a read under way while there is no answer yet); its failure the promise's with `throwOnError`.
 */
export async function readAnew(client: QueryClient, queryKey: QueryKey, { throwOnError = false } = {}): Promise<void> {
  await client.cancelQueries({ queryKey, exact: true });
  await client.refetchQueries({ queryKey, exact: true }, { throwOnError });
}

/**
 * The failure a view shows of a read (`failure` as the read rejected with it,
 * possibly no value at all): its last one, also while it is read again (a
 * poll, readFailedAgain) until that answers. TanStack forgets the failure of
 * a read that has no answer yet when it starts again; a read again is quiet.
 */
export function useShownFailure(result: QueryObserverResult<unknown>): { failed: boolean; failure: unknown } {
  const [last, setLast] = useState<{ failure: unknown } | null>(null);
  if (result.isError && (last === null || last.failure !== result.error)) setLast({ failure: result.error });
  if (result.isError) return { failed: true, failure: result.error };
  // Read again after a failure, with no answer yet.
  if (result.isPending && result.isFetched && result.isFetching && last !== null) return { failed: true, failure: last.failure };
  return { failed: false, failure: undefined };
}

const clientIds = new WeakMap<object, number>();
let clientsSeen = 0;

/** The part of a key that stands for one server client: a number of its own (a key is hashed as JSON, where clients look alike). */
export function clientKey(api: object): number {
  const known = clientIds.get(api);
  if (known !== undefined) return known;
  clientsSeen += 1;
  clientIds.set(api, clientsSeen);
  return clientsSeen;
}
