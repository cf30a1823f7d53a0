// What the title-bar menu and the hub's feed both draw of a notification: the
// user who acted in it, else an emoji for its type.

import type { Notification, User } from '../api/types';
import { UserAvatar } from './UserAvatar';

function filled(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '' && value !== 0;
}

/** The user who acted in a notification, shown as online; null when it names none (no id or no login). */
export function notificationActor(notification: Notification): User | null {
  const meta = notification.metadata;
  if (!meta || !filled(meta.actor_user_id) || !filled(meta.actor_login)) return null;
  return {
    id: meta.actor_user_id as number,
    login: String(meta.actor_login),
    display_name: meta.actor_display_name ?? null,
    avatar_url: meta.actor_avatar_url ?? null,
    banner_url: null,
    bio: null,
    status: 'online',
  };
}

const EMOJI: Record<string, string> = {
  friend_request_received: '👋',
  friend_request_accepted: '🤝',
};

/** The emoji shown for a notification without an actor. */
export function notificationEmoji(type: string): string {
  return Object.prototype.hasOwnProperty.call(EMOJI, type) ? EMOJI[type] : '🔔';
}

/** The actor's avatar (with its online dot), else the type's emoji. */
export function NotificationPicture({ item, avatarClassName, emojiClassName }: { item: Notification; avatarClassName: string; emojiClassName: string }) {
  const actor = notificationActor(item);
  return actor ? <UserAvatar user={actor} className={avatarClassName} /> : <span className={emojiClassName}>{notificationEmoji(item.type)}</span>;
}
