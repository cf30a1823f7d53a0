// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatCount, formatLongDate, formatNavBadge, friendsSummary, greetingForNow } from './hubModel';

describe('greetingForNow', () => {
  it.each([
    ['00:00', 'Доброе утро'],
    ['11:59', 'Доброе утро'],
    ['12:00', 'Добрый день'],
    ['17:59', 'Добрый день'],
    ['18:00', 'Добрый вечер'],
    ['23:59', 'Добрый вечер'],
  ])('at %s local time: %s', (time, greeting) => {
    const [hours, minutes] = time.split(':').map(Number);
    expect(greetingForNow(new Date(2026, 11, 16, hours, minutes))).toBe(greeting);
  });
});

describe('the hub’s small texts', () => {
  it.each([
    ['2026-03-05T10:00:00.000Z', '5 марта 2026 г.'],
    ['2025-12-31T12:00:00.000Z', '31 декабря 2025 г.'],
  ])('formatLongDate(%s) is %s', (iso, text) => {
    expect(formatLongDate(iso)).toBe(text);
  });

  it('formatLongDate keeps a text that is no date', () => {
    expect(formatLongDate('soon')).toBe('soon');
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [12345, '12\u00a0345'],
    [1234567, '1\u00a0234\u00a0567'],
  ])('formatCount(%d) groups digits in threes', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });

  it.each([
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [5000, '99+'],
  ])('formatNavBadge(%d) is %s', (count, text) => {
    expect(formatNavBadge(count)).toBe(text);
  });

  it.each([
    { loading: true, reported: 5, profile: 2, pending: 3, text: 'Загрузка…' },
    { loading: false, reported: 1, profile: 7, pending: 0, text: '1 друг' },
    { loading: false, reported: 0, profile: 7, pending: 0, text: '0 друзей' },
    { loading: false, reported: null, profile: 7, pending: 0, text: '7 друзей' },
    { loading: false, reported: null, profile: null, pending: 0, text: '0 друзей' },
    { loading: false, reported: 5, profile: null, pending: 3, text: '5 друзей · 3 заявок' },
  ])('friends summary $text', ({ loading, reported, profile, pending, text }) => {
    expect(friendsSummary(loading, reported, profile, pending)).toBe(text);
  });
});
