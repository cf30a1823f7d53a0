// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { message } from '../testing/fakeClient';
import {
  MAX_SHOWN_MESSAGES,
  channelMessagesReducer,
  initialChannelMessagesState,
  mergeHistory,
  storeWrite,
  type ChannelMessagesEvent,
  type ChannelMessagesState,
  type StoreWrite,
} from './channelMessagesState';

const state = (over: Partial<ChannelMessagesState> = {}): ChannelMessagesState => ({ ...initialChannelMessagesState(), ...over });
const listed = (...ids: number[]) => ids.map((id) => message(id));
const historyError = { text: 'HTTP 500', of: 'history' as const };
const sendError = { text: 'Send failed', of: 'send' as const };

describe('channelMessagesReducer with storeWrite', () => {
  // [case, state before, event, what changes in the state, what the store gets]
  const cases: [string, ChannelMessagesState, ChannelMessagesEvent, Partial<ChannelMessagesState>, StoreWrite | null][] = [
    [
      'a server page fills the list, is cached whole and marks its last message read',
      state(),
      { type: 'messages', source: 'server', messages: listed(1, 2, 3) },
      { messages: listed(1, 2, 3) },
      { messages: listed(1, 2, 3), readMark: 3 },
    ],
    [
      'an empty server page is written (nothing to cache) and moves no mark',
      state(),
      { type: 'messages', source: 'server', messages: [] },
      {},
      { messages: [], readMark: null },
    ],
    [
      'a server page keeps shown messages it lacks, by time, and ends the offline mark',
      state({ messages: listed(1, 4), offline: true }),
      { type: 'messages', source: 'server', messages: listed(2, 3) },
      { messages: listed(1, 2, 3, 4), offline: false },
      { messages: listed(2, 3), readMark: 3 },
    ],
    [
      'a server page clears a failed read\'s text',
      state({ error: historyError }),
      { type: 'messages', source: 'server', messages: listed(1) },
      { messages: listed(1), error: null },
      { messages: listed(1), readMark: 1 },
    ],
    [
      'a server page keeps a failed send\'s text',
      state({ error: sendError }),
      { type: 'messages', source: 'server', messages: listed(1) },
      { messages: listed(1) },
      { messages: listed(1), readMark: 1 },
    ],
    [
      'the cache\'s page shows with the offline mark, clears any failure and is not written back',
      state({ error: sendError }),
      { type: 'messages', source: 'cache', messages: listed(7, 8) },
      { messages: listed(7, 8), offline: true, error: null },
      null,
    ],
    [
      'a live burst adds what is not listed, each id once, and caches only that, with no mark',
      state({ messages: listed(1, 2), offline: true }),
      { type: 'messages', source: 'live', messages: [message(2), message(3), message(3), message(4)] },
      { messages: listed(1, 2, 3, 4) },
      { messages: listed(3, 4), readMark: null },
    ],
    [
      'a live burst of listed messages changes nothing and writes nothing',
      state({ messages: listed(1, 2) }),
      { type: 'messages', source: 'live', messages: listed(2, 1) },
      {},
      null,
    ],
    [
      'a sent message is appended, ends sending and the offline mark, and is cached and marked read',
      state({ messages: listed(1), offline: true, sending: true, error: historyError }),
      { type: 'messages', source: 'sent', messages: listed(5) },
      { messages: listed(1, 5), offline: false, sending: false },
      { messages: listed(5), readMark: 5 },
    ],
    [
      'a sent message the socket brought first is not listed twice, and still cached and marked read',
      state({ messages: listed(1, 5), sending: true }),
      { type: 'messages', source: 'sent', messages: listed(5) },
      { sending: false },
      { messages: listed(5), readMark: 5 },
    ],
    ['a failed read shows its text', state({ error: sendError }), { type: 'historyFailed', error: 'HTTP 500' }, { error: historyError }, null],
    [
      'a later read\'s page (a refill) adds to the list, and earlier reads count no more',
      state({ messages: listed(1, 2) }),
      { type: 'messages', source: 'server', messages: listed(2, 3), read: 1 },
      { messages: listed(1, 2, 3), historyRead: 1 },
      { messages: listed(2, 3), readMark: 3 },
    ],
    [
      'a page of a read older than the one shown, from the server or the cache, changes nothing and writes nothing',
      state({ messages: listed(2, 3), historyRead: 1 }),
      { type: 'messages', source: 'cache', messages: listed(40), read: 0 },
      {},
      null,
    ],
    ['a failure of a read older than the one shown is dropped', state({ historyRead: 1 }), { type: 'historyFailed', error: 'HTTP 500', read: 0 }, {}, null],
    ['a send starts: sending, no failure shown', state({ error: historyError }), { type: 'sendStarted' }, { sending: true, error: null }, null],
    ['a send does not start while one runs', state({ sending: true, error: sendError }), { type: 'sendStarted' }, {}, null],
    ['a failed send shows its text and ends sending', state({ sending: true }), { type: 'sendFailed', error: 'Send failed' }, { sending: false, error: sendError }, null],
    ['the socket came back: further reads are refills', state(), { type: 'reconnected' }, { refilling: true }, null],
  ];

  it.each(cases)('%s', (_, before, event, changes, write) => {
    expect(channelMessagesReducer(before, event)).toEqual({ ...before, ...changes });
    expect(event.type === 'messages' ? storeWrite(before, event.source, event.messages, event.read) : null).toEqual(write);
  });

  it('the list keeps its newest messages, from live and from history alike', () => {
    const full = state({ messages: Array.from({ length: MAX_SHOWN_MESSAGES }, (_, i) => message(i + 1)) });
    const ids = (s: ChannelMessagesState) => [s.messages.length, s.messages[0].id, s.messages.at(-1)?.id];
    const live = channelMessagesReducer(full, { type: 'messages', source: 'live', messages: listed(501, 502) });
    expect(ids(live)).toEqual([MAX_SHOWN_MESSAGES, 3, 502]);
    const page = channelMessagesReducer(full, { type: 'messages', source: 'server', messages: listed(501) });
    expect(ids(page)).toEqual([MAX_SHOWN_MESSAGES, 2, 501]);
  });

  it('an event that changes nothing keeps the same state', () => {
    const before = state({ messages: listed(1), sending: true, refilling: true });
    for (const event of [
      { type: 'messages', source: 'live', messages: listed(1) },
      { type: 'sendStarted' },
      { type: 'reconnected' },
    ] as const) {
      expect(channelMessagesReducer(before, event)).toBe(before);
    }
  });
});

describe('mergeHistory', () => {
  it('keeps older and live messages around a fresh page, by time', () => {
    const shown = [message(1), message(2), message(5)];
    expect(mergeHistory(shown, [message(2, 1, 'edited'), message(3), message(4)]).map((m) => [m.id, m.body])).toEqual([
      [1, 'message 1'],
      [2, 'edited'],
      [3, 'message 3'],
      [4, 'message 4'],
      [5, 'message 5'],
    ]);
    expect(mergeHistory([], [message(9), message(8)]).map((m) => m.id)).toEqual([9, 8]);
  });
});
