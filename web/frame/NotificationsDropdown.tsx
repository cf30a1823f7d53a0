import type { ApiClient } from '../api/client';
import type { Notification } from '../api/types';
import { BellIcon } from './icons';
import { NotificationItem } from './NotificationItem';
import { isUnread } from './notifications';
import { MenuDropdown, MenuList, useTitleBarMenu } from './titleBarMenu';
import { useFetchWhenOpen } from './useFetchWhenOpen';
import { useUnreadPoll } from './useUnreadPoll';

export const NOTIFICATION_POLL_MS = 60000;
const readNotificationUnread = (api: ApiClient) => api.getNotificationUnreadCount();
const readNotifications = (api: ApiClient) => api.getNotifications();

export interface NotificationsDropdownProps {
  api: ApiClient;
}

export function NotificationsDropdown({ api }: NotificationsDropdownProps) {
  const menu = useTitleBarMenu({ closesOnEscape: false });
  const [unread, setUnread] = useUnreadPoll(api, 'notificationUnread', readNotificationUnread, NOTIFICATION_POLL_MS);
  const { items, loading, error, setItems, showFailure } = useFetchWhenOpen(menu.open, api, readNotifications, ['notifications'], {
    failedText: 'Не удалось загрузить уведомления',
    onList: (list) => setUnread(list.filter(isUnread).length),
  });

  const markAll = () => {
    api.markAllNotificationsRead().then(
      () => {
        const now = new Date().toISOString();
        setItems((list) => list.map((item) => (isUnread(item) ? { ...item, read_at: now } : item)));
        setUnread(0);
      },
      (failure: unknown) => showFailure(failure, 'Не удалось отметить прочитанными'),
    );
  };

  const openItem = (item: Notification) => {
    // Ids go into the request's path only when they are whole numbers.
    if (!isUnread(item) || !Number.isInteger(item.id)) return;
    api.markNotificationRead(item.id).then(
      () => {
        const now = new Date().toISOString();
        setItems((list) => list.map((entry) => (entry.id === item.id ? { ...entry, read_at: now } : entry)));
        setUnread((count) => Math.max(0, count - 1));
      },
      () => undefined,
    );
  };

  return (
    <div className="relative z-[9004] shrink-0" ref={menu.root}>
      <button type="button" className="titlebar-cluster-btn" aria-label="Уведомления" {...menu.trigger}>
        <BellIcon />
        {unread > 0 && <span className="titlebar-notify-dot" aria-hidden="true" />}
      </button>
      {menu.open && (
        <MenuDropdown className="titlebar-dropdown--notifications">
          <div className="notify-dropdown-head">
            <span className="notify-dropdown-title">Уведомления</span>
            {unread > 0 && (
              <button type="button" className="notify-mark-all" onClick={markAll}>
                Прочитать все
              </button>
            )}
          </div>
          <MenuList loading={loading} error={error} count={items.length} emptyText="Пока нет новых уведомлений">
            <ul className="notify-list">
              {items.map((item) => (
                <li key={item.id}>
                  <NotificationItem item={item} onOpen={openItem} />
                </li>
              ))}
            </ul>
          </MenuList>
        </MenuDropdown>
      )}
    </div>
  );
}
