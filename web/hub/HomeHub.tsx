import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { AccountProfile, Friend, User } from '../api/types';
import { failureText } from '../shared/failure';
import { useLatest } from '../shared/latest';
import { loginHue } from '../shared/UserAvatar';
import { mergeProfile, sameProfile } from '../store/session';
import { DmChat } from './DmChat';
import { FeedPage } from './FeedPage';
import { FriendsPanel } from './FriendsPanel';
import { HelpPage } from './HelpPage';
import { HubSidebar } from './HubSidebar';
import { HubToolbar } from './HubToolbar';
import {
  HUB_DM_UNREAD_POLL_MS,
  HUB_PARTNER_POLL_MS,
  HUB_PRESENCE_PING_MS,
  friendsSummary,
  greetingForNow,
  type HubPage,
} from './hubModel';
import {
  AVATAR_CROP_ASPECT,
  BANNER_CROP_ASPECT,
  cropAvatarToDataUrl,
  cropBannerToDataUrl,
} from './image/imageTools';
import { ImageCropModal } from './image/ImageCropModal';
import { ProfileEditModal } from './profile/ProfileEditModal';
import { ProfilePage } from './profile/ProfilePage';
import { useProfileEditor } from './profile/useProfileEditor';
import { SettingsPage } from './SettingsPage';

export interface HomeHubProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
  requestedDmUserId: number | null;
  onDmRequestHandled: () => void;
}

/** A list answer as a list: anything else counts as empty. */
function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** Calls fn at once and then every period ms, until the effect ends. */
function useEvery(period: number, fn: (() => void) | null, restartKey: unknown) {
  useEffect(() => {
    if (!fn) return;
    fn();
    const timer = window.setInterval(fn, period);
    return () => window.clearInterval(timer);
    // fn is made for its key: the period starts again only when the key changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [period, restartKey]);
}

/** The home view of the signed-in user: sidebar, toolbar, the five pages and the profile's dialogs. */
export function HomeHub({ user, api, onUserUpdate, requestedDmUserId = null, onDmRequestHandled }: HomeHubProps) {
  const [page, setPage] = useState<HubPage>('profile');
  const [profile, setProfile] = useState<AccountProfile | null>(null);
  const [profileError, setProfileError] = useState<string | null>(null);
  const [partner, setPartner] = useState<Friend | null>(null);
  const [unreadCount, setUnreadCount] = useState(0);
  const [friendCount, setFriendCount] = useState<number | null>(null);
  const [pendingCount, setPendingCount] = useState(0);
  const [friendsLoading, setFriendsLoading] = useState(false);
  const [greeting] = useState(() => greetingForNow());
  const bannerHue = useMemo(() => loginHue(user.login), [user.login]);

  const editor = useProfileEditor({ user, api, profile, setProfile, onUserUpdate });

  // Answers that arrive later meet the user and the root's callbacks as they are then.
  const latest = useRef({ user, onUserUpdate, onDmRequestHandled });
  useEffect(() => {
    latest.current = { user, onUserUpdate, onDmRequestHandled };
  });

  // Each answer below is dropped once its cause has gone: an earlier client,
  // user, request or partner, or the hub itself; a poll's answer also when one
  // of a later read was applied first.
  const userId = user.id;
  const profileLoads = useLatest(api, userId);
  const unreadReads = useLatest(api);
  const dmRequests = useLatest(api, requestedDmUserId);
  const partnerId = partner?.id ?? null;
  const partnerReads = useLatest(api, partnerId);

  // The profile load.
  useEffect(() => {
    const token = profileLoads.issue();
    api.getAccountProfile().then(
      (reply) =>
        token.apply(() => {
          if (typeof reply !== 'object' || reply === null) {
            setProfileError('Не удалось загрузить профиль');
            return;
          }
          setProfile(reply);
          setProfileError(null);
          const shown = latest.current.user;
          const merged = mergeProfile(shown, reply);
          if (!sameProfile(shown, merged)) latest.current.onUserUpdate(merged);
        }),
      (failure) => token.apply(() => setProfileError(failureText(failure, 'Не удалось загрузить профиль'))),
    );
    // Loads again for a new client or another account, not for each new user record.
  }, [api, profileLoads, userId]);

  // Presence: at once and every minute while the hub is shown.
  useEvery(HUB_PRESENCE_PING_MS, () => void api.pingPresence().catch(() => undefined), api);

  const readUnread = useCallback(() => {
    const token = unreadReads.issue();
    api.getDmUnreadCount().then(
      (reply) => {
        if (reply && typeof reply.count === 'number') token.apply(() => setUnreadCount(reply.count));
      },
      () => undefined,
    );
  }, [api, unreadReads]);
  useEvery(HUB_DM_UNREAD_POLL_MS, readUnread, readUnread);

  // A conversation asked for by the title bar.
  useEffect(() => {
    if (requestedDmUserId === null) return;
    const token = dmRequests.issue();
    setPage('friends');
    api
      .getFriends()
      .then(
        (friends) => {
          const found = asList<Friend>(friends).find((friend) => friend.id === requestedDmUserId);
          if (found) token.apply(() => setPartner(found));
        },
        () => undefined,
      )
      .finally(() => token.apply(() => latest.current.onDmRequestHandled()));
  }, [requestedDmUserId, api, dmRequests]);

  // The partner's name and presence, re-read while a conversation is open.
  useEffect(() => {
    if (partnerId === null) return;
    const reread = () => {
      const token = partnerReads.issue();
      api.getFriends().then(
        (friends) => {
          const found = asList<Friend>(friends).find((friend) => friend.id === partnerId);
          token.apply(() => {
            if (found) setPartner((shown) => (shown && shown.id === partnerId ? found : shown));
          });
        },
        () => undefined,
      );
    };
    reread();
    const timer = window.setInterval(reread, HUB_PARTNER_POLL_MS);
    return () => window.clearInterval(timer);
  }, [api, partnerId, partnerReads]);

  const selectPage = (next: HubPage) => {
    if (next !== 'friends' && next !== 'profile') setPartner(null);
    setPage(next);
  };

  const backFromDm = () => {
    setPartner(null);
    readUnread();
  };

  const onFriendsCountChange = useCallback((count: number) => {
    setFriendCount(count);
    setProfile((loaded) => (loaded && loaded.friends_count !== count ? { ...loaded, friends_count: count } : loaded));
  }, []);

  const summary = page === 'friends' ? friendsSummary(friendsLoading, friendCount, profile?.friends_count ?? null, pendingCount) : null;
  const inConversation = page === 'friends' && partner !== null;

  let content;
  if (page === 'profile') {
    content = <ProfilePage user={user} profile={profile} profileError={profileError} bannerHue={bannerHue} editor={editor} />;
  } else if (page === 'feed') {
    content = <FeedPage api={api} />;
  } else if (page === 'friends') {
    content = partner ? (
      <DmChat api={api} currentUserId={user.id} friend={partner} />
    ) : (
      <FriendsPanel
        api={api}
        onOpenDm={setPartner}
        onFriendsCountChange={onFriendsCountChange}
        onPendingCountChange={setPendingCount}
        onLoadingChange={setFriendsLoading}
      />
    );
  } else if (page === 'support') {
    content = <HelpPage />;
  } else {
    content = <SettingsPage api={api} />;
  }

  const crop = editor.cropRequest;
  return (
    <section className="hub" aria-label="Главная">
      <HubSidebar
        user={user}
        greeting={greeting}
        page={page}
        unreadCount={unreadCount}
        onOpenProfile={() => setPage('profile')}
        onSelect={selectPage}
      />
      <div className="hub-main">
        <HubToolbar page={page} friendsSummary={summary} dmFriend={inConversation ? partner : null} onBackFromDm={backFromDm} />
        <div className={inConversation ? 'hub-scroll hub-scroll--full hub-tile' : 'hub-scroll hub-tile'}>{content}</div>
      </div>
      <ProfileEditModal
        open={editor.dialogOpen}
        saving={editor.busy}
        error={editor.editError}
        bioDraft={editor.bioDraft}
        bannerDraft={editor.bannerDraft}
        bannerUrlDraft={editor.linkDraft}
        onBioChange={editor.setBioDraft}
        onBannerDraftChange={editor.chooseBanner}
        onBannerUrlDraftChange={editor.setLinkDraft}
        onBannerFile={(file) => void editor.pickBanner(file)}
        onClose={editor.closeDialog}
        onSave={() => void editor.saveDialog()}
      />
      <ImageCropModal
        open={crop !== null}
        title={crop?.target === 'banner' ? 'Обрезка баннера' : 'Обрезка аватара'}
        imageSrc={crop?.imageSrc ?? ''}
        aspect={crop?.target === 'banner' ? BANNER_CROP_ASPECT : AVATAR_CROP_ASPECT}
        cropShape={crop?.target === 'banner' ? 'rect' : 'round'}
        wide={crop?.target === 'banner'}
        cropToDataUrl={crop?.target === 'banner' ? cropBannerToDataUrl : cropAvatarToDataUrl}
        onConfirm={editor.confirmCrop}
        onCancel={editor.cancelCrop}
      />
    </section>
  );
}
