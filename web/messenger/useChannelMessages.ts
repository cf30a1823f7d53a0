import { useQuery, type Query } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { ChannelMessage } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { listedIds } from '../shared/mergeById';
import { clientKey, useAnswers } from '../shared/queries';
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

/** A history read's answer: the server's page, or the cache when the server could not be reached. */
interface History {
  messages: ChannelMessage[];
  offline: boolean;
}

/** A refill's failure is kept from the view; the next refill is the socket's to ask for. */
const NOT_AGAIN = { readsAgain: false };

/** The number of the history read a query is: the last part of its key. */
const readOf = (query: Query) => Number(query.queryKey[query.queryKey.length - 1]);

/**
 * The channel's history page, cut at once to what the list shows (its newest
 * MAX_SHOWN_MESSAGES): a server that answers with more than it was asked for
 * costs no further work for the rest. When the server cannot be reached, the first
 * read falls back to the cache (a failure stands when the cache is empty, and
 * so does any failure of a server that answered). A refill (after the socket
 * came back) has no fallback: its failure is kept from the view (see `refill`).
 */
async function readHistory(api: ApiClient, channelId: number, refill: boolean): Promise<History> {
  try {
    // The client has checked the page: a list of messages, or a failure.
    return { messages: keepNewest(await api.getMessages(channelId, HISTORY_LIMIT)), offline: false };
  } catch (failure) {
    if (refill) throw failure;
    if (serverUnreachable(failure)) {
      const cached = await getCachedMessages(channelId).catch(() => [] as ChannelMessage[]);
      if (cached.length > 0) return { messages: cached, offline: true };
    }
    throw failure === undefined ? new Error(MESSAGE_FAILURES.loadFailed) : failure;
  }
}

export interface ChannelMessages {
  /** The shown list, oldest first, at most MAX_SHOWN_MESSAGES. */
  messages: ChannelMessage[];
  /** The list shows the cache: the server could not be reached. */
  offline: boolean;
  /** The text of the last failure of the history or of a send, or null. */
  error: string | null;
  /** A send is under way. */
  sending: boolean;
  /**
   * Sends the trimmed text (nothing when it is blank or a send is running);
   * `onSent` runs once the server stored it, also when the channel was left
   * meanwhile.
   */
  send(text: string, onSent: () => void): void;
  /** What the channel's socket hands over. */
  live: ChannelSocketEvents;
}

/**
 * The messages of one channel (channelMessagesState.ts): the history read
 * when the channel opens (with the cache when the server cannot be reached)
 * and again as a refill each time the socket is back, each read a query of
 * its own, numbered: an earlier read still on its way answers into the list
 * until a later one did. Then live messages taken in bursts, and the
 * messages sent from here. Each of them is one step that both moves the list
 * and says what the store keeps, which one writer writes in order. The hook
 * serves one channel of one client for its whole life: the view is keyed by
 * both.
 */
export function useChannelMessages(api: ApiClient, channelId: number): ChannelMessages {
  const [state, dispatch, now] = useSteppedReducer(channelMessagesReducer, initialChannelMessagesState);
  const [writeStore] = useState(() =>
    createStoreWriter(
      { cache: (messages) => cacheMessages(channelId, messages), markRead: (id) => markChannelRead(channelId, id) },
      MAX_SHOWN_MESSAGES,
    ),
  );
  const liveBatch = useRef<LiveBatch | null>(null);
  // A send's answer reaches the list and the store only while the channel is
  // shown; the draft is deleted either way.
  const sends = useLatest(api, channelId);

  // The one road of messages into the list and the store.
  const apply = useCallback(
    (source: MessageSource, messages: readonly ChannelMessage[], read?: number) => {
      const write = storeWrite(now.current, source, messages, read);
      dispatch({ type: 'messages', source, messages, read });
      if (write !== null) writeStore(write);
    },
    [now, dispatch, writeStore],
  );

  // The latest history read: 0 when the channel opens, one more for each refill.
  const [reads, setReads] = useState(0);
  const historyKey = ['messenger', 'history', clientKey(api), channelId];
  useQuery({
    queryKey: [...historyKey, reads],
    queryFn: () => readHistory(api, channelId, now.current.refilling),
    meta: reads > 0 ? NOT_AGAIN : undefined,
  });
  useAnswers<History>(
    historyKey,
    {
      onAnswer: (page, query) => apply(page.offline ? 'cache' : 'server', page.messages, readOf(query)),
      // A refill that fails changes nothing: what is shown stays, and an earlier read still on its way is still applied.
      onFailure: (failure, query) => {
        const read = readOf(query);
        if (read === 0) dispatch({ type: 'historyFailed', error: failureText(failure, MESSAGE_FAILURES.loadFailed), read });
      },
    },
    { prefix: true },
  );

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

  // The socket is back: the history is read again for what was said meanwhile.
  const refill = () => {
    dispatch({ type: 'reconnected' });
    setReads((n) => n + 1);
  };

  const send = async (input: string, onSent: () => void) => {
    const text = input.trim();
    if (text === '' || now.current.sending) return;
    const answer = sends.issue();
    dispatch({ type: 'sendStarted' });
    try {
      const message = await api.sendMessage(channelId, text);
      onSent();
      answer.apply(() => apply('sent', [message]));
    } catch (failure) {
      answer.apply(() => dispatch({ type: 'sendFailed', error: failureText(failure, MESSAGE_FAILURES.sendFailed) }));
    }
  };

  return {
    messages: state.messages,
    offline: state.offline,
    error: state.error?.text ?? null,
    sending: state.sending,
    send: (text, onSent) => void send(text, onSent),
    live: {
      onMessage: (message) => {
        if (!listedIds(now.current.messages).has(message.id)) liveBatch.current?.add(message);
      },
      onReconnected: refill,
    },
  };
}
