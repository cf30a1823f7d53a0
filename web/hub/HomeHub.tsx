import { useMemo, useState } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, User } from '../api/types';
import { loginHue } from '../shared/UserAvatar';
import { DmChat } from './DmChat';
import { FeedPage } from './FeedPage';
import { FriendsPanel } from './FriendsPanel';
import { HelpPage } from './HelpPage';
import { HubSidebar } from './HubSidebar';
import { HubToolbar } from './HubToolbar';
import { friendsSummary, greetingForNow, type HubPage } from './hubModel';
import { ProfileEditModal } from './profile/ProfileEditModal';
import { PictureCropDialog } from './profile/PicturePicker';
import { ProfilePage } from './profile/ProfilePage';
import { useProfileEditor } from './profile/useProfileEditor';
import { SettingsPage } from './SettingsPage';
import { useFriends } from './useFriends';
import { useConversationRequest, useDmUnreadCount, usePartnerReread, useProfileLoad } from './useHubReads';
import { usePresencePing } from './usePresencePing';

export interface HomeHubProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
  requestedDmUserId: number | null;
  onDmRequestHandled: () => void;
}

/** The home view of the signed-in user: sidebar, toolbar, the five pages and the profile's dialogs. */
export function HomeHub({ user, api, onUserUpdate, requestedDmUserId = null, onDmRequestHandled }: HomeHubProps) {
  const [page, setPage] = useState<HubPage>('profile');
  const [picked, setPartner] = useState<Friend | null>(null);
  // The partner as the re-read last found them, else as picked.
  const partner = usePartnerReread(api, picked?.id ?? null) ?? picked;
  const [greeting] = useState(() => greetingForNow());
  const bannerHue = useMemo(() => loginHue(user.login), [user.login]);

  const { profile, setProfile, profileError } = useProfileLoad(api, user, onUserUpdate);
  const editor = useProfileEditor({ user, api, profile, setProfile, onUserUpdate });
  usePresencePing(api);
  const { unreadCount, readUnread } = useDmUnreadCount(api);
  useConversationRequest(api, requestedDmUserId, () => setPage('friends'), setPartner, onDmRequestHandled);
  const friends = useFriends(api, page === 'friends' && partner === null);
  // The profile's friends are as many as the last list read says.
  const shownProfile = useMemo(
    () => (profile && friends.friendCount !== null ? { ...profile, friends_count: friends.friendCount } : profile),
    [profile, friends.friendCount],
  );

  const selectPage = (next: HubPage) => {
    if (next !== 'friends' && next !== 'profile') setPartner(null);
    setPage(next);
  };

  const backFromDm = () => {
    setPartner(null);
    readUnread();
  };

  const summary =
    page === 'friends' ? friendsSummary(friends.loading, friends.friendCount, profile?.friends_count ?? null, friends.requests.length) : null;
  const inConversation = page === 'friends' && partner !== null;

  let content;
  if (page === 'profile') {
    content = <ProfilePage user={user} profile={shownProfile} profileError={profileError} bannerHue={bannerHue} editor={editor} />;
  } else if (page === 'feed') {
    content = <FeedPage api={api} />;
  } else if (page === 'friends') {
    content = partner ? (
      <DmChat api={api} currentUserId={user.id} friend={partner} />
    ) : (
      <FriendsPanel friends={friends} onOpenDm={setPartner} />
    );
  } else if (page === 'support') {
    content = <HelpPage />;
  } else {
    content = <SettingsPage api={api} />;
  }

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
      <ProfileEditModal editor={editor} />
      <PictureCropDialog request={editor.cropRequest} onConfirm={editor.confirmCrop} onCancel={editor.cancelCrop} />
    </section>
  );
}
