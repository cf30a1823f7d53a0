// The home hub's own reads: the profile, the unread count, the conversation
// that the title bar asks for, and the open conversation's partner. Each is a
// query keyed by its cause (the client, and the user, request or partner), so
// an answer is dropped once its cause has gone, or the hub itself.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { AccountProfile, Friend, User } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useAnswers, useShownFailure } from '../shared/queries';
import { mergeProfile, sameProfile } from '../store/session';
import { HUB_DM_UNREAD_POLL_MS, HUB_PARTNER_POLL_MS } from './hubModel';

const PROFILE_FAILED = 'Не удалось загрузить профиль';

const profileKey = (client: number, userId: number) => ['hub', 'profile', client, userId];

/**
 * The account profile, loaded for each client and account (not for each new
 * user record). A loaded profile whose user fields differ from the shown user
 * (as it is when the answer comes) is handed to `onUserUpdate`.
 */
export function useProfileLoad(api: ApiClient, user: User, onUserUpdate: (user: User) => void) {
  const queries = useQueryClient();
  const client = clientKey(api);
  const queryKey = profileKey(client, user.id);
  const read = useQuery({ queryKey, queryFn: () => api.getAccountProfile() });
  const { failed, failure } = useShownFailure(read);
  useAnswers<AccountProfile>(queryKey, {
    onAnswer: (reply) => {
      const merged = mergeProfile(user, reply);
      if (!sameProfile(user, merged)) onUserUpdate(merged);
    },
  });
  // The profile page changes the shown profile in place after a save.
  const setProfile = useCallback<Dispatch<SetStateAction<AccountProfile | undefined>>>(
    (next) => queries.setQueryData<AccountProfile>(profileKey(client, user.id), next),
    [queries, client, user.id],
  );
  return {
    profile: read.data ?? null,
    setProfile,
    profileError: failed ? failureText(failure, PROFILE_FAILED) : null,
  };
}

/** The unread direct-message count: read at once and every HUB_DM_UNREAD_POLL_MS; failures keep the count. */
export function useDmUnreadCount(api: ApiClient) {
  const { data, refetch } = useQuery({
    queryKey: ['hub', 'dmUnread', clientKey(api)],
    queryFn: () => api.getDmUnreadCount(),
    refetchInterval: HUB_DM_UNREAD_POLL_MS,
    refetchIntervalInBackground: true,
  });
  return { unreadCount: data?.count ?? 0, readUnread: () => void refetch() };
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
  const queryKey = ['hub', 'requestedConversation', clientKey(api), requestedUserId];
  useQuery({ queryKey, queryFn: () => api.getFriends(), enabled: requestedUserId !== null });
  useAnswers<Friend[]>(queryKey, {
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
  const queryKey = ['hub', 'partner', clientKey(api), partnerId];
  useQuery({
    queryKey,
    queryFn: () => api.getFriends(),
    enabled: partnerId !== null,
    refetchInterval: HUB_PARTNER_POLL_MS,
    refetchIntervalInBackground: true,
  });
  useAnswers<Friend[]>(queryKey, {
    onAnswer: (friends) => {
      const found = friends.find((friend) => friend.id === partnerId);
      if (found) setPartner((shown) => (shown && shown.id === partnerId ? found : shown));
    },
  });
}
