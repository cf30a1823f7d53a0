import { useMemo } from 'react';
import type { ApiClient } from '../api/client';
import type { DmConversation, User } from '../api/types';
import { formatBadgeCount, formatRelativeTime } from '../shared/format';
import { friendToUser } from '../shared/friendUser';
import { UserAvatar } from '../shared/UserAvatar';
import { userDisplayName } from '../shared/userText';
import { ChatIcon } from './icons';
import { sameConversations } from './notifications';
import { MenuDropdown, MenuList, useTitleBarMenu } from './titleBarMenu';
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
    user: friendToUser(friend),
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
  const menu = useTitleBarMenu({ closesOnEscape: false });
  const [unread, setUnread] = useUnreadPoll(api, 'dmUnread', readDmUnread, DM_UNREAD_POLL_MS);
  const { items: conversations, loading, error, reload } = useFetchWhenOpen(
    menu.open,
    api,
    (client) => client.getDmRecentConversations(limit),
    ['dmRecent', limit],
    {
      failedText: 'Не удалось загрузить сообщения',
      same: sameConversations,
      onList: (list) => setUnread(list.reduce((sum, c) => sum + (c.unread_count ?? 0), 0)),
    },
  );

  // Rows (and their time texts) change only when the list itself is replaced.
  const rows = useMemo(() => conversations.map(rowOf), [conversations]);

  return (
    <div className="relative z-[9004] shrink-0" ref={menu.root}>
      <button
        type="button"
        className={menu.open ? 'titlebar-cluster-btn titlebar-cluster-btn--active' : 'titlebar-cluster-btn'}
        aria-label="Сообщения"
        {...menu.trigger}
      >
        <ChatIcon />
        {unread > 0 && (
          <span className="titlebar-msg-badge" aria-label={`Непрочитанных сообщений: ${unread}`}>
            {formatBadgeCount(unread)}
          </span>
        )}
      </button>
      {menu.open && (
        <MenuDropdown className="titlebar-dropdown--messages">
          <div className="notify-dropdown-head">
            <span className="notify-dropdown-title">Сообщения</span>
            <button type="button" className="notify-mark-all" aria-label="Обновить" onClick={reload}>
              Обновить
            </button>
          </div>
          <MenuList loading={loading} error={error} count={conversations.length} emptyText="Нет сообщений">
            <ul className="dm-recent-list">
              {rows.map((row) => (
                <li key={row.friendId}>
                  <button
                    type="button"
                    role="menuitem"
                    className={row.unread ? 'dm-recent-item dm-recent-item--unread' : 'dm-recent-item'}
                    onClick={() => {
                      menu.close();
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
          </MenuList>
        </MenuDropdown>
      )}
    </div>
  );
}
