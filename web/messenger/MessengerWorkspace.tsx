import type { ApiClient } from '../api/client';
import type { Group } from '../api/types';

export interface MessengerWorkspaceProps {
  api: ApiClient;
  group: Group;
}

// The messenger is not built yet: an empty panel holds its place.
export function MessengerWorkspace({ group }: MessengerWorkspaceProps) {
  return <section className="h-full" aria-label={group.name} data-testid="messenger-placeholder" />;
}
