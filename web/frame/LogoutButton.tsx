import { LogoutIcon } from './icons';
import { TitleBarTooltip } from './TitleBarTooltip';
import { stopMouseDown } from './titleBarMenu';

export interface LogoutButtonProps {
  onLogout: () => void;
}

export function LogoutButton({ onLogout }: LogoutButtonProps) {
  return (
    <TitleBarTooltip label="Выйти">
      <button type="button" className="titlebar-logout-btn" aria-label="Выйти" onMouseDown={stopMouseDown} onClick={onLogout}>
        <LogoutIcon />
      </button>
    </TitleBarTooltip>
  );
}
