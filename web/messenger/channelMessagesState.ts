import type { ChannelMessage } from '../api/types';
import { unlisted, withUnlisted } from '../shared/mergeById';

// The shown text channel's messages as one value, and the one function that
// moves it on. The hook (useChannelMessages.ts) reads the history, takes the
// socket's messages in bursts and runs the sends; what they give comes here.
//
// Messages from every source arrive as one event, "these messages from this
// source", and the same event says what the local store is to keep of them
// (`storeWrite`): the cache and the read mark are never written by another road.

/**
 * Where messages come from: the server's history page, the local cache (the
 * server could not be reached), the channel's socket, or the server's answer
 * to a send from here.
 */
export type MessageSource = 'server' | 'cache' | 'live' | 'sent';

export interface ChannelMessagesState {
  /** The shown list, oldest first, at most MAX_SHOWN_MESSAGES. */
  messages: ChannelMessage[];
  /** The list shows the cache: the server could not be reached. */
  offline: boolean;
  /** The last failure shown, and whose it is: a fresh history page clears only the history's. */
  error: { text: string; of: 'history' | 'send' } | null;
  /** A send is under way. */
  sending: boolean;
  /** The socket came back once: every further history read is a refill. */
  refilling: boolean;
  /**
   * The number of the latest history read shown (0: the first; each refill
   * is the next): what an earlier read answers after it is dropped.
   */
  historyRead: number;
}

export type ChannelMessagesEvent =
  /** `read`: the history read that gave a page from the server or the cache (0 when not given). */
  | { type: 'messages'; source: MessageSource; messages: readonly ChannelMessage[]; read?: number }
  | { type: 'historyFailed'; error: string; read?: number }
  | { type: 'reconnected' }
  | { type: 'sendStarted' }
  | { type: 'sendFailed'; error: string };

/** What the local store keeps of one step: these messages cached, then the read mark moved to this id. */
export interface StoreWrite {
  messages: readonly ChannelMessage[];
  readMark: number | null;
}

/**
 * The most messages a shown channel holds: its newest. Older ones leave the
 * list as new ones come, so a flooded channel keeps a list of this size (the
 * local cache keeps as many per channel).
 */
export const MAX_SHOWN_MESSAGES = 500;

/** The first state: nothing shown yet, nothing under way. */
export function initialChannelMessagesState(): ChannelMessagesState {
  return {
    messages: [],
    offline: false,
    error: null,
    sending: false,
    refilling: false,
    historyRead: 0,
  };
}

/** Whether history read `read` is older than the one shown: its answer and its failure are dropped. */
function outrun(state: ChannelMessagesState, read = 0): boolean {
  return read < state.historyRead;
}

/** The list cut to its newest MAX_SHOWN_MESSAGES (the list itself when it is no longer). */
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

/**
 * What the store keeps when `messages` from `source` reach `state`: a history
 * page from the server is cached whole and moves the read mark to its last
 * message; a sent message is cached and marked read; live messages are cached
 * when they are new to the list and move no mark; the cache's own messages are
 * not written back; a page of a read older than the one shown is dropped.
 * Null: nothing to write.
 */
export function storeWrite(state: ChannelMessagesState, source: MessageSource, messages: readonly ChannelMessage[], read?: number): StoreWrite | null {
  if ((source === 'server' || source === 'cache') && outrun(state, read)) return null;
  switch (source) {
    case 'server':
      return { messages, readMark: messages.length > 0 ? messages[messages.length - 1].id : null };
    case 'sent':
      return messages.length > 0 ? { messages, readMark: messages[messages.length - 1].id } : null;
    case 'live': {
      const fresh = unlisted(state.messages, messages);
      return fresh.length > 0 ? { messages: fresh, readMark: null } : null;
    }
    case 'cache':
      return null;
  }
}

function withMessages(state: ChannelMessagesState, source: MessageSource, messages: readonly ChannelMessage[], read = 0): ChannelMessagesState {
  switch (source) {
    case 'server':
    case 'cache': {
      if (outrun(state, read)) return state;
      const offline = source === 'cache';
      // The cache's page stands in for the failure; the server's clears only a failed read's text.
      const error = offline || state.error?.of === 'history' ? null : state.error;
      return { ...state, messages: keepNewest(mergeHistory(state.messages, messages)), offline, error, historyRead: read };
    }
    case 'live':
    case 'sent': {
      const list = keepNewest(withUnlisted(state.messages, messages));
      if (source === 'live') return list === state.messages ? state : { ...state, messages: list };
      return { ...state, messages: list, offline: false, sending: false };
    }
  }
}

export function channelMessagesReducer(state: ChannelMessagesState, event: ChannelMessagesEvent): ChannelMessagesState {
  switch (event.type) {
    case 'messages':
      return withMessages(state, event.source, event.messages, event.read);
    case 'historyFailed':
      return outrun(state, event.read) ? state : { ...state, error: { text: event.error, of: 'history' }, historyRead: event.read ?? 0 };
    case 'reconnected':
      return state.refilling ? state : { ...state, refilling: true };
    case 'sendStarted':
      return state.sending ? state : { ...state, sending: true, error: null };
    case 'sendFailed':
      return { ...state, sending: false, error: { text: event.error, of: 'send' } };
  }
}
