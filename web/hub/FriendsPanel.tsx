import type { ApiClient } from '../api/client';
import type { Friend } from '../api/types';

export interface FriendsPanelProps {
  api: ApiClient;
  onOpenDm?: (friend: Friend) => void;
  onFriendsCountChange?: (count: number) => void;
  onPendingCountChange?: (count: number) => void;
  onLoadingChange?: (loading: boolean) => void;
}

// Stand-in: the friends panel is built separately.
export function FriendsPanel(_props: FriendsPanelProps) {
  return <section className="hub-section" aria-label="Друзья" />;
}
