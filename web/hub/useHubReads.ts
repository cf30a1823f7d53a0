// The home hub's own reads: the profile, the unread count, the conversation
// that the title bar asks for, and the open conversation's partner. Each
// answer is dropped once its cause has gone (an earlier client, user, request
// or partner, or the hub itself); a poll's answer also when one of a later
// read was applied first.

import { useEffect, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { Friend, User } from '../api/types';
import { failureText } from '../shared/failure';
import { useRequest } from '../shared/useRequest';
import { mergeProfile, sameProfile } from '../store/session';
import { HUB_DM_UNREAD_POLL_MS, HUB_PARTNER_POLL_MS } from './hubModel';

const PROFILE_FAILED = 'Не удалось загрузить профиль';

/**
 * The account profile, loaded for each client and account (not for each new
 * user record). A loaded profile whose user fields differ from the shown user
 * (as it is when the answer comes) is handed to `onUserUpdate`.
 */
export function useProfileLoad(api: ApiClient, user: User, onUserUpdate: (user: User) => void) {
  const { data, error, set } = useRequest(() => api.getAccountProfile(), [api, user.id], {
    onAnswer: (reply) => {
      const merged = mergeProfile(user, reply);
      if (!sameProfile(user, merged)) onUserUpdate(merged);
    },
  });
  return {
    profile: data ?? null,
    setProfile: set,
    profileError: error === undefined ? null : failureText(error, PROFILE_FAILED),
  };
}

/** The unread direct-message count: read at once and every HUB_DM_UNREAD_POLL_MS; failures keep the count. */
export function useDmUnreadCount(api: ApiClient) {
  const { data, refresh } = useRequest(() => api.getDmUnreadCount(), [api], { everyMs: HUB_DM_UNREAD_POLL_MS });
  return { unreadCount: data?.count ?? 0, readUnread: () => void refresh().catch(() => undefined) };
}

/**
 * A conversation asked for by the title bar: the friends page, and the friend
 * as partner when the friend list holds them; `onHandled` once the lookup ended.
 */
export function useConversationRequest(
  api: ApiClient,
  requestedUserId: number | null,
  showFriendsPage: () => void,
  setPartner: (friend: Friend) => void,
  onHandled: () => void,
) {
  useEffect(() => {
    if (requestedUserId !== null) showFriendsPage();
    // The page changes once per request, not for each new callback.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api, requestedUserId]);
  useRequest(requestedUserId === null ? null : () => api.getFriends(), [api, requestedUserId], {
    onAnswer: (friends) => {
      const found = friends.find((friend) => friend.id === requestedUserId);
      if (found) setPartner(found);
      onHandled();
    },
    onFailure: onHandled,
  });
}

/** The open conversation's partner, read again at once and every HUB_PARTNER_POLL_MS; a list without them keeps them. */
export function usePartnerReread(api: ApiClient, partnerId: number | null, setPartner: Dispatch<SetStateAction<Friend | null>>) {
  useRequest(partnerId === null ? null : () => api.getFriends(), [api, partnerId], {
    everyMs: HUB_PARTNER_POLL_MS,
    onAnswer: (friends) => {
      const found = friends.find((friend) => friend.id === partnerId);
      if (found) setPartner((shown) => (shown && shown.id === partnerId ? found : shown));
    },
  });
}
