import type { Notification } from '../api/types';
import { formatRelativeTime } from '../shared/format';
import { NotificationPicture } from '../shared/notification';
import { isUnread } from './notifications';

export interface NotificationItemProps {
  item: Notification;
  onOpen: (item: Notification) => void;
}

export function NotificationItem({ item, onOpen }: NotificationItemProps) {
  const unread = isUnread(item);
  return (
    <button
      type="button"
      role="menuitem"
      className={unread ? 'notify-item notify-item--unread' : 'notify-item'}
      onClick={() => onOpen(item)}
    >
      <span className="notify-item-icon" aria-hidden="true">
        <NotificationPicture item={item} avatarClassName="notify-item-avatar" emojiClassName="notify-item-emoji" />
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
