import type { ApiClient } from '../api/client';

export interface FeedPageProps {
  api: ApiClient;
}

// Stand-in: the notification feed is built separately.
export function FeedPage(_props: FeedPageProps) {
  return <section className="hub-section" aria-label="Лента" />;
}
