import type { Notification } from '../api/types';
import { formatRelativeTime } from '../shared/format';
import { notificationActor, notificationEmoji } from '../shared/notification';
import { UserAvatar } from '../shared/UserAvatar';
import { isUnread } from './notifications';

export interface NotificationItemProps {
  item: Notification;
  onOpen: (item: Notification) => void;
}

export function NotificationItem({ item, onOpen }: NotificationItemProps) {
  const unread = isUnread(item);
  const actor = notificationActor(item);
  return (
    <button
      type="button"
      role="menuitem"
      className={unread ? 'notify-item notify-item--unread' : 'notify-item'}
      onClick={() => onOpen(item)}
    >
      <span className="notify-item-icon" aria-hidden="true">
        {actor ? (
          <UserAvatar user={actor} className="notify-item-avatar" />
        ) : (
          <span className="notify-item-emoji">{notificationEmoji(item.type)}</span>
        )}
      </span>
      <span className="notify-item-body">
        <span className="notify-item-title">{item.title}</span>
        <span className="notify-item-text">{item.body}</span>
        {typeof item.created_at === 'string' && <span className="notify-item-time">{formatRelativeTime(item.created_at)}</span>}
      </span>
      {unread && <span className="notify-item-dot" aria-hidden="true" />}
    </button>
  );
}
