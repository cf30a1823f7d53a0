import { memo, useEffect, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { parseChannelMessage } from '../api';
import type { ApiClient } from '../api/client';
import type { Channel, ChannelMessage } from '../api/types';
import { createLatest } from '../shared/latest';
import { cacheMessages, getCachedMessages, loadDraft, markChannelRead, saveDraft } from '../store/localDb';
import { openChannelSocket } from './channelSocket';
import { clientKey } from './clientKey';
import { failureMessage, serverUnreachable } from './failures';
import { createCacheWriter, createLiveBatch } from './liveBatch';

export const HISTORY_LIMIT = 50;
export const DRAFT_SAVE_DELAY_MS = 400;
/**
 * The most messages a shown channel holds: its newest. Older ones leave the
 * list as new ones come, so a flooded channel keeps a list of this size (the
 * local cache keeps as many per channel).
 */
export const MAX_SHOWN_MESSAGES = 500;
/** Live messages arriving within this time of each other make one list update and one cache write. */
export const LIVE_BATCH_MS = 50;

export const TEXTS = {
  offline: 'Offline — showing cached messages',
  loadFailed: 'Failed to load messages',
  sendFailed: 'Send failed',
  placeholder: 'Message…',
  send: 'Send',
};

export interface TextChannelViewProps {
  api: ApiClient;
  channel: Pick<Channel, 'id' | 'name'>;
}

/**
 * A text channel: its history (from the server, or from the local cache when
 * the server cannot be reached), live messages over the channel socket, and a
 * composer whose text is kept as the channel's draft. Moving to another
 * channel starts afresh: the view's inner part is keyed by client and channel.
 */
export function TextChannelView({ api, channel }: TextChannelViewProps) {
  return <TextChannel key={`${clientKey(api)}:${channel.id}`} api={api} channel={channel} />;
}

interface PendingDraft {
  timer: ReturnType<typeof setTimeout>;
  save: () => void;
}

// At most one pending draft save: each change replaces it. A save still
// pending when the channel is left is written at once, so that typing in the
// next channel can never drop it.
function useDraftSaver() {
  const pending = useRef<PendingDraft | null>(null);
  return {
    schedule(channelId: number, text: string) {
      if (pending.current) clearTimeout(pending.current.timer);
      const save = () => {
        pending.current = null;
        saveDraft(channelId, text).catch(() => undefined);
      };
      pending.current = { timer: setTimeout(save, DRAFT_SAVE_DELAY_MS), save };
    },
    cancel() {
      if (pending.current) clearTimeout(pending.current.timer);
      pending.current = null;
    },
    flush() {
      const draft = pending.current;
      if (!draft) return;
      clearTimeout(draft.timer);
      draft.save();
    },
  };
}

/** The message of a "message:new" frame, when it is one and its payload is a whole message; else null. */
export function frameMessage(frame: unknown): ChannelMessage | null {
  if (typeof frame !== 'object' || frame === null) return null;
  const { type, payload } = frame as { type?: unknown; payload?: unknown };
  return type === 'message:new' ? parseChannelMessage(payload) : null;
}

/** The list cut to its newest MAX_SHOWN_MESSAGES. */
export function keepNewest(messages: ChannelMessage[]): ChannelMessage[] {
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

function TextChannel({ api, channel }: TextChannelViewProps) {
  const channelId = channel.id;
  const [messages, setMessages] = useState<ChannelMessage[]>([]);
  const [input, setInput] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [offline, setOffline] = useState(false);
  const [sending, setSending] = useState(false);
  const shownIds = useRef(new Set<number>());
  const sendRunning = useRef(false);
  const historyFailed = useRef(false);
  const alive = useRef(true);
  const drafts = useDraftSaver();
  const flushDraft = useRef(drafts.flush);

  useEffect(() => {
    shownIds.current = new Set(messages.map((m) => m.id));
  }, [messages]);

  useEffect(() => {
    alive.current = true;
    // Nothing read for this channel is applied once it is left; of two history
    // reads (the first, and a refill after the socket came back) an older
    // answer is dropped once a newer one has been applied. The draft read has
    // a gate of its own, so that a history answer never drops it.
    const history = createLatest();
    const draftRead = createLatest();

    const draftAnswer = draftRead.issue();
    loadDraft(channelId).then(
      (draft) => {
        draftAnswer.apply(() => {
          if (draft !== null && draft !== '') setInput(draft);
        });
      },
      () => undefined,
    );

    const showHistory = (page: ChannelMessage[]) => {
      setMessages((shown) => keepNewest(mergeHistory(shown, page)));
      setOffline(false);
      if (historyFailed.current) {
        historyFailed.current = false;
        setError(null);
      }
    };

    // The history page, and when the server cannot be reached, the cache. A
    // refill (after the socket came back) only adds what the page brings.
    const loadHistory = async (refill: boolean) => {
      const answer = history.issue();
      let page: ChannelMessage[];
      try {
        const reply = await api.getMessages(channelId, HISTORY_LIMIT);
        if (reply !== undefined && reply !== null && !Array.isArray(reply)) throw new Error(TEXTS.loadFailed);
        page = reply ?? [];
      } catch (failure) {
        if (!answer.live || refill) return;
        if (serverUnreachable(failure)) {
          const cached = await getCachedMessages(channelId).catch(() => [] as ChannelMessage[]);
          if (cached.length > 0) {
            answer.apply(() => {
              setMessages((shown) => keepNewest(mergeHistory(shown, cached)));
              setOffline(true);
              setError(null);
              historyFailed.current = false;
            });
            return;
          }
        }
        answer.apply(() => {
          historyFailed.current = true;
          setError(failureMessage(failure, TEXTS.loadFailed));
        });
        return;
      }
      if (!answer.apply(() => showHistory(page))) return;
      // The server's answer stands even when the store cannot keep it.
      try {
        await cacheMessages(channelId, page);
        if (page.length > 0) await markChannelRead(channelId, page[page.length - 1].id);
      } catch {
        // the cache and the read mark are best effort
      }
    };

    void loadHistory(false);

    // A burst of live messages: one list update, one cache write.
    const writeCache = createCacheWriter((batch) => cacheMessages(channelId, batch), MAX_SHOWN_MESSAGES);
    const liveMessages = createLiveBatch({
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

    const socket = openChannelSocket(api, channelId, {
      onFrame: (frame) => {
        const message = frameMessage(frame);
        if (message === null || message.channel_id !== channelId || shownIds.current.has(message.id)) return;
        liveMessages.add(message);
      },
      onReconnected: () => {
        if (!history.ended) void loadHistory(true);
      },
    });

    const flush = flushDraft.current;
    return () => {
      history.end();
      draftRead.end();
      alive.current = false;
      liveMessages.stop();
      socket.close();
      flush();
    };
  }, [api, channelId]);

  const onChange = (text: string) => {
    setInput(text);
    drafts.schedule(channelId, text);
  };

  const send = async () => {
    const text = input.trim();
    if (text === '' || sendRunning.current) return;
    sendRunning.current = true;
    setSending(true);
    setError(null);
    historyFailed.current = false;
    try {
      const message = await api.sendMessage(channelId, text);
      if (!alive.current) {
        saveDraft(channelId, '').catch(() => undefined);
        return;
      }
      drafts.cancel();
      setInput('');
      saveDraft(channelId, '').catch(() => undefined);
      shownIds.current.add(message.id);
      setMessages((shown) => (shown.some((m) => m.id === message.id) ? shown : keepNewest([...shown, message])));
      cacheMessages(channelId, [message]).catch(() => undefined);
      markChannelRead(channelId, message.id).catch(() => undefined);
      setOffline(false);
    } catch (failure) {
      if (alive.current) setError(failureMessage(failure, TEXTS.sendFailed));
    } finally {
      sendRunning.current = false;
      if (alive.current) setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="border-b border-nimbo-border px-4 py-3">
        <div className="text-sm font-medium text-white">#{channel.name}</div>
        {offline && <div className="mt-1 text-xs text-amber-300/90">{TEXTS.offline}</div>}
      </div>
      {error !== null && (
        <div role="alert" className="mx-4 mt-2 rounded-lg border border-red-400/30 bg-red-500/10 px-3 py-2 text-xs text-red-200">
          {error}
        </div>
      )}
      <MessageArea messages={messages} />
      <div className="border-t border-nimbo-border p-4">
        <div className="flex gap-2">
          <input
            className="nimbo-input flex-1"
            placeholder={TEXTS.placeholder}
            aria-label={TEXTS.placeholder}
            value={input}
            onChange={(event) => onChange(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button type="button" className="nimbo-btn-primary shrink-0" disabled={sending} onClick={() => void send()}>
            {TEXTS.send}
          </button>
        </div>
      </div>
    </div>
  );
}

let timeFormat: Intl.DateTimeFormat | null = null;

/** Date and time as the web view shows them in its default locale (as Date's toLocaleString does). */
export function formatMessageTime(createdAt: string): string {
  const time = new Date(createdAt);
  if (Number.isNaN(time.getTime())) return createdAt;
  timeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  return timeFormat.format(time);
}

// One message; a burst renders only the rows it adds.
const MessageRow = memo(function MessageRow({ message }: { message: ChannelMessage }) {
  return (
    <div className="mb-3">
      <div className="flex items-baseline gap-2">
        <span className="text-sm font-medium text-sky-200">{message.user_login}</span>
        <span className="text-xs text-slate-500">{formatMessageTime(message.created_at)}</span>
      </div>
      <div className="mt-0.5 text-sm text-slate-200">{message.body}</div>
    </div>
  );
});

// The list re-renders only when the messages change, not on every key typed.
const MessageArea = memo(function MessageArea({ messages }: { messages: ChannelMessage[] }) {
  const area = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = area.current;
    if (el && typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [messages]);
  return (
    <div ref={area} className="flex-1 overflow-y-auto p-4" role="log" aria-label="Messages" data-message-list="">
      {messages.map((message) => (
        <MessageRow key={message.id} message={message} />
      ))}
      <div data-end-of-messages="" />
    </div>
  );
});
