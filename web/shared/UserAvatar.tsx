// Temporary stand-in until the frame's shared avatar lands.
import { useEffect, useState } from 'react';
import type { User } from '../api/types';
import { initialsOf, statusLabel, userDisplayName } from '../store/session';

export function loginHue(login: string): number {
  let hue = 0;
  for (let i = 0; i < login.length; i += 1) hue = (hue + login.charCodeAt(i) * 17) % 360;
  return hue;
}

export interface UserAvatarProps {
  user: User;
  src?: string | null;
  className?: string;
  square?: boolean;
  status?: string;
  showStatus?: boolean;
}

export function UserAvatar({ user, src, className = '', square = false, status, showStatus = true }: UserAvatarProps) {
  const address = src !== undefined && src !== null ? src : user.avatar_url;
  const [usable, setUsable] = useState(true);
  useEffect(() => setUsable(true), [address]);
  const shown = status ?? user.status;
  const classes = `${square ? 'user-avatar user-avatar--square' : 'user-avatar'} ${className}`.trim();
  const face =
    typeof address === 'string' && address !== '' && usable ? (
      <img src={address} alt="" className={classes} onError={() => setUsable(false)} />
    ) : (
      <span className={classes} aria-hidden="true" style={{ background: `hsl(${loginHue(user.login)} 55% 42%)` }}>
        {initialsOf(userDisplayName(user))}
      </span>
    );
  if (!showStatus || !shown) return face;
  return (
    <span className={className.includes('user-avatar--lg') ? 'user-avatar-wrap user-avatar-wrap--lg' : 'user-avatar-wrap'}>
      {face}
      <span className={`user-status-dot user-status-dot--${shown}`} title={statusLabel(shown)} aria-hidden="true" />
    </span>
  );
}
