import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import type { ApiClient } from '../api/client';
import type { DirectMessage } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { clientKey, useAnswers } from '../shared/queries';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { conversationReducer, initialConversationState } from './conversationState';

export const DM_POLL_MS = 8000;

const LOAD_FAILED = 'Не удалось загрузить сообщения';
const SEND_FAILED = 'Не удалось отправить сообщение';

/** One read's answer, and how many sends had been confirmed when the read was issued. */
interface Read {
  reply: DirectMessage[];
  sendsBefore: number;
}

/**
 * One direct-message conversation (a partner on a client; conversationState.ts):
 * its messages read at once and every DM_POLL_MS (also while the window is
 * hidden; a read slower than the period is not sent twice), the draft, and
 * one send at a time. A new partner or client starts over: no messages, an
 * empty draft, loading. Answers for an earlier conversation, or after the view
 * is gone, are dropped; sends take no part in the order of the reads.
 */
export function useConversation(api: ApiClient, friendId: number) {
  const [state, dispatch, now] = useSteppedReducer(conversationReducer, initialConversationState);
  const sends = useLatest(api, friendId);

  // A new conversation starts empty; this runs before its first read is issued.
  useEffect(() => dispatch({ type: 'started' }), [api, friendId, dispatch]);

  const readKey = ['hub', 'conversation', clientKey(api), friendId];
  const reads = useQuery({
    queryKey: readKey,
    queryFn: (): Promise<Read> => {
      const sendsBefore = now.current.sendsConfirmed;
      return api.getDmMessages(friendId).then((reply) => ({ reply, sendsBefore }));
    },
    refetchInterval: DM_POLL_MS,
    refetchIntervalInBackground: true,
  });
  useAnswers<Read>(readKey, {
    onAnswer: ({ reply, sendsBefore }) => dispatch({ type: 'readAnswered', reply, sendsBefore }),
    onFailure: (failure) => dispatch({ type: 'readFailed', error: failureText(failure, LOAD_FAILED) }),
  });

  async function send() {
    const text = now.current.draft.trim();
    if (text === '' || now.current.sending) return;
    const token = sends.issue();
    dispatch({ type: 'sendStarted' });
    try {
      const message = await api.sendDmMessage(friendId, text);
      token.apply(() => dispatch({ type: 'sendConfirmed', message }));
    } catch (failure) {
      token.apply(() => dispatch({ type: 'sendFailed', error: failureText(failure, SEND_FAILED) }));
    }
  }

  return {
    messages: state.messages,
    // Until the conversation's first answer; a poll after a failure is quiet.
    loading: !reads.isFetched,
    error: state.error,
    draft: state.draft,
    setDraft: (draft: string) => dispatch({ type: 'draftChanged', draft }),
    sending: state.sending,
    send,
  };
}
