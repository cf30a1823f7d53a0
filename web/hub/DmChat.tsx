import type { ApiClient } from '../api/client';
import type { Friend } from '../api/types';

export interface DmChatProps {
  api: ApiClient;
  currentUserId: number;
  friend: Friend;
}

// Stand-in: the conversation view is built separately.
export function DmChat(_props: DmChatProps) {
  return <section className="hub-dm" aria-label="Личные сообщения" />;
}
