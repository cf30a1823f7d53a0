// Short texts for times and counts, shared by the title-bar menus and the home hub.

/** "только что", "{n} мин. назад", "{n} ч. назад", "{n} дн. назад", else the day and short month. */
export function formatRelativeTime(time: string, now: number = Date.now()): string {
  const date = new Date(time);
  const seconds = Math.floor((now - date.getTime()) / 1000);
  if (seconds < 45) return 'только что';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} мин. назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч. назад`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days} дн. назад`;
  return formatShortDate(date);
}

function formatShortDate(date: Date): string {
  try {
    return date.toLocaleDateString('ru-RU', { day: 'numeric', month: 'short' });
  } catch {
    // An unreadable time gives the formatter's own text for an invalid date.
    return String(date);
  }
}

/** "99+" above 99, else the number itself. */
export function formatBadgeCount(count: number): string {
  return count > 99 ? '99+' : String(count);
}
