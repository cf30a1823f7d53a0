import { normalizeStatus, type Friend, type User } from '../api/types';

/** What a friend record carries about the person; the status may be any text, or none. */
export type FriendFields = Pick<Friend, 'id' | 'login' | 'display_name' | 'avatar_url'> & { status?: unknown };

/**
 * The user record that the avatar and the name helpers take, made of a friend
 * (of the friends list or of a conversation): banner and biography empty, a
 * status other than the four read as "online".
 */
export function friendToUser(friend: FriendFields): User {
  return {
    id: friend.id,
    login: friend.login,
    display_name: friend.display_name,
    avatar_url: friend.avatar_url,
    banner_url: null,
    bio: null,
    status: normalizeStatus(friend.status),
  };
}
