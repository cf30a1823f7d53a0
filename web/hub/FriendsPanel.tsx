import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, FriendRequest } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { UserAvatar } from '../shared/UserAvatar';
import { userDisplayName } from '../store/session';
import { HubEmptyText } from './HubEmptyText';
import { HubSearch } from './HubSearch';
import { friendToUser, isPresenceOnline, presenceLabel } from './presence';
import { listOf } from './replies';

export const FRIENDS_POLL_MS = 30000;
export const SEARCH_DELAY_MS = 300;
export const MIN_SEARCH_LENGTH = 2;

export type FriendsTab = 'list' | 'requests' | 'search';
type PresenceFilter = 'all' | 'online';

export interface FriendsPanelProps {
  api: ApiClient;
  onOpenDm?: (friend: Friend) => void;
  onFriendsCountChange?: (count: number) => void;
  onPendingCountChange?: (count: number) => void;
  onLoadingChange?: (loading: boolean) => void;
}

const TABS: { id: FriendsTab; label: string }[] = [
  { id: 'list', label: 'Друзья' },
  { id: 'requests', label: 'Заявки' },
  { id: 'search', label: 'Поиск' },
];

function FriendBlock({ friend }: { friend: Friend }) {
  const presence = presenceLabel(friend);
  return (
    <>
      <UserAvatar user={friendToUser(friend)} className="hub-friend-avatar" showStatus={isPresenceOnline(friend)} />
      <span className="hub-friend-info">
        <span className="hub-friend-name">{userDisplayName(friend)}</span>
        <span className="hub-friend-login">@{friend.login}</span>
        <span className={presence.isOnline ? 'hub-friend-presence hub-friend-presence--online' : 'hub-friend-presence'}>
          {presence.label}
        </span>
      </span>
    </>
  );
}

export function FriendsPanel({ api, onOpenDm, onFriendsCountChange, onPendingCountChange, onLoadingChange }: FriendsPanelProps) {
  const [tab, setTab] = useState<FriendsTab>('list');
  const [friends, setFriends] = useState<Friend[]>([]);
  const [requests, setRequests] = useState<FriendRequest[]>([]);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Friend[]>([]);
  const [nameFilter, setNameFilter] = useState('');
  const [presenceFilter, setPresenceFilter] = useState<PresenceFilter>('all');
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [sending, setSending] = useState<ReadonlySet<number>>(() => new Set());

  // The hub's latest callbacks, so that a new callback does not restart loading.
  const callbacks = useRef({ onOpenDm, onFriendsCountChange, onPendingCountChange, onLoadingChange });
  callbacks.current = { onOpenDm, onFriendsCountChange, onPendingCountChange, onLoadingChange };

  // Loads of the same list may overlap (a poll, a full load, an action's
  // reload) and answer in any order: each answer is applied unless one of a
  // later load was applied first, or the client changed.
  const friendLoads = useLatest(api);
  const requestLoads = useLatest(api);
  const fullLoads = useLatest(api);
  // A search answer counts only for the query, tab and client it was sent for.
  const trimmedQuery = query.trim();
  const searches = useLatest(api, tab, trimmedQuery);
  // Actions finish whatever the client, but not after the panel is gone.
  const view = useLatest();

  const loadFriends = useCallback(async () => {
    const token = friendLoads.issue();
    const list = listOf<Friend>(await api.getFriends());
    token.apply(() => {
      setFriends(list);
      callbacks.current.onFriendsCountChange?.(list.length);
    });
  }, [api, friendLoads]);

  const loadRequests = useCallback(async () => {
    const token = requestLoads.issue();
    const list = listOf<FriendRequest>(await api.getFriendRequests());
    token.apply(() => {
      setRequests(list);
      callbacks.current.onPendingCountChange?.(list.length);
    });
  }, [api, requestLoads]);

  /** Both lists at once; resolves when both answered, rejects as soon as one failed. */
  const fullLoad = useCallback(async () => {
    const token = fullLoads.issue();
    setLoading(true);
    callbacks.current.onLoadingChange?.(true);
    setLoadError(null);
    try {
      await Promise.all([loadFriends(), loadRequests()]);
    } catch (error) {
      token.apply(() => setLoadError(failureText(error, 'Не удалось загрузить данные')));
      throw error;
    } finally {
      token.apply(() => {
        setLoading(false);
        callbacks.current.onLoadingChange?.(false);
      });
    }
  }, [fullLoads, loadFriends, loadRequests]);

  useEffect(() => {
    fullLoad().catch(() => {});
  }, [fullLoad]);

  useEffect(() => {
    const timer = setInterval(() => {
      loadFriends().catch(() => {});
      if (tab === 'requests') loadRequests().catch(() => {});
    }, FRIENDS_POLL_MS);
    return () => clearInterval(timer);
  }, [loadFriends, loadRequests, tab]);

  useEffect(() => {
    if (tab !== 'search') return;
    if (trimmedQuery.length < MIN_SEARCH_LENGTH) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    setActionError(null);
    const timer = setTimeout(() => {
      const token = searches.issue();
      api.searchUsers(trimmedQuery).then(
        (reply) =>
          token.apply(() => {
            setResults(listOf<Friend>(reply));
            setSearching(false);
          }),
        (error: unknown) =>
          token.apply(() => {
            setActionError(failureText(error, 'Ошибка поиска'));
            setResults([]);
            setSearching(false);
          }),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [api, searches, tab, trimmedQuery]);

  const filtered = useMemo(() => {
    const q = nameFilter.trim().toLowerCase();
    return friends.filter((friend) => {
      if (
        q !== '' &&
        !userDisplayName(friendToUser(friend)).toLowerCase().includes(q) &&
        !String(friend.login).toLowerCase().includes(q)
      ) {
        return false;
      }
      return presenceFilter !== 'online' || presenceLabel(friend).isOnline;
    });
  }, [friends, nameFilter, presenceFilter]);

  async function act(fixedText: string, work: () => Promise<unknown>) {
    setActionError(null);
    try {
      await work();
    } catch (error) {
      if (!view.ended) setActionError(failureText(error, fixedText));
    }
  }

  const accept = (userId: number) =>
    act('Не удалось принять заявку', async () => {
      await api.acceptFriendRequest(userId);
      await fullLoad();
    });

  const reject = (userId: number) =>
    act('Не удалось отклонить заявку', async () => {
      await api.rejectFriendRequest(userId);
      await loadRequests();
    });

  const remove = (userId: number) =>
    act('Не удалось удалить из друзей', async () => {
      await api.removeFriend(userId);
      await loadFriends();
    });

  const add = (userId: number) => {
    setSending((ids) => new Set(ids).add(userId));
    return act('Не удалось отправить заявку', async () => {
      try {
        const reply = await api.sendFriendRequest({ user_id: userId });
        if (view.ended) return;
        setResults((list) => list.filter((user) => user.id !== userId));
        if (reply?.accepted === true) await fullLoad();
      } finally {
        if (!view.ended) {
          setSending((ids) => {
            const next = new Set(ids);
            next.delete(userId);
            return next;
          });
        }
      }
    });
  };

  let content: ReactNode;
  if (tab === 'list') {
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
                onClick={() => callbacks.current.onOpenDm?.(friend)}
              >
                <FriendBlock friend={friend} />
              </button>
              <button type="button" className="hub-friend-btn hub-friend-btn--danger" onClick={() => void remove(friend.id)}>
                Удалить
              </button>
            </li>
          ))}
        </ul>
      );
    }
    content = (
      <>
        <HubSearch inline placeholder="Фильтр по имени..." label="Фильтр списка друзей" value={nameFilter} onChange={setNameFilter} />
        <div className="hub-friends-presence-filter" role="radiogroup" aria-label="Фильтр друзей по присутствию">
          {(
            [
              ['all', 'Все'],
              ['online', 'В сети'],
            ] as const
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={presenceFilter === value}
              className={presenceFilter === value ? 'hub-friends-tab hub-friends-tab--active' : 'hub-friends-tab'}
              onClick={() => setPresenceFilter(value)}
            >
              {label}
            </button>
          ))}
        </div>
        {body}
      </>
    );
  } else if (tab === 'requests') {
    if (loading) content = <HubEmptyText message="Загрузка заявок…" />;
    else if (requests.length === 0) content = <HubEmptyText message="Входящих заявок пока нет." />;
    else {
      content = (
        <ul className="hub-friend-list">
          {requests.map((request) => (
            <li key={request.from_user_id} className="hub-friend-row hub-tile">
              <FriendBlock friend={request.user} />
              <span className="hub-friend-actions">
                <button
                  type="button"
                  className="hub-friend-btn hub-friend-btn--primary"
                  onClick={() => void accept(request.from_user_id)}
                >
                  Принять
                </button>
                <button type="button" className="hub-friend-btn" onClick={() => void reject(request.from_user_id)}>
                  Отклонить
                </button>
              </span>
            </li>
          ))}
        </ul>
      );
    }
  } else {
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
                  onClick={() => void add(user.id)}
                >
                  {busy ? '…' : 'Добавить'}
                </button>
              </li>
            );
          })}
        </ul>
      );
    }
    content = (
      <>
        <HubSearch inline placeholder="Логин или имя (мин. 2 символа)..." label="Поиск пользователей" value={query} onChange={setQuery} />
        {body}
      </>
    );
  }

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
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
            {entry.id === 'requests' && requests.length > 0 && (
              <span className="hub-friends-tab-badge">{requests.length}</span>
            )}
          </button>
        ))}
      </div>
      {loadError !== null && <p className="hub-panel-error">{loadError}</p>}
      {actionError !== null && <p className="hub-panel-error">{actionError}</p>}
      <div role="tabpanel" id="hub-friends-panel" aria-labelledby={`hub-friends-tab-${tab}`}>
        {content}
      </div>
    </section>
  );
}
