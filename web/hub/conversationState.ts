import type { DirectMessage } from '../api/types';
import { withUnlisted } from '../shared/mergeById';

// One direct-message conversation as one value, and the one function that
// moves it on. The hook (useConversation.ts) issues the reads and the sends;
// their answers come here.
//
// A read issued before a send was confirmed may not hold the sent message yet:
// each confirmed send gets the next number, a read carries how many sends were
// confirmed when it was issued, and a sent message stays at the end of the
// list until a read issued after its confirmation answers.

/** A message sent from here, numbered in the order its sends were confirmed (0, 1, …). */
export interface SentMessage {
  message: DirectMessage;
  n: number;
}

export interface ConversationState {
  /** The shown list: the last read's answer, then the sent messages it may lack. */
  messages: DirectMessage[];
  draft: string;
  /** A send is under way. */
  sending: boolean;
  /** The sent messages that a read still on its way may lack. */
  sent: SentMessage[];
  /** How many sends were confirmed in this conversation: the next one's number. */
  sendsConfirmed: number;
  /** The text of the last failed read or send, or null. */
  error: string | null;
}

export type ConversationEvent =
  | { type: 'started' }
  | { type: 'readAnswered'; reply: DirectMessage[]; sendsBefore: number }
  | { type: 'readFailed'; error: string }
  | { type: 'draftChanged'; draft: string }
  | { type: 'sendStarted' }
  | { type: 'sendConfirmed'; message: DirectMessage }
  | { type: 'sendFailed'; error: string };

// One value for every start (a state is never changed in place), so that a
// start over a conversation that has not begun keeps the state it has.
const NOTHING_YET: ConversationState = {
  messages: [],
  draft: '',
  sending: false,
  sent: [],
  sendsConfirmed: 0,
  error: null,
};

/** The first state: nothing read, sent or typed. */
export function initialConversationState(): ConversationState {
  return NOTHING_YET;
}

function sameIds(a: readonly DirectMessage[], b: readonly DirectMessage[]): boolean {
  return a.length === b.length && a.every((message, i) => message.id === b[i].id);
}

export function conversationReducer(state: ConversationState, event: ConversationEvent): ConversationState {
  switch (event.type) {
    case 'started':
      // A new partner or client: nothing of the earlier conversation stays.
      return initialConversationState();
    case 'readAnswered': {
      // Sends confirmed after this read was issued may be missing from it: they stay at the end.
      const sent = state.sent.filter((entry) => entry.n >= event.sendsBefore);
      const next = withUnlisted(event.reply, sent.map((entry) => entry.message));
      // The same ids keep the shown list as it is.
      const messages = sameIds(state.messages, next) ? state.messages : next;
      if (messages === state.messages && sent.length === state.sent.length && state.error === null) return state;
      return { ...state, messages, sent, error: null };
    }
    case 'readFailed':
      return { ...state, error: event.error };
    case 'draftChanged':
      return { ...state, draft: event.draft };
    case 'sendStarted':
      return state.sending ? state : { ...state, sending: true, error: null };
    case 'sendConfirmed':
      return {
        ...state,
        messages: withUnlisted(state.messages, [event.message]),
        sent: [...state.sent, { message: event.message, n: state.sendsConfirmed }],
        sendsConfirmed: state.sendsConfirmed + 1,
        draft: '',
        sending: false,
      };
    case 'sendFailed':
      return { ...state, sending: false, error: event.error };
  }
}
