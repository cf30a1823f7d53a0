import type { Friend } from '../api/types';
import { UserAvatar } from '../shared/UserAvatar';
import { friendToUser } from '../shared/friendUser';
import { userDisplayName } from '../shared/userText';
import { isPresenceOnline, presenceLabel } from './presence';

/** A friend's avatar, name, login and presence: the same in the three tabs of the friends page. */
export function FriendBlock({ friend }: { friend: Friend }) {
  const presence = presenceLabel(friend);
  return (
    <>
      <UserAvatar user={friendToUser(friend)} className="hub-friend-avatar" showStatus={isPresenceOnline(friend)} />
      <span className="hub-friend-info">
        <span className="hub-friend-name">{userDisplayName(friend)}</span>
        <span className="hub-friend-login">@{friend.login}</span>
        <span className={presence.isOnline ? 'hub-friend-presence hub-friend-presence--online' : 'hub-friend-presence'}>
          {presence.label}
        </span>
      </span>
    </>
  );
}
