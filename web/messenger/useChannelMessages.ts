import { useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { ChannelMessage } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { useRequest } from '../shared/useRequest';
import { cacheMessages, getCachedMessages, markChannelRead } from '../store/localDb';
import { serverUnreachable } from './failures';
import { createCacheWriter, createLiveBatch, type LiveBatch } from './liveBatch';
import type { ChannelSocketEvents } from './useChannelSocket';

export const HISTORY_LIMIT = 50;
/**
 * The most messages a shown channel holds: its newest. Older ones leave the
 * list as new ones come, so a flooded channel keeps a list of this size (the
 * local cache keeps as many per channel).
 */
export const MAX_SHOWN_MESSAGES = 500;
/** Live messages arriving within this time of each other make one list update and one cache write. */
export const LIVE_BATCH_MS = 50;

export const MESSAGE_FAILURES = {
  loadFailed: 'Failed to load messages',
  sendFailed: 'Send failed',
};

/** The list cut to its newest MAX_SHOWN_MESSAGES. */
function keepNewest(messages: ChannelMessage[]): ChannelMessage[] {
  return messages.length > MAX_SHOWN_MESSAGES ? messages.slice(messages.length - MAX_SHOWN_MESSAGES) : messages;
}

function timeOf(message: ChannelMessage): number {
  const t = Date.parse(message.created_at);
  return Number.isNaN(t) ? 0 : t;
}

/**
 * The shown list with a fresh history page: the page's messages in its order,
 * plus shown ones it does not hold (older ones, or live ones that came in
 * while it was on its way), all by time.
 */
export function mergeHistory(shown: readonly ChannelMessage[], page: readonly ChannelMessage[]): ChannelMessage[] {
  if (shown.length === 0) return [...page];
  const inPage = new Set(page.map((m) => m.id));
  const merged = [...shown.filter((m) => !inPage.has(m.id)), ...page];
  return merged
    .map((message, index) => ({ message, index }))
    .sort((a, b) => timeOf(a.message) - timeOf(b.message) || a.index - b.index)
    .map((entry) => entry.message);
}

/** A history read's answer: the server's page, or the cache when the server could not be reached. */
interface History {
  messages: ChannelMessage[];
  offline: boolean;
}

/**
 * The channel's history page. When the server cannot be reached, the first
 * read falls back to the cache (a failure stands when the cache is empty, and
 * so does any failure of a server that answered). A refill (after the socket
 * came back) has no fallback: its failure is kept from the view (see `refill`).
 */
async function readHistory(api: ApiClient, channelId: number, refill: boolean): Promise<History> {
  try {
    // The client has checked the page: a list of messages, or a failure.
    return { messages: await api.getMessages(channelId, HISTORY_LIMIT), offline: false };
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
 * The messages of one channel: the history read through useRequest (with the
 * cache when the server cannot be reached, and a refill once the socket is
 * back), live messages taken in bursts, and the messages sent from here. What
 * the server gives is written to the cache and moves the read mark (live ones
 * are cached only). The hook serves one channel of one client for its whole
 * life: the view is keyed by both.
 */
export function useChannelMessages(api: ApiClient, channelId: number): ChannelMessages {
  const [messages, setMessages] = useState<ChannelMessage[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [offline, setOffline] = useState(false);
  const [sending, setSending] = useState(false);
  const shownIds = useRef(new Set<number>());
  const sendRunning = useRef(false);
  // Set while the shown error is the history's: a fresh page clears only that one.
  const historyFailed = useRef(false);
  // Once the socket came back, every further read is a refill.
  const refilling = useRef(false);
  const liveBatch = useRef<LiveBatch | null>(null);
  // A send's answer reaches the list only while the channel is shown; the
  // draft is deleted either way.
  const sends = useLatest(api, channelId);

  const history = useRequest(() => readHistory(api, channelId, refilling.current), [api, channelId]);

  useEffect(() => {
    shownIds.current = new Set(messages.map((m) => m.id));
  }, [messages]);

  // A burst of live messages: one list update, one cache write.
  useEffect(() => {
    const writeCache = createCacheWriter((batch) => cacheMessages(channelId, batch), MAX_SHOWN_MESSAGES);
    const batch = createLiveBatch({
      delayMs: LIVE_BATCH_MS,
      limit: MAX_SHOWN_MESSAGES,
      onBurst: (burst) => {
        const fresh = burst.filter((message) => !shownIds.current.has(message.id));
        if (fresh.length === 0) return;
        for (const message of fresh) shownIds.current.add(message.id);
        setMessages((shown) => {
          const listed = new Set(shown.map((m) => m.id));
          const added = fresh.filter((message) => !listed.has(message.id));
          return added.length === 0 ? shown : keepNewest([...shown, ...added]);
        });
        writeCache(fresh);
      },
    });
    liveBatch.current = batch;
    return () => {
      batch.stop();
      if (liveBatch.current === batch) liveBatch.current = null;
    };
  }, [channelId]);

  // Each applied history answer: added to the list; a page from the server is
  // also cached, and then its newest message is marked read.
  const page = history.data;
  useEffect(() => {
    if (page === undefined) return;
    setMessages((shown) => keepNewest(mergeHistory(shown, page.messages)));
    setOffline(page.offline);
    if (page.offline || historyFailed.current) {
      historyFailed.current = false;
      setError(null);
    }
    if (page.offline) return;
    const { messages: read } = page;
    // The server's answer stands even when the store cannot keep it.
    (async () => {
      await cacheMessages(channelId, read);
      if (read.length > 0) await markChannelRead(channelId, read[read.length - 1].id);
    })().catch(() => {
      // the cache and the read mark are best effort
    });
  }, [page, channelId]);

  const failure = history.error;
  useEffect(() => {
    if (failure === undefined) return;
    historyFailed.current = true;
    setError(failureText(failure, MESSAGE_FAILURES.loadFailed));
  }, [failure]);

  // A refill that fails changes nothing: what is shown stays, and an older
  // read still on its way is still applied.
  const refill = () => {
    refilling.current = true;
    history.refresh({ keepOnFailure: true }).catch(() => undefined);
  };

  const send = async (input: string, onSent: () => void) => {
    const text = input.trim();
    if (text === '' || sendRunning.current) return;
    sendRunning.current = true;
    const answer = sends.issue();
    setSending(true);
    setError(null);
    historyFailed.current = false;
    try {
      const message = await api.sendMessage(channelId, text);
      onSent();
      answer.apply(() => {
        shownIds.current.add(message.id);
        setMessages((shown) => (shown.some((m) => m.id === message.id) ? shown : keepNewest([...shown, message])));
        cacheMessages(channelId, [message]).catch(() => undefined);
        markChannelRead(channelId, message.id).catch(() => undefined);
        setOffline(false);
      });
    } catch (failure) {
      answer.apply(() => setError(failureText(failure, MESSAGE_FAILURES.sendFailed)));
    } finally {
      sendRunning.current = false;
      answer.apply(() => setSending(false));
    }
  };

  return {
    messages,
    offline,
    error,
    sending,
    send: (text, onSent) => void send(text, onSent),
    live: {
      onMessage: (message) => {
        if (!shownIds.current.has(message.id)) liveBatch.current?.add(message);
      },
      onReconnected: refill,
    },
  };
}
