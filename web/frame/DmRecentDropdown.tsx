import { useCallback, useMemo, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { DmConversation, User } from '../api/types';
import { formatBadgeCount, formatRelativeTime } from '../shared/format';
import { UserAvatar } from '../shared/UserAvatar';
import { normalizeStatus, userDisplayName } from '../store/session';
import { ChatIcon } from './icons';
import { sameConversations } from './notifications';
import { stopMouseDown, useDismiss } from './useDismiss';
import { useFetchWhenOpen } from './useFetchWhenOpen';
import { useUnreadPoll } from './useUnreadPoll';

export const DM_UNREAD_POLL_MS = 45000;
const readDmUnread = (api: ApiClient) => api.getDmUnreadCount();

interface Row {
  friendId: number;
  /** The friend's id when a conversation can be opened with it (a whole number), else null. */
  opens: number | null;
  name: string;
  user: User;
  /** The friend's status as the server gave it; none shows no dot. */
  status: string | null;
  unread: boolean;
  unreadCount: number;
  time: string;
  text: string;
}

function rowOf({ friend, last_message: last, unread_count: unreadCount = 0 }: DmConversation): Row {
  return {
    friendId: friend.id,
    opens: Number.isInteger(friend.id) ? friend.id : null,
    name: userDisplayName(friend),
    user: {
      id: friend.id,
      login: friend.login,
      display_name: friend.display_name,
      avatar_url: friend.avatar_url,
      banner_url: null,
      bio: null,
      status: normalizeStatus(friend.status),
    },
    status: friend.status ?? null,
    unread: unreadCount > 0,
    unreadCount,
    time: formatRelativeTime(last.created_at),
    text: last.body,
  };
}

export interface DmRecentDropdownProps {
  api: ApiClient;
  onOpenDm: (userId: number) => void;
  limit?: number;
}

export function DmRecentDropdown({ api, onOpenDm, limit = 10 }: DmRecentDropdownProps) {
  const [open, setOpen] = useState(false);
  const [unread, setUnread] = useUnreadPoll(api, readDmUnread, DM_UNREAD_POLL_MS);
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, root, close, false);
  const { items: conversations, loading, error, reload } = useFetchWhenOpen(
    open,
    api,
    (client) => client.getDmRecentConversations(limit),
    [limit],
    {
      failedText: 'Не удалось загрузить сообщения',
      same: sameConversations,
      onList: (list) => setUnread(list.reduce((sum, c) => sum + (c.unread_count ?? 0), 0)),
    },
  );

  // Rows (and their time texts) change only when the list itself is replaced.
  const rows = useMemo(() => conversations.map(rowOf), [conversations]);

  let body;
  if (loading && conversations.length === 0) body = <div className="notify-empty">Загрузка…</div>;
  else if (error !== null) body = <div className="notify-empty notify-empty--error">{error}</div>;
  else if (conversations.length === 0) body = <div className="notify-empty">Нет сообщений</div>;
  else
    body = (
      <ul className="dm-recent-list">
        {rows.map((row) => (
          <li key={row.friendId}>
            <button
              type="button"
              role="menuitem"
              className={row.unread ? 'dm-recent-item dm-recent-item--unread' : 'dm-recent-item'}
              onClick={() => {
                setOpen(false);
                if (row.opens !== null) onOpenDm(row.opens);
              }}
            >
              <span className="dm-recent-icon" aria-hidden="true">
                <UserAvatar user={row.user} className="dm-recent-avatar" status={row.status} showStatus={row.status !== null} />
              </span>
              <span className="dm-recent-body">
                <span className="dm-recent-top">
                  <span className="dm-recent-title">{row.name}</span>
                  <span className="dm-recent-time">{row.time}</span>
                </span>
                <span className="dm-recent-text">{row.text}</span>
              </span>
              {row.unread && (
                <span className="dm-recent-unread" aria-label={`Непрочитанных сообщений: ${row.unreadCount}`}>
                  {formatBadgeCount(row.unreadCount)}
                </span>
              )}
            </button>
          </li>
        ))}
      </ul>
    );

  return (
    <div className="relative z-[9004] shrink-0" ref={root}>
      <button
        type="button"
        className={open ? 'titlebar-cluster-btn titlebar-cluster-btn--active' : 'titlebar-cluster-btn'}
        aria-label="Сообщения"
        aria-expanded={open}
        onMouseDown={stopMouseDown}
        onClick={() => setOpen((was) => !was)}
      >
        <ChatIcon />
        {unread > 0 && (
          <span className="titlebar-msg-badge" aria-label={`Непрочитанных сообщений: ${unread}`}>
            {formatBadgeCount(unread)}
          </span>
        )}
      </button>
      {open && (
        <div className="titlebar-dropdown titlebar-dropdown--messages" role="menu" onMouseDown={stopMouseDown}>
          <div className="notify-dropdown-head">
            <span className="notify-dropdown-title">Сообщения</span>
            <button type="button" className="notify-mark-all" aria-label="Обновить" onClick={reload}>
              Обновить
            </button>
          </div>
          {body}
        </div>
      )}
    </div>
  );
}
