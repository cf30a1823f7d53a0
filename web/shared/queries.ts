// The server reads that views show go through TanStack Query: one query per
// read, keyed by what it reads (the client, then the subject: partner,
// channel, group…). The root makes the one QueryClient (createQueryClient);
// its defaults are what this client promises, not a web page's:
//  - a read happens once: no retry, no read again on focus or reconnection;
//  - an offline start fails and shows its failure: no pause while offline;
//  - no cache between reads: an answer is stale at once and a query that no
//    view shows is dropped at once, so a view shows only what its own reads
//    answered;
//  - a poll only where a view sets its period (`refetchInterval`).
// TanStack keeps one read in flight per query, drops the answer of a read
// that a later one replaced, of a key left and of a view gone.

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
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: false,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        networkMode: 'always',
        staleTime: 0,
        gcTime: 0,
      },
      mutations: { retry: false, networkMode: 'always' },
    },
  });
}

/**
 * Reads again, quietly, every shown read whose last answer was a failure (the
 * root asks for it once the server answers again after it could not be
 * reached). A read under way is left to run; a read a view does not run now,
 * or one marked `readsAgain: false`, is not read.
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
 * A load that starts afresh: the read of `queryKey` under way, if any, is
 * dropped with its answer, and the query is read again (TanStack's own
 * refetch joins a read under way while the query has no answer yet). Its
 * failure is the query's, and the promise's only with `throwOnError`.
 */
export async function readAnew(client: QueryClient, queryKey: QueryKey, { throwOnError = false } = {}): Promise<void> {
  await client.cancelQueries({ queryKey, exact: true });
  await client.refetchQueries({ queryKey, exact: true }, { throwOnError });
}

export interface ShownFailure {
  failed: boolean;
  /** The failure as the read rejected with it (possibly no value at all). */
  failure: unknown;
}

/**
 * The failure a view shows of a read: its last one, also while it is read
 * again (a poll, readFailedAgain) until that answers. TanStack forgets the
 * failure of a read that has no answer yet when it starts again; here a read
 * again is quiet, so the view keeps showing it meanwhile.
 */
export function useShownFailure(result: QueryObserverResult<unknown>): ShownFailure {
  const [last, setLast] = useState<{ failure: unknown } | null>(null);
  if (result.isError && (last === null || last.failure !== result.error)) setLast({ failure: result.error });
  if (result.isError) return { failed: true, failure: result.error };
  // Read again after a failure, with no answer yet.
  if (result.isPending && result.isFetched && result.isFetching && last !== null) return { failed: true, failure: last.failure };
  return { failed: false, failure: undefined };
}

const clientIds = new WeakMap<object, number>();
let clientsSeen = 0;

/**
 * The part of a key that stands for one server client: a number of its own
 * (a query key is hashed as JSON, where every client would look alike).
 */
export function clientKey(api: object): number {
  const known = clientIds.get(api);
  if (known !== undefined) return known;
  clientsSeen += 1;
  clientIds.set(api, clientsSeen);
  return clientsSeen;
}
