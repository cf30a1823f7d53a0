import { queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { ChannelMessage } from '../api/types';
import { failureText } from '../shared/failure';
import { listedIds } from '../shared/mergeById';
import { clientKey } from '../shared/queries';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { cacheMessages, getCachedMessages, markChannelRead } from '../store/localDb';
import {
  MAX_SHOWN_MESSAGES,
  channelMessagesReducer,
  initialChannelMessagesState,
  keepNewest,
  storeWrite,
  type MessageSource,
} from './channelMessagesState';
import { serverUnreachable } from './failures';
import { createLiveBatch, type LiveBatch } from './liveBatch';
import { createStoreWriter } from './storeWriter';
import type { ChannelSocketEvents } from './useChannelSocket';

export { MAX_SHOWN_MESSAGES } from './channelMessagesState';

export const HISTORY_LIMIT = 50;
/** Live messages arriving within this time of each other make one list update and one cache write. */
export const LIVE_BATCH_MS = 50;

export const MESSAGE_FAILURES = {
  loadFailed: 'Failed to load messages',
  sendFailed: 'Send failed',
};

/**
 * The channel's history page, cut at once to what the list shows (its newest
 * MAX_SHOWN_MESSAGES). When the server cannot be reached, the opening read
 * falls back to the cache (a failure stands when the cache is empty, and so
 * does any failure of a server that answered); a refill has none.
 */
async function readHistory(api: ApiClient, channelId: number, refill: boolean, signal: AbortSignal) {
  try {
    // The client has checked the page: a list of messages, or a failure.
    return { messages: keepNewest(await api.getMessages(channelId, HISTORY_LIMIT)), offline: false };
  } catch (failure) {
    // A read dropped with its view has nothing to fall back to.
    if (refill || signal.aborted) throw failure;
    if (serverUnreachable(failure)) {
      const cached = await getCachedMessages(channelId).catch(() => [] as ChannelMessage[]);
      if (cached.length > 0) return { messages: cached, offline: true };
    }
    throw failure === undefined ? new Error(MESSAGE_FAILURES.loadFailed) : failure;
  }
}

/**
 * A channel's history read: when the channel is shown, or the refill once its socket is back (a schedule of
 * its own: both may be under way). It takes TanStack's cancel signal, so it is dropped with its view: a
 * channel shown again reads anew, never showing an answer asked for before. A refill's failure is kept back.
 */
export const channelHistoryOptions = (api: ApiClient, channelId: number, read: 'opening' | 'refill') =>
  queryOptions({
    queryKey: ['channel', 'history', clientKey(api), channelId, read],
    queryFn: ({ signal }) => readHistory(api, channelId, read === 'refill', signal),
    meta: read === 'refill' ? { readsAgain: false } : undefined,
  });

/**
 * The messages of one channel (channelMessagesState.ts), oldest first, at most MAX_SHOWN_MESSAGES: the history
 * read when shown and anew as a refill each time the socket is back (the opening read answers into the list
 * until a refill did), live messages in bursts, and the sends (`send`: the trimmed text, one at a time;
 * `onSent` once stored, also when the channel was left). Each is one step that moves the list and says what
 * the store keeps. The hook serves one channel of one client for its whole life: the view is keyed by both.
 */
export function useChannelMessages(api: ApiClient, channelId: number) {
  const [state, dispatch, now] = useSteppedReducer(channelMessagesReducer, initialChannelMessagesState);
  const [writeStore] = useState(() =>
    createStoreWriter(
      { cache: (messages) => cacheMessages(channelId, messages), markRead: (id) => markChannelRead(channelId, id) },
      MAX_SHOWN_MESSAGES,
    ),
  );
  const liveBatch = useRef<LiveBatch | null>(null);

  // The one road of messages into the list and the store.
  const apply = useCallback(
    (source: MessageSource, messages: readonly ChannelMessage[], read?: number) => {
      const write = storeWrite(now.current, source, messages, read);
      dispatch({ type: 'messages', source, messages, read });
      if (write !== null) writeStore(write);
    },
    [now, dispatch, writeStore],
  );

  // Each history page is merged into the list as it comes (0: the opening read's, 1: a refill's).
  const queries = useQueryClient();
  const opening = useQuery(channelHistoryOptions(api, channelId, 'opening'));
  const refill = useQuery({ ...channelHistoryOptions(api, channelId, 'refill'), enabled: state.refilling });
  useEffect(() => {
    if (opening.data) apply(opening.data.offline ? 'cache' : 'server', opening.data.messages, 0);
  }, [opening.data, apply]);
  useEffect(() => {
    if (refill.data) apply('server', refill.data.messages, 1);
  }, [refill.data, apply]);
  // A refill that fails changes nothing: what is shown stays, and the opening read on its way is still applied.
  useEffect(() => {
    if (opening.isError) dispatch({ type: 'historyFailed', error: failureText(opening.error, MESSAGE_FAILURES.loadFailed), read: 0 });
  }, [opening.isError, opening.error, dispatch]);

  // A burst of live messages: one list update, one cache write.
  useEffect(() => {
    const batch = createLiveBatch({
      delayMs: LIVE_BATCH_MS,
      limit: MAX_SHOWN_MESSAGES,
      onBurst: (burst) => apply('live', burst),
    });
    liveBatch.current = batch;
    return () => {
      batch.stop();
      if (liveBatch.current === batch) liveBatch.current = null;
    };
  }, [apply]);

  // The draft goes once the message is stored, also when the channel was left; the list hears of it only while shown.
  const sending = useMutation({
    mutationFn: ({ text }: { text: string; onSent: () => void }) => api.sendMessage(channelId, text),
    onSuccess: (_, { onSent }) => onSent(),
  });
  const send = (input: string, onSent: () => void) => {
    const text = input.trim();
    if (text === '' || now.current.sending) return;
    dispatch({ type: 'sendStarted' });
    const failed = (failure: unknown) => dispatch({ type: 'sendFailed', error: failureText(failure, MESSAGE_FAILURES.sendFailed) });
    sending.mutate({ text, onSent }, { onSuccess: (message) => apply('sent', [message]), onError: failed });
  };

  return {
    messages: state.messages,
    offline: state.offline,
    error: state.error?.text ?? null,
    sending: state.sending,
    send,
    live: {
      onMessage: (message) => {
        if (!listedIds(now.current.messages).has(message.id)) liveBatch.current?.add(message);
      },
      // The socket is back: the history is read again for what was said meanwhile.
      onReconnected: () => {
        if (now.current.refilling) void queries.resetQueries({ queryKey: channelHistoryOptions(api, channelId, 'refill').queryKey });
        else dispatch({ type: 'reconnected' });
      },
    } satisfies ChannelSocketEvents,
  };
}
