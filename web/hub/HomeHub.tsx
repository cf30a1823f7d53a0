import type { ApiClient } from '../api/client';
import type { User } from '../api/types';

export interface HomeHubProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
  requestedDmUserId: number | null;
  onDmRequestHandled: () => void;
}

// The home view is not built yet: an empty panel holds its place.
export function HomeHub(_props: HomeHubProps) {
  return <section className="h-full" aria-label="Главная" data-testid="home-hub-placeholder" />;
}
