import type { User } from '../api/types';
import { HomeIcon } from '../shared/HomeIcon';
import { UserAvatar } from '../shared/UserAvatar';
import { userDisplayName } from '../shared/userText';
import { HUB_NAV_IMAGES, HUB_NAV_MAIN, HUB_NAV_OTHER, formatNavBadge, type HubNavEntry, type HubPage } from './hubModel';

/** The picture of a navigation entry, or its glyph when it has none. */
export function HubNavIcon({ id, fallback }: { id: HubPage; fallback: string }) {
  const picture = HUB_NAV_IMAGES[id];
  if (!picture) return <>{fallback}</>;
  return <img src={picture} alt="" className="hub-nav-item-img" />;
}

export interface HubSidebarProps {
  user: User;
  greeting: string;
  page: HubPage;
  unreadCount: number;
  onOpenProfile: () => void;
  onSelect: (page: HubPage) => void;
}

function navButtonClass(active: boolean, extra = ''): string {
  return ['hub-nav-btn', extra, active ? 'hub-nav-btn--active' : ''].filter(Boolean).join(' ');
}

function NavGroupHead({ label }: { label: string }) {
  return (
    <div className="hub-nav-group-head">
      <span className="hub-nav-label">{label}</span>
      <span className="hub-nav-fade-line" aria-hidden="true" />
    </div>
  );
}

function NavButton({ entry, active, badge, onSelect }: { entry: HubNavEntry; active: boolean; badge?: number; onSelect: (page: HubPage) => void }) {
  const hasPicture = HUB_NAV_IMAGES[entry.id] !== undefined;
  return (
    <button type="button" className={navButtonClass(active)} aria-current={active ? 'page' : undefined} onClick={() => onSelect(entry.id)}>
      <span className={hasPicture ? 'hub-nav-icon hub-nav-icon--img' : 'hub-nav-icon'}>
        <HubNavIcon id={entry.id} fallback={entry.icon} />
      </span>
      <span>{entry.label}</span>
      {badge !== undefined && badge > 0 && (
        <span className="hub-nav-badge" aria-label={`Непрочитанных сообщений: ${badge}`}>
          {formatNavBadge(badge)}
        </span>
      )}
    </button>
  );
}

export function HubSidebar({ user, greeting, page, unreadCount, onOpenProfile, onSelect }: HubSidebarProps) {
  const onProfile = page === 'profile';
  return (
    <aside className="hub-sidebar hub-tile">
      <div className="hub-profile">
        <button type="button" className="hub-profile-avatar-btn" aria-label="Открыть профиль" onClick={onOpenProfile}>
          <UserAvatar user={user} square className="hub-profile-avatar" />
        </button>
        <button type="button" className="hub-profile-name-btn" onClick={onOpenProfile}>
          <span className="hub-greeting">{greeting},</span>
          <span className={onProfile ? 'hub-username hub-username--active' : 'hub-username'}>{userDisplayName(user)}</span>
        </button>
        <span className="hub-profile-divider" aria-hidden="true" />
        <button
          type="button"
          className={navButtonClass(onProfile, 'hub-nav-btn--profile-slot')}
          aria-current={onProfile ? 'page' : undefined}
          onClick={onOpenProfile}
        >
          <span className="hub-nav-icon">
            <HomeIcon />
          </span>
          <span>Панель</span>
        </button>
      </div>

      <NavGroupHead label="Навигация" />
      <nav className="hub-nav-list" aria-label="Разделы">
        {HUB_NAV_MAIN.map((entry) => (
          <NavButton
            key={entry.id}
            entry={entry}
            active={page === entry.id}
            badge={entry.id === 'friends' ? unreadCount : undefined}
            onSelect={onSelect}
          />
        ))}
      </nav>

      <NavGroupHead label="Прочее" />
      <nav className="hub-nav-list" aria-label="Прочее">
        {HUB_NAV_OTHER.map((entry) => (
          <NavButton key={entry.id} entry={entry} active={page === entry.id} onSelect={onSelect} />
        ))}
      </nav>

      <div className="hub-promo">
        <div className="hub-promo-icon" aria-hidden="true">
          +
        </div>
        <p className="hub-promo-title">Найти друзей</p>
        <p className="hub-promo-text">Импортируйте контакты или пригласите по ссылке.</p>
        <button type="button" className="hub-promo-btn">
          Пригласить
        </button>
      </div>
    </aside>
  );
}
