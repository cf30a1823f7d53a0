/**
 * The channel socket's address: the base address's host (and port, when it
 * names one) at "/ws", "wss:" for an "https:" base and "ws:" otherwise, with
 * the bearer token in the query. Any path prefix of the base is dropped. An
 * empty base address means the page's own location.
 */
export function socketUrl(baseUrl: string, token: string | null, page: Location = window.location): string {
  const origin = baseUrl === '' ? page : new URL(baseUrl);
  const scheme = origin.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${origin.host}/ws?token=${encodeURIComponent(token ?? '')}`;
}

/**
 * The longest socket frame the page reads, in characters of its text: a
 * frame carries one message, and one longer than this is dropped unread, so
 * that a huge frame costs no parsing, rendering or caching.
 */
export const MAX_SOCKET_FRAME_CHARS = 64 * 1024;
