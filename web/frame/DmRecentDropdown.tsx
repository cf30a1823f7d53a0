import { useCallback, useMemo, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { DmConversation, User, UserStatus } from '../api/types';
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
  key: string | number;
  friendId: number | null;
  name: string;
  user: User;
  /** Whether the friend's status is known; an unknown one shows no dot. */
  hasStatus: boolean;
  unread: boolean;
  unreadCount: number;
  time: string | null;
  text: string;
}

function rowOf(conversation: DmConversation, index: number): Row {
  const friend = conversation?.friend;
  const login = typeof friend?.login === 'string' ? friend.login : '';
  const id = friend?.id;
  const unreadCount = typeof conversation?.unread_count === 'number' ? conversation.unread_count : 0;
  const created = conversation?.last_message?.created_at;
  const status: unknown = friend?.status;
  const hasStatus = typeof status === 'string' && status !== '';
  return {
    key: id ?? `row-${index}`,
    friendId: Number.isInteger(id) ? (id as number) : null,
    name: userDisplayName({ login, display_name: friend?.display_name }),
    user: {
      id: id as number,
      login,
      display_name: friend?.display_name ?? null,
      avatar_url: friend?.avatar_url ?? null,
      banner_url: null,
      bio: null,
      status: hasStatus ? (status as UserStatus) : normalizeStatus(undefined),
    },
    hasStatus,
    unread: unreadCount > 0,
    unreadCount,
    // A conversation without a last message has no time to show.
    time: typeof created === 'string' ? formatRelativeTime(created) : null,
    text: conversation?.last_message?.body ?? '',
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
          <li key={row.key}>
            <button
              type="button"
              role="menuitem"
              className={row.unread ? 'dm-recent-item dm-recent-item--unread' : 'dm-recent-item'}
              onClick={() => {
                setOpen(false);
                if (row.friendId !== null) onOpenDm(row.friendId);
              }}
            >
              <span className="dm-recent-icon" aria-hidden="true">
                <UserAvatar user={row.user} className="dm-recent-avatar" showStatus={row.hasStatus} />
              </span>
              <span className="dm-recent-body">
                <span className="dm-recent-top">
                  <span className="dm-recent-title">{row.name}</span>
                  {row.time !== null && <span className="dm-recent-time">{row.time}</span>}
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
