import type { ApiClient } from '../api/client';

// One number per client object, so that a view keyed by it starts afresh for a
// new client (a new session token) as it does for another channel.
const keys = new WeakMap<ApiClient, number>();
let last = 0;

export function clientKey(api: ApiClient): number {
  let key = keys.get(api);
  if (key === undefined) {
    last += 1;
    key = last;
    keys.set(api, key);
  }
  return key;
}
