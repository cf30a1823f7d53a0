// @vitest-environment node
import { formatBadgeCount, formatRelativeTime } from './format';

const NOW = Date.parse('2026-03-15T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const SEC = 1000;
const MIN = 60 * SEC;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('formatRelativeTime', () => {
  it.each([
    ['44 s', ago(44 * SEC), 'только что'],
    ['10 min in the future', ago(-10 * MIN), 'только что'],
    ['45 s', ago(45 * SEC), '0 мин. назад'],
    ['50 s', ago(50 * SEC), '0 мин. назад'],
    ['59 min', ago(59 * MIN), '59 мин. назад'],
    ['60 min', ago(60 * MIN), '1 ч. назад'],
    ['23 h 59 min', ago(23 * HOUR + 59 * MIN), '23 ч. назад'],
    ['24 h', ago(DAY), '1 дн. назад'],
    ['6 d 23 h', ago(6 * DAY + 23 * HOUR), '6 дн. назад'],
  ])('%s → %s', (_name, time, expected) => {
    expect(formatRelativeTime(time, NOW)).toBe(expected);
  });

  it('gives the day and short Russian month from 7 days on, without year or time', () => {
    const text = formatRelativeTime(ago(7 * DAY), NOW);
    expect(text).toBe(new Date(NOW - 7 * DAY).toLocaleDateString('ru-RU', { day: 'numeric', month: 'short' }));
    expect(text).toMatch(/^8 мар/);
    expect(text).not.toMatch(/2026|:/);
  });

  it('shows the invalid-date text for a time it cannot read', () => {
    expect(formatRelativeTime('not a time', NOW)).toBe('Invalid Date');
  });

  it('counts from the clock when no time is given', () => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    try {
      expect(formatRelativeTime(ago(2 * HOUR))).toBe('2 ч. назад');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('formatBadgeCount', () => {
  it.each([
    [0, '0'],
    [7, '7'],
    [99, '99'],
    [100, '99+'],
    [150, '99+'],
  ])('%d → %s', (count, expected) => {
    expect(formatBadgeCount(count)).toBe(expected);
  });
});
