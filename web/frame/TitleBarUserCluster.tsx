import type { ApiClient } from '../api/client';
import type { User, UserStatus } from '../api/types';
import { UpdateIndicator } from '../updates/UpdateIndicator';
import type { UpdatePhase } from '../updates/useAppUpdater';
import { AccountMenu } from './AccountMenu';
import { DmRecentDropdown } from './DmRecentDropdown';
import { NotificationsDropdown } from './NotificationsDropdown';
import { stopMouseDown } from './titleBarMenu';

export interface TitleBarUserClusterProps {
  user: User;
  api: ApiClient;
  onLogout: () => void;
  onOpenDm: (userId: number) => void;
  onStatusChange?: (status: UserStatus) => void;
  avatarUrl?: string | null;
  updatePhase?: UpdatePhase;
  updateProgress?: number;
  updateVersion?: string | null;
  onUpdateIndicatorClick?: () => void;
}

const noop = () => undefined;

export function TitleBarUserCluster({
  user,
  api,
  onLogout,
  onOpenDm,
  onStatusChange,
  avatarUrl,
  updatePhase = 'idle',
  updateProgress = 0,
  updateVersion = null,
  onUpdateIndicatorClick = noop,
}: TitleBarUserClusterProps) {
  return (
    <div className="titlebar-pill titlebar-user-cluster" onMouseDown={stopMouseDown}>
      <DmRecentDropdown api={api} onOpenDm={onOpenDm} limit={10} />
      <NotificationsDropdown api={api} />
      <UpdateIndicator phase={updatePhase} progress={updateProgress} version={updateVersion} onClick={onUpdateIndicatorClick} />
      <span className="titlebar-vdivider shrink-0" aria-hidden="true" />
      <AccountMenu user={user} onLogout={onLogout} onStatusChange={onStatusChange} avatarUrl={avatarUrl} />
    </div>
  );
}
