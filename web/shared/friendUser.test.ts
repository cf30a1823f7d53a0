// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { friendToUser } from './friendUser';

describe('friendToUser', () => {
  const friend = { id: 7, login: 'bob', display_name: 'Bob', avatar_url: 'https://x/a.png' };

  it('keeps the shown fields and leaves banner and biography empty', () => {
    expect(friendToUser({ ...friend, status: 'dnd' })).toEqual({
      id: 7,
      login: 'bob',
      display_name: 'Bob',
      avatar_url: 'https://x/a.png',
      banner_url: null,
      bio: null,
      status: 'dnd',
    });
  });

  it.each([
    ['absent', undefined],
    ['null', null],
    ['empty', ''],
    ['unknown', 'away'],
  ])('a status that is %s reads as online', (_name, status) => {
    expect(friendToUser({ ...friend, status }).status).toBe('online');
  });
});
