import { queryOptions, useQuery } from '@tanstack/react-query';
import type { User, UserStatus } from '../api/types';
import { UserAvatar } from '../shared/UserAvatar';
import { statusLabel, userDisplayName, USER_STATUS_OPTIONS } from '../shared/userText';
import { getAppVersion } from './appVersion';
import { CaretIcon, CheckIcon } from './icons';
import { MenuDropdown, useTitleBarMenu } from './titleBarMenu';

export interface AccountMenuProps {
  user: User;
  onLogout: () => void;
  onStatusChange?: (status: UserStatus) => void;
  avatarUrl?: string | null;
  square?: boolean;
  dropdownSide?: boolean;
}

export const appVersionOptions = queryOptions({ queryKey: ['app', 'version'], queryFn: getAppVersion });

/** The account button with its menu: who is signed in, the status picker, the version and log-out. */
export function AccountMenu({ user, onLogout, onStatusChange, avatarUrl, square = false, dropdownSide = false }: AccountMenuProps) {
  const menu = useTitleBarMenu({ closesOnEscape: true });
  // Asked once per menu; an answer after unmounting is dropped.
  const { data: version } = useQuery(appVersionOptions);

  const name = userDisplayName(user);
  const dropdownClass = dropdownSide ? 'titlebar-dropdown--account titlebar-dropdown--from-side' : 'titlebar-dropdown--account';
  return (
    <div className="account-menu-root relative" ref={menu.root}>
      <button
        type="button"
        className={square ? 'side-account-trigger' : 'account-trigger'}
        aria-label="Аккаунт"
        aria-haspopup="menu"
        {...menu.trigger}
      >
        <UserAvatar user={user} src={avatarUrl} square={square} />
        {!square && (
          <>
            <span className="account-display-name">{name}</span>
            <CaretIcon className={menu.open ? 'account-caret account-caret--open' : 'account-caret'} />
          </>
        )}
      </button>
      {menu.open && (
        <MenuDropdown className={dropdownClass}>
          <div className="account-dropdown-header">
            <UserAvatar user={user} src={avatarUrl} className="user-avatar--lg" />
            <div className="min-w-0">
              <div className="truncate text-sm font-semibold text-white">{name}</div>
              <div className="text-xs text-slate-500">@{user.login}</div>
              <div className="account-dropdown-status">
                <span className={`user-status-dot user-status-dot--sm user-status-dot--${user.status}`} />
                {statusLabel(user.status)}
              </div>
            </div>
          </div>
          <div className="titlebar-dropdown-divider" />
          <div className="account-status-section" role="group" aria-label="Статус">
            {USER_STATUS_OPTIONS.map((option) => {
              const current = option.value === user.status;
              return (
                <button
                  key={option.value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={current}
                  className={
                    current
                      ? 'titlebar-dropdown-item account-status-item account-status-item--active'
                      : 'titlebar-dropdown-item account-status-item'
                  }
                  onClick={() => {
                    if (!current) onStatusChange?.(option.value);
                  }}
                >
                  <span className={`user-status-dot user-status-dot--menu user-status-dot--${option.value}`} />
                  <span className="account-status-label">{option.label}</span>
                  {current && <CheckIcon />}
                </button>
              );
            })}
          </div>
          <div className="titlebar-dropdown-divider" />
          <div className="account-about-section" role="group" aria-label="О программе">
            <div className="account-about-label">О программе</div>
            <div className="account-about-version">Версия {version ?? 'Загрузка…'}</div>
          </div>
          <button
            type="button"
            role="menuitem"
            className="titlebar-dropdown-item titlebar-dropdown-item--danger"
            onClick={() => {
              menu.close();
              onLogout();
            }}
          >
            Выйти
          </button>
        </MenuDropdown>
      )}
    </div>
  );
}
