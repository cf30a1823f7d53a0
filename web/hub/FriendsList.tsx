import { useMemo, type ReactNode } from 'react';
import type { Friend } from '../api/types';
import { friendToUser } from '../shared/friendUser';
import { userDisplayName } from '../shared/userText';
import { FriendBlock } from './FriendBlock';
import { HubEmptyText } from './HubEmptyText';
import { HubSearch } from './HubSearch';
import { presenceLabel } from './presence';

export type PresenceFilter = 'all' | 'online';

const PRESENCE_FILTERS = [
  ['all', 'Все'],
  ['online', 'В сети'],
] as const;

/** The friends the filters keep, in the order of the server's list. */
function filterFriends(friends: readonly Friend[], nameFilter: string, presenceFilter: PresenceFilter): Friend[] {
  const q = nameFilter.trim().toLowerCase();
  return friends.filter((friend) => {
    if (
      q !== '' &&
      !userDisplayName(friendToUser(friend)).toLowerCase().includes(q) &&
      !friend.login.toLowerCase().includes(q)
    ) {
      return false;
    }
    return presenceFilter !== 'online' || presenceLabel(friend).isOnline;
  });
}

export interface FriendsListProps {
  friends: readonly Friend[];
  loading: boolean;
  nameFilter: string;
  onNameFilterChange: (value: string) => void;
  presenceFilter: PresenceFilter;
  onPresenceFilterChange: (value: PresenceFilter) => void;
  onOpen: (friend: Friend) => void;
  onRemove: (userId: number) => void;
}

/** The tab "list": the user's friends, with a name filter and a presence filter. */
export function FriendsList({
  friends,
  loading,
  nameFilter,
  onNameFilterChange,
  presenceFilter,
  onPresenceFilterChange,
  onOpen,
  onRemove,
}: FriendsListProps) {
  const filtered = useMemo(() => filterFriends(friends, nameFilter, presenceFilter), [friends, nameFilter, presenceFilter]);

  let body: ReactNode;
  if (loading) body = <HubEmptyText message="Загрузка списка друзей…" />;
  else if (filtered.length === 0) {
    body = (
      <HubEmptyText
        message={
          friends.length === 0
            ? 'У вас пока нет друзей. Найдите пользователей во вкладке «Поиск».'
            : presenceFilter === 'online'
              ? 'Никого из друзей сейчас нет в сети.'
              : 'Никого не найдено по фильтру.'
        }
      />
    );
  } else {
    body = (
      <ul className="hub-friend-list">
        {filtered.map((friend) => (
          <li key={friend.id} className="hub-friend-row hub-tile hub-friend-row--clickable">
            <button
              type="button"
              className="hub-friend-open"
              aria-label={`Открыть переписку с ${userDisplayName(friend)}`}
              onClick={() => onOpen(friend)}
            >
              <FriendBlock friend={friend} />
            </button>
            <button type="button" className="hub-friend-btn hub-friend-btn--danger" onClick={() => onRemove(friend.id)}>
              Удалить
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <>
      <HubSearch inline placeholder="Фильтр по имени..." label="Фильтр списка друзей" value={nameFilter} onChange={onNameFilterChange} />
      <div className="hub-friends-presence-filter" role="radiogroup" aria-label="Фильтр друзей по присутствию">
        {PRESENCE_FILTERS.map(([value, label]) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={presenceFilter === value}
            className={presenceFilter === value ? 'hub-friends-tab hub-friends-tab--active' : 'hub-friends-tab'}
            onClick={() => onPresenceFilterChange(value)}
          >
            {label}
          </button>
        ))}
      </div>
      {body}
    </>
  );
}
