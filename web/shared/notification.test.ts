// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Notification } from '../api/types';
import { notificationActor, notificationEmoji } from './notification';

const base: Notification = { id: 1, type: 'system', title: 't', body: 'b', created_at: '2026-01-01T00:00:00Z', read_at: null };

describe('notificationActor', () => {
  it.each<[string, Notification['metadata']]>([
    ['no metadata', undefined],
    ['null metadata', null],
    ['no actor id', { actor_login: 'bob' }],
    ['actor id 0', { actor_user_id: 0, actor_login: 'bob' }],
    ['actor id empty', { actor_user_id: '' as never, actor_login: 'bob' }],
    ['no login', { actor_user_id: 2 }],
    ['empty login', { actor_user_id: 2, actor_login: '' }],
  ])('%s → null', (_name, metadata) => {
    expect(notificationActor({ ...base, metadata })).toBeNull();
  });

  it('makes an online user of the actor, whatever the type', () => {
    expect(notificationActor({ ...base, type: 'mention', metadata: { actor_user_id: 2, actor_login: 'bob' } })).toEqual({
      id: 2,
      login: 'bob',
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: 'online',
    });
    expect(
      notificationActor({
        ...base,
        metadata: { actor_user_id: 3, actor_login: 'eve', actor_display_name: 'Eve', actor_avatar_url: '/e.png' },
      }),
    ).toMatchObject({ id: 3, display_name: 'Eve', avatar_url: '/e.png' });
  });
});

describe('notificationEmoji', () => {
  it.each([
    ['friend_request_received', '👋'],
    ['friend_request_accepted', '🤝'],
    ['system', '🔔'],
    ['mention', '🔔'],
    ['toString', '🔔'],
    ['', '🔔'],
  ])('%j → %s', (type, emoji) => {
    expect(notificationEmoji(type)).toBe(emoji);
  });
});
