import type { ApiClient } from '../api/client';
import { useInterval } from '../shared/useInterval';
import { HUB_PRESENCE_PING_MS } from './hubModel';

/** The user's presence: a ping at once and every HUB_PRESENCE_PING_MS while the hub is shown, again from a new client; failures are dropped. */
export function usePresencePing(api: ApiClient): void {
  useInterval(() => void api.pingPresence().catch(() => undefined), HUB_PRESENCE_PING_MS, { atStart: true, restartOn: [api] });
}
