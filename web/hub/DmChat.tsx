import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend } from '../api/types';
import { useConversation } from './useConversation';

export { DM_POLL_MS } from './useConversation';

export interface DmChatProps {
  api: ApiClient;
  currentUserId: number;
  friend: Friend;
}

/** "09:05": the time of day on a 24-hour clock. */
export function formatMessageTime(iso: string): string {
  return new Date(iso).toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit', hour12: false });
}

export function DmChat({ api, currentUserId, friend }: DmChatProps) {
  const { messages, loading, error, draft, setDraft, sending, send } = useConversation(api, friend.id);
  const endRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const wasSending = useRef(false);

  useEffect(() => {
    if (!loading) endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [loading, messages]);

  // The field is disabled while a send runs, which takes its focus: give it back.
  useEffect(() => {
    if (wasSending.current && !sending) inputRef.current?.focus();
    wasSending.current = sending;
  }, [sending]);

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
