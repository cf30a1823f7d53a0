// The hub's pages, its navigation and the small texts it writes.
import { FEED_NAV_ICON, FRIENDS_NAV_ICON } from './navIcons';

export type HubPage = 'profile' | 'feed' | 'friends' | 'support' | 'settings';

export interface HubNavEntry {
  id: HubPage;
  label: string;
  /** Shown when the entry has no picture. */
  icon: string;
}

export const HUB_NAV_MAIN: readonly HubNavEntry[] = [
  { id: 'feed', label: 'Лента', icon: '' },
  { id: 'friends', label: 'Друзья', icon: '' },
];

export const HUB_NAV_OTHER: readonly HubNavEntry[] = [
  { id: 'support', label: 'Поддержка', icon: '?' },
  { id: 'settings', label: 'Настройки', icon: '⚙' },
];

export const HUB_NAV_IMAGES: Readonly<Partial<Record<HubPage, string>>> = {
  feed: FEED_NAV_ICON,
  friends: FRIENDS_NAV_ICON,
};

export const HUB_DM_UNREAD_POLL_MS = 45000;
export const HUB_PRESENCE_PING_MS = 60000;
export const HUB_PARTNER_POLL_MS = 30000;

/** The greeting for the local hour of now. */
export function greetingForNow(now: Date = new Date()): string {
  const hour = now.getHours();
  if (hour < 12) return 'Доброе утро';
  if (hour < 18) return 'Добрый день';
  return 'Добрый вечер';
}

/** "16 декабря 2026 г.": day, long month and year in the Russian form. */
export function formatLongDate(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleDateString('ru-RU', { day: 'numeric', month: 'long', year: 'numeric' });
}

/** A number with its digits grouped in threes, the Russian way. */
export function formatCount(value: number): string {
  return value.toLocaleString('ru-RU');
}

export function formatNavBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}

/** The second line of the friends toolbar: "5 друзей · 3 заявок". */
export function friendsSummary(loading: boolean, listCount: number | null, profileCount: number | null, pending: number): string {
  if (loading) return 'Загрузка…';
  const count = listCount ?? profileCount ?? 0;
  let text = `${count} ${count === 1 ? 'друг' : 'друзей'}`;
  if (pending > 0) text += ` · ${pending} заявок`;
  return text;
}
