import type { ReactNode } from 'react';
import type { Friend } from '../api/types';
import { FriendBlock } from './FriendBlock';
import { HubEmptyText } from './HubEmptyText';
import { HubSearch } from './HubSearch';
import { MIN_SEARCH_LENGTH } from './useFriends';

export interface UserSearchProps {
  query: string;
  onQueryChange: (value: string) => void;
  /** The query as it is sent: trimmed. */
  trimmedQuery: string;
  results: readonly Friend[];
  searching: boolean;
  /** The users whose friend request is being sent. */
  sending: ReadonlySet<number>;
  onAdd: (userId: number) => void;
}

/** The tab "search": a user search, to send friend requests. */
export function UserSearch({ query, onQueryChange, trimmedQuery, results, searching, sending, onAdd }: UserSearchProps) {
  let body: ReactNode;
  if (trimmedQuery.length < MIN_SEARCH_LENGTH) body = <HubEmptyText message="Введите минимум 2 символа для поиска." />;
  else if (searching) body = <HubEmptyText message="Поиск…" />;
  else if (results.length === 0) body = <HubEmptyText message="Пользователи не найдены." />;
  else {
    body = (
      <ul className="hub-friend-list">
        {results.map((user) => {
          const busy = sending.has(user.id);
          return (
            <li key={user.id} className="hub-friend-row hub-tile">
              <FriendBlock friend={user} />
              <button
                type="button"
                className="hub-friend-btn hub-friend-btn--primary"
                disabled={busy}
                onClick={() => onAdd(user.id)}
              >
                {busy ? '…' : 'Добавить'}
              </button>
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <>
      <HubSearch inline placeholder="Логин или имя (мин. 2 символа)..." label="Поиск пользователей" value={query} onChange={onQueryChange} />
      {body}
    </>
  );
}
