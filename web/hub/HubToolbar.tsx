import { useState } from 'react';
import type { Friend } from '../api/types';
import { userDisplayName } from '../shared/userText';
import { HubSearch } from './HubSearch';
import type { HubPage } from './hubModel';
import { presenceLabel } from './presence';

export interface HubToolbarProps {
  page: HubPage;
  friendsSummary: string | null;
  dmFriend: Friend | null;
  onBackFromDm: () => void;
}

const TITLES: Record<HubPage, string> = {
  profile: 'Профиль',
  feed: 'Лента',
  friends: 'Друзья',
  support: 'Поддержка',
  settings: 'Настройки',
};

/** The feed's sort, source and search controls: they keep their own value and filter nothing. */
function FeedControls() {
  const [sort, setSort] = useState('recent');
  const [source, setSource] = useState('all');
  const [query, setQuery] = useState('');
  return (
    <>
      <select className="hub-select" aria-label="Сортировка" value={sort} onChange={(event) => setSort(event.target.value)}>
        <option value="recent">Сначала: новые</option>
        <option value="popular">Сначала: популярное</option>
      </select>
      <select className="hub-select" aria-label="Источник" value={source} onChange={(event) => setSource(event.target.value)}>
        <option value="all">Все источники</option>
        <option value="friends">Только друзья</option>
        <option value="servers">Серверы</option>
      </select>
      <HubSearch placeholder="Поиск в ленте..." label="Поиск в ленте" value={query} onChange={setQuery} />
    </>
  );
}

export function HubToolbar({ page, friendsSummary, dmFriend, onBackFromDm }: HubToolbarProps) {
  if (page === 'friends' && dmFriend) {
    const presence = presenceLabel(dmFriend);
    return (
      <div className="hub-toolbar hub-tile">
        <button type="button" className="hub-toolbar-back" aria-label="Назад к списку друзей" onClick={onBackFromDm}>
          ←
        </button>
        <div className="hub-toolbar-copy">
          <h1 className="hub-toolbar-title">{userDisplayName(dmFriend)}</h1>
          <span className={presence.isOnline ? 'hub-toolbar-sub hub-toolbar-sub--online' : 'hub-toolbar-sub'}>{presence.label}</span>
        </div>
      </div>
    );
  }
  return (
    <div className="hub-toolbar hub-tile">
      <div className="hub-toolbar-copy">
        <h1 className="hub-toolbar-title">{TITLES[page]}</h1>
        {page === 'friends' && friendsSummary && <span className="hub-toolbar-sub">{friendsSummary}</span>}
      </div>
      {page === 'feed' && <FeedControls />}
    </div>
  );
}
