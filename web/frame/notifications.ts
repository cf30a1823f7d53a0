import type { DmConversation, Notification, User } from '../api/types';

/** The user who acted in a notification, or null when it names none. */
export function notificationActor(notification: Notification): User | null {
  const meta = notification.metadata;
  if (!meta) return null;
  const id = meta.actor_user_id as unknown;
  if (id === undefined || id === null || id === 0 || id === '') return null;
  const login = meta.actor_login as unknown;
  if (login === undefined || login === null || login === '') return null;
  return {
    id: id as number,
    login: String(login),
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

export function notificationEmoji(type: string): string {
  return Object.prototype.hasOwnProperty.call(EMOJI, type) ? EMOJI[type] : '🔔';
}

export function isUnread(notification: Notification): boolean {
  return notification.read_at === null || notification.read_at === undefined;
}

/** True when both lists show the same conversations in the same order. */
export function sameConversations(a: readonly DmConversation[], b: readonly DmConversation[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((left, i) => {
    const right = b[i];
    if (!left || !right) return false;
    return (
      left.friend?.id === right.friend?.id &&
      left.last_message?.id === right.last_message?.id &&
      left.unread_count === right.unread_count
    );
  });
}
