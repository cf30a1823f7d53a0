import type { DmConversation, Notification } from '../api/types';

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
