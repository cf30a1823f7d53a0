import type { Friend } from '../api/types';
import { formatRelativeTime } from '../shared/format';
import { statusLabel } from '../shared/userText';

/** How recent a friend's last sign of life must be for the friend to count as online. */
export const ONLINE_WINDOW_MS = 150000;

export interface PresenceInfo {
  label: string;
  /** True only for the plain "online" presence (not idle, not do-not-disturb). */
  isOnline: boolean;
}

type PresenceFields = Pick<Friend, 'status' | 'is_online' | 'last_seen_at'>;

function hasLastSeen(friend: PresenceFields): friend is PresenceFields & { last_seen_at: string } {
  return typeof friend.last_seen_at === 'string' && friend.last_seen_at !== '';
}

/** Online: visible, marked online, and seen within the window (a time in the future does not count). */
export function isPresenceOnline(friend: PresenceFields, now: number = Date.now()): boolean {
  if (friend.status === 'invisible' || friend.is_online !== true || !hasLastSeen(friend)) return false;
  const elapsed = now - new Date(friend.last_seen_at).getTime();
  return elapsed >= 0 && elapsed <= ONLINE_WINDOW_MS;
}

export function presenceLabel(friend: PresenceFields, now: number = Date.now()): PresenceInfo {
  if (isPresenceOnline(friend, now)) {
    if (friend.status === 'idle' || friend.status === 'dnd') {
      return { label: statusLabel(friend.status), isOnline: false };
    }
    return { label: 'В сети', isOnline: true };
  }
  if (hasLastSeen(friend)) {
    return { label: `Был(а) в сети ${formatRelativeTime(friend.last_seen_at)}`, isOnline: false };
  }
  return { label: 'Не в сети', isOnline: false };
}
