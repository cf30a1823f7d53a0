import { useState } from 'react';
import type { Friend } from '../api/types';
import { FriendRequests } from './FriendRequests';
import { FriendsList, type PresenceFilter } from './FriendsList';
import type { FriendsPage, FriendsTab } from './useFriends';
import { UserSearch } from './UserSearch';

export interface FriendsPanelProps {
  /** The lists, the search and the actions, read by the hub (useFriends). */
  friends: FriendsPage;
  onOpenDm?: (friend: Friend) => void;
}

const TABS: { id: FriendsTab; label: string }[] = [
  { id: 'list', label: 'Друзья' },
  { id: 'requests', label: 'Заявки' },
  { id: 'search', label: 'Поиск' },
];

/**
 * The friends page: the tab bar, the load and action errors, and the current
 * tab. The filters live here so that they stay when another tab is chosen.
 */
export function FriendsPanel({ friends, onOpenDm }: FriendsPanelProps) {
  const { tab, chooseTab } = friends;
  const [nameFilter, setNameFilter] = useState('');
  const [presenceFilter, setPresenceFilter] = useState<PresenceFilter>('all');

  let content;
  if (tab === 'list') {
    content = (
      <FriendsList
        friends={friends.friends}
        loading={friends.loading}
        nameFilter={nameFilter}
        onNameFilterChange={setNameFilter}
        presenceFilter={presenceFilter}
        onPresenceFilterChange={setPresenceFilter}
        onOpen={(friend) => onOpenDm?.(friend)}
        onRemove={(userId) => void friends.remove(userId)}
      />
    );
  } else if (tab === 'requests') {
    content = (
      <FriendRequests
        requests={friends.requests}
        loading={friends.loading}
        onAccept={(userId) => void friends.accept(userId)}
        onReject={(userId) => void friends.reject(userId)}
      />
    );
  } else {
    content = (
      <UserSearch
        query={friends.query}
        onQueryChange={friends.setQuery}
        trimmedQuery={friends.trimmedQuery}
        results={friends.results}
        searching={friends.searching}
        sending={friends.sending}
        onAdd={(userId) => void friends.add(userId)}
      />
    );
  }

  const pending = friends.requests.length;
  return (
    <section className="hub-section" aria-label="Друзья">
      <div className="hub-friends-tabs" role="tablist" aria-label="Разделы друзей">
        {TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            id={`hub-friends-tab-${entry.id}`}
            aria-selected={tab === entry.id}
            aria-controls="hub-friends-panel"
            className={tab === entry.id ? 'hub-friends-tab hub-friends-tab--active' : 'hub-friends-tab'}
            onClick={() => chooseTab(entry.id)}
          >
            {entry.label}
            {entry.id === 'requests' && pending > 0 && <span className="hub-friends-tab-badge">{pending}</span>}
          </button>
        ))}
      </div>
      {friends.loadError !== null && <p className="hub-panel-error">{friends.loadError}</p>}
      {friends.actionError !== null && <p className="hub-panel-error">{friends.actionError}</p>}
      <div role="tabpanel" id="hub-friends-panel" aria-labelledby={`hub-friends-tab-${tab}`}>
        {content}
      </div>
    </section>
  );
}
