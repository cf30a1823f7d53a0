import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { DirectMessage, Friend } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { listOf } from './replies';

export const DM_POLL_MS = 8000;

export interface DmChatProps {
  api: ApiClient;
  currentUserId: number;
  friend: Friend;
}

/** "09:05": the time of day on a 24-hour clock. */
export function formatMessageTime(iso: string): string {
  return new Date(iso).toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit', hour12: false });
}

function sameIds(a: readonly DirectMessage[], b: readonly DirectMessage[]): boolean {
  return a.length === b.length && a.every((message, i) => message.id === b[i].id);
}

function isMessage(value: unknown): value is DirectMessage {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Partial<DirectMessage>;
  return record.id !== undefined && record.id !== null && typeof record.body === 'string';
}

/** A message this view sent, and the last read that had been issued when the send was confirmed. */
interface SentMessage {
  message: DirectMessage;
  readsBefore: number;
}

export function DmChat({ api, currentUserId, friend }: DmChatProps) {
  const friendId = friend.id;
  const [messages, setMessages] = useState<DirectMessage[]>([]);
  const [draft, setDraft] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const endRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const wasSending = useRef(false);

  // Each conversation (a partner on a client) has its own gates: answers for an
  // earlier one are dropped when they arrive. Reads may overlap on a slow
  // server; each is applied unless a later read was applied first. Sends run
  // one at a time and take no part in the order of the reads.
  const reads = useLatest(api, friendId);
  const sends = useLatest(api, friendId);
  const shown = useRef<DirectMessage[]>([]);
  const lastRead = useRef(0);
  const sent = useRef<SentMessage[]>([]);
  const sendingNow = useRef(false);

  const show = useCallback((list: DirectMessage[]) => {
    shown.current = list;
    setMessages(list);
  }, []);

  const read = useCallback(async () => {
    const token = reads.issue();
    lastRead.current = token.seq;
    try {
      const reply = listOf<DirectMessage>(await api.getDmMessages(friendId));
      token.apply(() => {
        // A read issued before a send was confirmed may not hold the sent
        // message yet: keep it at the end until a later read answers.
        const pending = sent.current.filter((entry) => token.seq <= entry.readsBefore);
        sent.current = pending;
        const ids = new Set(reply.map((message) => message.id));
        const next = [...reply, ...pending.map((entry) => entry.message).filter((message) => !ids.has(message.id))];
        if (!sameIds(shown.current, next)) show(next);
        setError(null);
      });
    } catch (failure) {
      token.apply(() => setError(failureText(failure, 'Не удалось загрузить сообщения')));
    } finally {
      token.apply(() => setLoading(false));
    }
  }, [api, friendId, reads, show]);

  useEffect(() => {
    sent.current = [];
    sendingNow.current = false;
    show([]);
    setDraft('');
    setError(null);
    setSending(false);
    setLoading(true);
    void read();
    const timer = setInterval(() => void read(), DM_POLL_MS);
    return () => clearInterval(timer);
  }, [read, show]);

  useEffect(() => {
    if (!loading) endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [loading, messages]);

  // The field is disabled while a send runs, which takes its focus: give it back.
  useEffect(() => {
    if (wasSending.current && !sending) inputRef.current?.focus();
    wasSending.current = sending;
  }, [sending]);

  async function send() {
    const text = draft.trim();
    if (text === '' || sendingNow.current) return;
    const token = sends.issue();
    sendingNow.current = true;
    setSending(true);
    setError(null);
    try {
      const reply: unknown = await api.sendDmMessage(friendId, text);
      token.apply(() => {
        if (!isMessage(reply)) {
          setError('Не удалось отправить сообщение');
          return;
        }
        sent.current = [...sent.current, { message: reply, readsBefore: lastRead.current }];
        if (!shown.current.some((message) => message.id === reply.id)) show([...shown.current, reply]);
        setDraft('');
      });
    } catch (failure) {
      token.apply(() => setError(failureText(failure, 'Не удалось отправить сообщение')));
    } finally {
      token.apply(() => {
        sendingNow.current = false;
        setSending(false);
      });
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void send();
  }

  let area;
  if (loading) area = <p className="hub-empty">Загрузка переписки…</p>;
  else if (messages.length === 0) area = <p className="hub-empty">Начните переписку</p>;
  else {
    area = (
      <ul className="hub-dm-list">
        {messages.map((message) => {
          const side = message.from_user_id === currentUserId ? 'mine' : 'theirs';
          return (
            <li key={message.id} className={`hub-dm-bubble-row hub-dm-bubble-row--${side}`}>
              <div className={`hub-dm-bubble hub-dm-bubble--${side}`}>
                <p className="hub-dm-bubble-text">{message.body}</p>
                <time className="hub-dm-bubble-time" dateTime={message.created_at}>
                  {formatMessageTime(message.created_at)}
                </time>
              </div>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <section className="hub-dm" aria-label="Личные сообщения">
      {error !== null && <p className="hub-panel-error">{error}</p>}
      <div className="hub-dm-messages">
        {area}
        <div ref={endRef} className="hub-dm-end" aria-hidden="true" />
      </div>
      <div className="hub-dm-compose">
        <input
          ref={inputRef}
          type="text"
          className="hub-dm-input"
          placeholder="Написать сообщение…"
          aria-label="Текст сообщения"
          value={draft}
          disabled={sending}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="hub-dm-send"
          disabled={sending || draft.trim() === ''}
          onClick={() => void send()}
        >
          {sending ? '…' : 'Отправить'}
        </button>
      </div>
    </section>
  );
}
