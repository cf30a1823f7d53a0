import { useCallback, useEffect, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { DirectMessage } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { useRequest } from '../shared/useRequest';

export const DM_POLL_MS = 8000;

const SEND_FAILED = 'Не удалось отправить сообщение';

function sameIds(a: readonly DirectMessage[], b: readonly DirectMessage[]): boolean {
  return a.length === b.length && a.every((message, i) => message.id === b[i].id);
}

/** A message this view sent, numbered in the order its sends were confirmed (0, 1, …). */
interface SentMessage {
  message: DirectMessage;
  n: number;
}

/** One read's answer, and how many sends had been confirmed when the read was issued. */
interface Read {
  reply: DirectMessage[];
  sendsBefore: number;
}

/**
 * One direct-message conversation (a partner on a client): its messages read
 * at once and every DM_POLL_MS, the draft, and one send at a time. A new
 * partner or client starts over: no messages, an empty draft, loading.
 *
 * A read issued before a send was confirmed may not hold the sent message yet:
 * the message stays at the end until a read issued after the confirmation
 * answers. Answers for an earlier conversation, or after the view is gone, are
 * dropped; sends take no part in the order of the reads.
 */
export function useConversation(api: ApiClient, friendId: number) {
  const [messages, setMessages] = useState<DirectMessage[]>([]);
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const shown = useRef<DirectMessage[]>([]);
  const sendsConfirmed = useRef(0);
  const sent = useRef<SentMessage[]>([]);
  const sendingNow = useRef(false);
  const sends = useLatest(api, friendId);

  const show = useCallback((list: DirectMessage[]) => {
    shown.current = list;
    setMessages(list);
  }, []);

  // A new conversation starts empty; this runs before its first read is issued.
  useEffect(() => {
    sent.current = [];
    sendingNow.current = false;
    show([]);
    setDraft('');
    setSending(false);
  }, [api, friendId, show]);

  const reads = useRequest<Read>(
    () => {
      const sendsBefore = sendsConfirmed.current;
      return api.getDmMessages(friendId).then((reply) => ({ reply, sendsBefore }));
    },
    [api, friendId],
    {
      everyMs: DM_POLL_MS,
      onAnswer: ({ reply, sendsBefore }) => {
        // Sends confirmed after this read was issued may be missing from it: they stay at the end.
        const pending = sent.current.filter((entry) => entry.n >= sendsBefore);
        sent.current = pending;
        const ids = new Set(reply.map((message) => message.id));
        const next = [...reply, ...pending.map((entry) => entry.message).filter((message) => !ids.has(message.id))];
        if (!sameIds(shown.current, next)) show(next);
      },
    },
  );
  const { setError } = reads;

  async function send() {
    const text = draft.trim();
    if (text === '' || sendingNow.current) return;
    const token = sends.issue();
    sendingNow.current = true;
    setSending(true);
    setError(undefined);
    try {
      const reply = await api.sendDmMessage(friendId, text);
      token.apply(() => {
        sent.current = [...sent.current, { message: reply, n: sendsConfirmed.current++ }];
        if (!shown.current.some((message) => message.id === reply.id)) show([...shown.current, reply]);
        setDraft('');
      });
    } catch (failure) {
      token.apply(() => setError(new Error(failureText(failure, SEND_FAILED))));
    } finally {
      token.apply(() => {
        sendingNow.current = false;
        setSending(false);
      });
    }
  }

  return {
    messages,
    loading: reads.loading,
    error: reads.error === undefined ? null : failureText(reads.error, 'Не удалось загрузить сообщения'),
    draft,
    setDraft,
    sending,
    send,
  };
}
