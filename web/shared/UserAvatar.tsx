import { useState } from 'react';
import type { User } from '../api/types';
import { initialsOf, statusLabel, userDisplayName } from './userText';

/** A hue (0–359) from a login, the same for the avatar's initials and the hub's default banner. */
export function loginHue(login: string): number {
  let hue = 0;
  for (let i = 0; i < login.length; i += 1) hue = (hue + login.charCodeAt(i) * 17) % 360;
  return hue;
}

export interface UserAvatarProps {
  user: Pick<User, 'login' | 'display_name' | 'avatar_url' | 'status'>;
  /** Replaces the user's picture when given (null or absent: not given). */
  src?: string | null;
  className?: string;
  square?: boolean;
  /** Shown instead of the user's status when given. */
  status?: string | null;
  showStatus?: boolean;
}

/** A person: the picture, else initials on the login's hue, with an optional presence dot. */
export function UserAvatar({ user, src, className = '', square = false, status, showStatus = true }: UserAvatarProps) {
  const address = src !== undefined && src !== null ? src : user.avatar_url;
  const shownStatus = status !== undefined && status !== null ? status : user.status;
  const classes = `${square ? 'user-avatar user-avatar--square' : 'user-avatar'} ${className}`.trim();

  const [usable, setUsable] = useState(true);
  const [usableFor, setUsableFor] = useState(address);
  if (usableFor !== address) {
    // A new address gets a new chance, before this render draws it.
    setUsableFor(address);
    setUsable(true);
  }

  const face =
    typeof address === 'string' && address !== '' && usable ? (
      <img src={address} alt="" className={classes} onError={() => setUsable(false)} />
    ) : (
      <span
        className={classes}
        aria-hidden="true"
        style={{ backgroundColor: `hsl(${loginHue(user.login)} 55% 42%)` }}
      >
        {initialsOf(userDisplayName(user))}
      </span>
    );

  if (!showStatus || !shownStatus) return face;
  const wrapClass = className.split(/\s+/).includes('user-avatar--lg') ? 'user-avatar-wrap user-avatar-wrap--lg' : 'user-avatar-wrap';
  return (
    <span className={wrapClass}>
      {face}
      <span
        className={`user-status-dot user-status-dot--${shownStatus}`}
        title={statusLabel(shownStatus)}
        aria-hidden="true"
      />
    </span>
  );
}
