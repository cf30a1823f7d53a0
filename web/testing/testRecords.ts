// Records that the root's tests share: the signed-in user, her profile as the
// server reads it back, and a token that carries a payload.
import type { AccountProfile, User } from '../api/types';

export const alice: User = {
  id: 5,
  login: 'alice',
  display_name: 'Alice',
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: 'online',
};

const { id: _id, ...person } = alice;

export const profile = (changes: Partial<AccountProfile> = {}): AccountProfile => ({
  ...person,
  registered_at: '2026-01-01T00:00:00Z',
  messages_sent: 0,
  friends_count: 0,
  achievements: [],
  ...changes,
});

/** A token of three parts whose middle one is `payload`, as the server's tokens are. */
export const jwt = (payload: object) => `h.${btoa(JSON.stringify(payload)).replace(/=+$/, '')}.s`;
