import type { AccountProfile, User } from '../../api/types';
import { UserAvatar } from '../../shared/UserAvatar';
import { displayNameFromLogin } from '../../shared/userText';
import { formatCount, formatLongDate } from '../hubModel';
import { bannerStyle } from '../image/banner';
import { AchievementCard } from './AchievementCard';
import { PicturePicker } from './PicturePicker';
import { currentBanner, currentBio, DISPLAY_NAME_MAX_LENGTH } from './profileEdit';
import { StatTile } from './StatTile';
import type { ProfileEditor } from './useProfileEditor';

export interface ProfilePageProps {
  user: User;
  profile: AccountProfile | null;
  profileError: string | null;
  bannerHue: number;
  editor: ProfileEditor;
}

const PENDING = '…';

export function ProfilePage({ user, profile, profileError, bannerHue, editor }: ProfilePageProps) {
  const { busy } = editor;
  const bio = currentBio(profile, user);
  const achievements = profile?.achievements ?? [];
  const unlocked = achievements.filter((item) => item.unlocked_at).length;
  const banner = bannerStyle(currentBanner(profile, user), bannerHue);
  // Over a picture the badges show it blurred (a blurred copy of it in each);
  // over a gradient a blur would change nothing.
  const picture = Boolean(banner.backgroundImage);
  const heroClass = picture ? 'hub-hero hub-hero--profile hub-hero--picture' : 'hub-hero hub-hero--profile';
  const badgeBackdrop = picture ? <span className="hub-pill-backdrop" style={banner} aria-hidden="true" /> : null;

  return (
    <>
      <section className={heroClass} aria-labelledby="hub-profile-name-label">
        <div className="hub-hero-bg" style={banner} aria-hidden="true" />
        <div className="hub-hero-badges">
          <span className="hub-pill">
            {badgeBackdrop}
            <span className="hub-status-dot hub-status-dot--sm" aria-hidden="true" /> В сети
          </span>
          <span className="hub-pill">
            {badgeBackdrop}@{user.login}
          </span>
        </div>
        <div className="hub-hero-inner">
          <div className="hub-hero-avatar-wrap">
            <UserAvatar user={user} className="hub-hero-avatar" />
            <PicturePicker picture="avatar" busy={busy} onFile={(file) => void editor.pickPicture('avatar', file)} />
          </div>
          <div className="hub-hero-copy">
            <label id="hub-profile-name-label" className="hub-hero-field-label" htmlFor="hub-display-name">
              Имя
            </label>
            <input
              id="hub-display-name"
              className="hub-hero-name-input"
              maxLength={DISPLAY_NAME_MAX_LENGTH}
              disabled={busy}
              placeholder={displayNameFromLogin(user.login)}
              value={editor.nameDraft}
              onChange={(event) => editor.setNameDraft(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') {
                  event.preventDefault();
                  void editor.saveName();
                }
              }}
            />
            <p className="hub-hero-login">Логин для входа: @{user.login}</p>
            <p className="hub-hero-sub">{bio !== null && bio.trim() !== '' ? bio : 'Добавьте описание в «Изменить профиль»'}</p>
            <div className="hub-hero-profile-actions">
              <button type="button" className="hub-hero-save-btn" disabled={busy} onClick={() => void editor.saveName()}>
                Сохранить имя
              </button>
              <button type="button" className="hub-hero-edit-profile-btn" disabled={busy} onClick={editor.openDialog}>
                Изменить профиль
              </button>
            </div>
            {editor.editError && (
              <p className="hub-hero-edit-error" role="alert">
                {editor.editError}
              </p>
            )}
          </div>
        </div>
      </section>

      {profileError && (
        <div className="hub-panel-error" role="alert">
          {profileError}
        </div>
      )}

      <section className="hub-section" aria-labelledby="account-heading">
        <div className="hub-section-head">
          <h2 id="account-heading" className="hub-section-title">
            Аккаунт
          </h2>
          <p className="hub-section-sub">Сводка по вашему профилю</p>
        </div>
        <div className="hub-stat-grid">
          <StatTile label="Дата регистрации" value={profile ? formatLongDate(profile.registered_at) : PENDING} />
          <StatTile label="Сообщений отправлено" value={profile ? formatCount(profile.messages_sent) : PENDING} />
          <StatTile label="Друзей" value={profile ? String(profile.friends_count) : PENDING} />
        </div>
      </section>

      <section className="hub-section" aria-labelledby="achievements-heading">
        <div className="hub-section-head">
          <h2 id="achievements-heading" className="hub-section-title">
            Достижения
          </h2>
          <p className="hub-section-sub">{profile ? `${unlocked} из ${achievements.length} получено` : 'Загрузка…'}</p>
        </div>
        <div className="hub-achievements">
          {achievements.map((item) => (
            <AchievementCard key={item.id} item={item} />
          ))}
        </div>
      </section>
    </>
  );
}
