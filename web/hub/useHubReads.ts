// The home hub's own reads: the profile, the unread count, the conversation
// that the title bar asks for, and the open conversation's partner.

import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useEffectEvent, type Dispatch, type SetStateAction } from 'react';
import type { ApiClient } from '../api/client';
import type { AccountProfile, Friend, User } from '../api/types';
import { failureText } from '../shared/failure';
import { clientKey, useShownFailure } from '../shared/queries';
import { mergeProfile, sameProfile } from '../store/session';
import { HUB_DM_UNREAD_POLL_MS, HUB_PARTNER_POLL_MS } from './hubModel';

const PROFILE_FAILED = 'Не удалось загрузить профиль';

export const profileOptions = (api: ApiClient, userId: number) =>
  queryOptions({ queryKey: ['hub', 'profile', clientKey(api), userId], queryFn: () => api.getAccountProfile() });

export const dmUnreadOptions = (api: ApiClient) =>
  queryOptions({
    queryKey: ['hub', 'dmUnread', clientKey(api)],
    queryFn: () => api.getDmUnreadCount(),
    refetchInterval: HUB_DM_UNREAD_POLL_MS,
    refetchIntervalInBackground: true,
  });

/** The friends list on a schedule of the hub's: a title-bar request, or the partner's poll (a query each: web/README.md). */
export const hubFriendsOptions = (api: ApiClient, schedule: 'request' | 'partner', userId: number | null) =>
  queryOptions({ queryKey: ['friends', schedule, clientKey(api), userId], queryFn: () => api.getFriends() });

/** The account profile, per client and account; one whose user fields differ from the shown user goes to `onUserUpdate`. */
export function useProfileLoad(api: ApiClient, user: User, onUserUpdate: (user: User) => void) {
  const queries = useQueryClient();
  const options = profileOptions(api, user.id);
  const read = useQuery(options);
  const { failed, failure } = useShownFailure(read);
  // The user as it is when the answer comes.
  const answered = useEffectEvent((reply: AccountProfile) => {
    const merged = mergeProfile(user, reply);
    if (!sameProfile(user, merged)) onUserUpdate(merged);
  });
  const answer = read.isFetchedAfterMount ? read.data : undefined;
  useEffect(() => void (answer && answered(answer)), [answer]);
  // The profile page changes the shown profile in place after a save.
  const setProfile: Dispatch<SetStateAction<AccountProfile | undefined>> = (next) => queries.setQueryData(options.queryKey, next);
  return {
    profile: read.data ?? null,
    setProfile,
    profileError: failed ? failureText(failure, PROFILE_FAILED) : null,
  };
}

/** The unread direct-message count: read at once and every HUB_DM_UNREAD_POLL_MS; failures keep the count. */
export function useDmUnreadCount(api: ApiClient) {
  const { data, refetch } = useQuery(dmUnreadOptions(api));
  return { unreadCount: data?.count ?? 0, readUnread: () => void refetch() };
}

/** A conversation the title bar asks for: the friends page, the friend as partner if listed; `onHandled` once looked up. */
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
  const lookup = useQuery({
    ...hubFriendsOptions(api, 'request', requestedUserId),
    enabled: requestedUserId !== null,
    select: (friends) => friends.find((friend) => friend.id === requestedUserId) ?? null,
  });
  // The lookup's end is an event for the hub: a partner to show, a request handled.
  const ended = useEffectEvent((found: Friend | null) => {
    if (found) setPartner(found);
    onHandled();
  });
  const settled = lookup.isSuccess || lookup.isError;
  useEffect(() => {
    if (settled && requestedUserId !== null) ended(lookup.data ?? null);
  }, [settled, lookup.data, requestedUserId]);
}

/**
 * The open conversation's partner as the friends list has them, read at once and every HUB_PARTNER_POLL_MS (a
 * list without them, or a failure, keeps the last one found); null until this opening's first answer.
 */
export function usePartnerReread(api: ApiClient, partnerId: number | null): Friend | null {
  const holds = (friends: unknown) => Array.isArray(friends) && friends.some((friend: Friend) => friend.id === partnerId);
  const { data, isFetchedAfterMount } = useQuery({
    ...hubFriendsOptions(api, 'partner', partnerId),
    enabled: partnerId !== null,
    refetchInterval: HUB_PARTNER_POLL_MS,
    refetchIntervalInBackground: true,
    // An answer without them keeps the list before (what `select` is given is shared the same way).
    structuralSharing: (old, answer) => (Array.isArray(answer) && !holds(answer) && holds(old) ? old : answer),
    select: (friends) => friends.find((friend) => friend.id === partnerId) ?? null,
  });
  // What a read of an earlier opening of this partner answered is not theirs now.
  return isFetchedAfterMount ? (data ?? null) : null;
}
