import { queryOptions, useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { ApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { clientKey } from '../shared/queries';
import { useSteppedReducer } from '../shared/useSteppedReducer';
import { conversationReducer, initialConversationState } from './conversationState';

export const DM_POLL_MS = 8000;

const LOAD_FAILED = 'Не удалось загрузить сообщения';
const SEND_FAILED = 'Не удалось отправить сообщение';

/** A conversation's messages, with how many sends had been confirmed when the read was issued. */
export const conversationOptions = (api: ApiClient, friendId: number, sendsConfirmed: () => number) =>
  queryOptions({
    queryKey: ['hub', 'conversation', clientKey(api), friendId],
    queryFn: () => {
      const sendsBefore = sendsConfirmed();
      return api.getDmMessages(friendId).then((reply) => ({ reply, sendsBefore }));
    },
    refetchInterval: DM_POLL_MS,
    refetchIntervalInBackground: true,
    // Each answer is merged into the list, also one like the last.
    structuralSharing: false,
  });

/**
 * One direct-message conversation (a partner on a client; conversationState.ts): its messages read at once and
 * every DM_POLL_MS (also while hidden; a read slower than the period is not sent twice), the draft, and one send
 * at a time. A new partner or client starts over: no messages, an empty draft, loading. Answers for an earlier
 * conversation, or after the view is gone, are dropped; sends take no part in the order of the reads.
 */
export function useConversation(api: ApiClient, friendId: number) {
  const [state, dispatch, now] = useSteppedReducer(conversationReducer, initialConversationState);
  const sending = useMutation({ mutationFn: (text: string) => api.sendDmMessage(friendId, text) });
  const { reset: dropSend } = sending;
  // Whether an answer was merged: loading lasts until the first one is.
  const [merged, setMerged] = useState(false);

  // A new conversation starts empty (and a send under way for the one before is dropped); this runs before its first read is issued.
  useEffect(() => {
    dispatch({ type: 'started' });
    setMerged(false);
    dropSend();
  }, [api, friendId, dispatch, dropSend]);

  // Each answer and failure is merged into the list as it comes.
  const reads = useQuery(conversationOptions(api, friendId, () => now.current.sendsConfirmed));
  useEffect(() => {
    if (!reads.data) return;
    dispatch({ type: 'readAnswered', ...reads.data });
    setMerged(true);
  }, [reads.data, dispatch]);
  useEffect(() => {
    if (reads.isError) dispatch({ type: 'readFailed', error: failureText(reads.error, LOAD_FAILED) });
  }, [reads.isError, reads.error, dispatch]);

  function send() {
    const text = now.current.draft.trim();
    if (text === '' || now.current.sending) return;
    dispatch({ type: 'sendStarted' });
    sending.mutate(text, {
      onSuccess: (message) => dispatch({ type: 'sendConfirmed', message }),
      onError: (failure) => dispatch({ type: 'sendFailed', error: failureText(failure, SEND_FAILED) }),
    });
  }

  return {
    messages: state.messages,
    // Until the conversation's first answer; a poll after a failure is quiet.
    loading: !reads.isFetched || (reads.data !== undefined && !merged),
    error: state.error,
    draft: state.draft,
    setDraft: (draft: string) => dispatch({ type: 'draftChanged', draft }),
    sending: state.sending,
    send,
  };
}
