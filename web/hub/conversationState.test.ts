// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DirectMessage } from '../api/types';
import {
  conversationReducer,
  initialConversationState,
  type ConversationEvent,
  type ConversationState,
  type SentMessage,
} from './conversationState';

const msg = (id: number, body = `message ${id}`): DirectMessage => ({ id, from_user_id: 2, body, created_at: '2026-03-10T10:00:00.000Z' });
const listed = (...ids: number[]) => ids.map((id) => msg(id));
const sentAs = (id: number, n: number): SentMessage => ({ message: msg(id), n });
const state = (over: Partial<ConversationState> = {}): ConversationState => ({ ...initialConversationState(), ...over });

// Sent 7 (confirmed first, number 0) and 8 (number 1), both shown.
const afterTwoSends = state({ messages: listed(1, 7, 8), sent: [sentAs(7, 0), sentAs(8, 1)], sendsConfirmed: 2 });

describe('conversationReducer', () => {
  // [case, state before, event, what changes in the state]
  const cases: [string, ConversationState, ConversationEvent, Partial<ConversationState>][] = [
    [
      'a new conversation keeps nothing of the earlier one',
      state({ ...afterTwoSends, draft: 'hi', sending: true, error: 'HTTP 500' }),
      { type: 'started' },
      initialConversationState(),
    ],
    ['a read fills the list in reply order', state(), { type: 'readAnswered', reply: listed(2, 1), sendsBefore: 0 }, { messages: listed(2, 1) }],
    [
      'a read with other ids replaces the list and clears a failure',
      state({ messages: listed(1, 2), error: 'Не удалось отправить сообщение' }),
      { type: 'readAnswered', reply: listed(2, 3), sendsBefore: 0 },
      { messages: listed(2, 3), error: null },
    ],
    [
      'a read with the same ids keeps the shown list, bodies included',
      state({ messages: listed(1, 2), error: 'HTTP 500' }),
      { type: 'readAnswered', reply: [msg(1, 'edited'), msg(2)], sendsBefore: 0 },
      { error: null },
    ],
    [
      'a read issued before both sends lacks them: they stay at the end, in their order',
      afterTwoSends,
      { type: 'readAnswered', reply: listed(1, 3), sendsBefore: 0 },
      { messages: listed(1, 3, 7, 8) },
    ],
    [
      'a read issued between the sends: the first send is its own, only the second stays',
      afterTwoSends,
      { type: 'readAnswered', reply: listed(1), sendsBefore: 1 },
      { messages: listed(1, 8), sent: [sentAs(8, 1)] },
    ],
    [
      'a read issued after both sends decides alone',
      afterTwoSends,
      { type: 'readAnswered', reply: listed(1, 3), sendsBefore: 2 },
      { messages: listed(1, 3), sent: [] },
    ],
    [
      'a read that holds a sent message it may lack lists it once, where the reply has it',
      afterTwoSends,
      { type: 'readAnswered', reply: [msg(7), msg(1), msg(3)], sendsBefore: 0 },
      { messages: listed(7, 1, 3, 8) },
    ],
    [
      'a failed read shows its text and keeps the list',
      state({ messages: listed(1) }),
      { type: 'readFailed', error: 'Не удалось загрузить сообщения' },
      { error: 'Не удалось загрузить сообщения' },
    ],
    ['typing changes the draft', state({ draft: 'h', error: 'HTTP 500' }), { type: 'draftChanged', draft: 'hi' }, { draft: 'hi' }],
    ['a send starts: sending, no failure shown', state({ draft: 'hi', error: 'HTTP 500' }), { type: 'sendStarted' }, { sending: true, error: null }],
    ['a send does not start while one runs', state({ sending: true, error: 'HTTP 500' }), { type: 'sendStarted' }, {}],
    [
      'a confirmed send is appended with the next number, clears the draft and ends sending; a read\'s failure meanwhile stays',
      state({ messages: listed(1), sent: [sentAs(8, 0)], sendsConfirmed: 1, draft: 'hi', sending: true, error: 'HTTP 500' }),
      { type: 'sendConfirmed', message: msg(7) },
      { messages: listed(1, 7), sent: [sentAs(8, 0), sentAs(7, 1)], sendsConfirmed: 2, draft: '', sending: false },
    ],
    [
      'a confirmed send a read brought first is not listed twice, and still waits for a later read',
      state({ messages: listed(1, 7), draft: 'hi', sending: true }),
      { type: 'sendConfirmed', message: msg(7) },
      { sent: [sentAs(7, 0)], sendsConfirmed: 1, draft: '', sending: false },
    ],
    [
      'a failed send shows its text, keeps the draft and ends sending',
      state({ messages: listed(1), draft: 'hi', sending: true }),
      { type: 'sendFailed', error: 'Не удалось отправить сообщение' },
      { sending: false, error: 'Не удалось отправить сообщение' },
    ],
  ];

  it.each(cases)('%s', (_, before, event, changes) => {
    expect(conversationReducer(before, event)).toEqual({ ...before, ...changes });
  });

  it('an event that changes nothing keeps the same state', () => {
    const shown = state({ messages: listed(1, 2), sending: true });
    expect(conversationReducer(shown, { type: 'readAnswered', reply: listed(1, 2), sendsBefore: 0 })).toBe(shown);
    expect(conversationReducer(shown, { type: 'sendStarted' })).toBe(shown);
    expect(conversationReducer(initialConversationState(), { type: 'started' })).toBe(initialConversationState());
  });

  it('a send confirmed while a read is on its way stays until a read issued after it answers', () => {
    const step = (s: ConversationState, event: ConversationEvent) => conversationReducer(s, event);
    let s = step(initialConversationState(), { type: 'readAnswered', reply: listed(1), sendsBefore: 0 });
    const issuedBefore = s.sendsConfirmed;
    s = step(step(step(s, { type: 'draftChanged', draft: 'hi' }), { type: 'sendStarted' }), { type: 'sendConfirmed', message: msg(7, 'hi') });
    const issuedAfter = s.sendsConfirmed;
    s = step(s, { type: 'readAnswered', reply: listed(1), sendsBefore: issuedBefore });
    expect(s.messages.map((m) => m.body)).toEqual(['message 1', 'hi']);
    s = step(s, { type: 'readAnswered', reply: [msg(1), msg(7, 'hi'), msg(9, 'answer')], sendsBefore: issuedAfter });
    expect(s.messages.map((m) => m.body)).toEqual(['message 1', 'hi', 'answer']);
    expect(s.sent).toEqual([]);
  });
});
