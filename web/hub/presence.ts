import type { Friend } from '../api/types';

export const ONLINE_WINDOW_MS = 150000;

export interface PresenceInfo {
  label: string;
  isOnline: boolean;
}

// Stand-in for the presence model, which is built separately.
export function isPresenceOnline(friend: Friend, now = Date.now()): boolean {
  if (friend.status === 'invisible' || !friend.is_online || !friend.last_seen_at) return false;
  const age = now - new Date(friend.last_seen_at).getTime();
  return age >= 0 && age <= ONLINE_WINDOW_MS;
}

export function presenceLabel(friend: Friend): PresenceInfo {
  return isPresenceOnline(friend) ? { label: 'В сети', isOnline: true } : { label: 'Не в сети', isOnline: false };
}
