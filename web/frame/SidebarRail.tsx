import type { ApiClient } from '../api/client';
import type { Group, User } from '../api/types';
import { UserAvatar } from '../shared/UserAvatar';
import { ServerRail } from './ServerRail';

export interface SideAccountButtonProps {
  user: User;
  avatarUrl?: string | null;
  onGoHome: () => void;
  active: boolean;
}

export function SideAccountButton({ user, avatarUrl, onGoHome, active }: SideAccountButtonProps) {
  return (
    <div className="side-account">
      <button
        type="button"
        className={active ? 'side-account-trigger side-account-trigger--active' : 'side-account-trigger'}
        aria-label="На главную"
        title="На главную"
        onClick={onGoHome}
      >
        <UserAvatar user={user} src={avatarUrl} square />
      </button>
    </div>
  );
}

export interface SidebarRailProps {
  user: User;
  api: ApiClient;
  selectedServerId: number | null;
  onSelectServer: (group: Group) => void;
  onGoHome: () => void;
  autoSelectServer?: boolean;
}

export function SidebarRail({
  user,
  api,
  selectedServerId,
  onSelectServer,
  onGoHome,
  autoSelectServer = false,
}: SidebarRailProps) {
  return (
    <div className="sidebar-rail">
      <SideAccountButton user={user} onGoHome={onGoHome} active={selectedServerId === null} />
      <hr className="side-rail-divider" />
      <ServerRail
        api={api}
        selectedId={selectedServerId}
        onSelect={onSelectServer}
        autoSelectFirst={autoSelectServer}
      />
    </div>
  );
}
