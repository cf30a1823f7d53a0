// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Friend } from '../api/types';
import { isPresenceOnline, ONLINE_WINDOW_MS, presenceLabel } from './presence';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();

function friend(over: Partial<Friend> = {}): Friend {
  return {
    id: 7,
    login: 'bob',
    display_name: 'Bob',
    avatar_url: null,
    status: 'online',
    is_online: true,
    last_seen_at: ago(60000),
    ...over,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('presence', () => {
  it.each([
    ['online, seen a minute ago', {}, true, 'В сети', true],
    ['seen exactly at the window edge', { last_seen_at: ago(ONLINE_WINDOW_MS) }, true, 'В сети', true],
    ['seen one millisecond past the window', { last_seen_at: ago(ONLINE_WINDOW_MS + 1) }, false, 'Был(а) в сети 2 мин. назад', false],
    ['seen in the future', { last_seen_at: ago(-5000) }, false, 'Был(а) в сети только что', false],
    ['seen now', { last_seen_at: ago(0) }, true, 'В сети', true],
    ['idle and online', { status: 'idle' as const }, true, 'Не активен', false],
    ['do not disturb and online', { status: 'dnd' as const }, true, 'Не беспокоить', false],
    ['invisible with a last-seen time', { status: 'invisible' as const }, false, 'Был(а) в сети 1 мин. назад', false],
    ['invisible, never seen', { status: 'invisible' as const, last_seen_at: null }, false, 'Не в сети', false],
    ['not marked online, recent', { is_online: false }, false, 'Был(а) в сети 1 мин. назад', false],
    ['marked online, never seen', { last_seen_at: null }, false, 'Не в сети', false],
    ['an empty last-seen text', { last_seen_at: '' }, false, 'Не в сети', false],
    ['seen three hours ago', { is_online: false, last_seen_at: ago(3 * 3600 * 1000) }, false, 'Был(а) в сети 3 ч. назад', false],
  ])('%s', (_name, over, online, label, isOnline) => {
    const f = friend(over);
    expect(isPresenceOnline(f)).toBe(online);
    expect(presenceLabel(f)).toEqual({ label, isOnline });
  });

  it('a last-seen text that cannot be read is not online', () => {
    expect(isPresenceOnline(friend({ last_seen_at: 'yesterday' }))).toBe(false);
  });
});
