// One HTTP exchange, on the road that reaches its address. The web view's
// Fetch API takes only http: and https:, so a call to the page's own origin
// under the shell's custom scheme goes through XMLHttpRequest, which reaches
// it; every other call goes through fetch.
//
// An answer is read up to MAX_ANSWER_BYTES: one that says it is longer, or
// goes on past it, is a failed call, and what is left of it is not read.
// Redirects are never followed, on either road (see byFetch). Neither road
// takes an answer from the web view's cache, nor leaves one there for later,
// whatever the answer's cache headers say: each call is one exchange with
// the server, so a redirect or a long max-age a server once sent by mistake
// is gone once the server is fixed. A call that gets no whole answer fails
// as unreachable (failure.ts).

import { answerTooLargeError, unreachableError } from './failure';

export { ANSWER_TOO_LARGE_MESSAGE } from './failure';

/** What the client reads of an answer. */
export interface Answer {
  status: number;
  ok: boolean;
  /** True when the answer sends the call elsewhere, or came from elsewhere after a redirect. */
  redirect: boolean;
  contentType: string;
  body: string;
}

const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);

/**
 * The largest answer body the client reads, in bytes: a list of hundreds of
 * people with pictures of the usual size as "data:" addresses, or some thirty
 * with the largest this client makes. Reading and parsing more would keep
 * the page from drawing for longer than a moment.
 */
export const MAX_ANSWER_BYTES = 16 * 1024 * 1024;

/** True when an answer's Content-Length names more than the bound. */
function declaredTooLarge(contentLength: string | null, maxBytes: number): boolean {
  return contentLength !== null && Number(contentLength) > maxBytes;
}

/** The body as UTF-8 text, read piece by piece and given up past the bound. */
async function readBounded(response: Response, maxBytes: number): Promise<string> {
  if (declaredTooLarge(response.headers.get('content-length'), maxBytes)) {
    void response.body?.cancel().catch(() => undefined);
    throw answerTooLargeError();
  }
  if (!response.body) return '';
  const reader = response.body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel().catch(() => undefined);
      throw answerTooLargeError();
    }
    pieces.push(value);
  }
  // Decoded once it is whole and within the bound: no work goes into an answer that is refused.
  const whole = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.byteLength;
  }
  return new TextDecoder().decode(whole);
}

/** The part of the page's location that picks the road. */
export type PageLocation = Pick<Location, 'href' | 'protocol' | 'host'>;

/** True when url is on the page's own origin and that origin is not http: or https:. */
export function onPageOwnScheme(url: string, page: PageLocation): boolean {
  if (page.protocol === 'http:' || page.protocol === 'https:') return false;
  let target: URL;
  try {
    target = new URL(url, page.href);
  } catch {
    return false;
  }
  return target.protocol === page.protocol && target.host === page.host;
}

/** True when an answer sends the call elsewhere, or came from elsewhere. */
function isRedirect(response: Response): boolean {
  return (
    response.type === 'opaqueredirect' ||
    response.redirected ||
    (REDIRECT_STATUSES.has(response.status) && response.headers.has('location'))
  );
}

/**
 * The exchange through fetch. A redirect is never followed, not even one to
 * the server's own origin: a redirect that this web view follows carries the
 * Authorization header and the body along to wherever it points, another
 * host included, and one it does not follow ("manual") is handed to the page
 * opaque, without its address and without its status, so that a 3xx answer
 * that names no address looks the same. A read (GET) so answered is asked
 * once more in the mode that refuses every redirect ("error"), in which this
 * web view hands over a 3xx without an address as the answer it is; a write
 * is never sent twice, and fails as a redirect.
 */
async function byFetch(url: string, init: RequestInit, headers: Headers, maxBytes: number): Promise<Answer> {
  let response = await fetch(url, { ...init, headers, cache: 'no-store', redirect: 'manual' });
  const method = (init.method ?? 'GET').toUpperCase();
  if (response.type === 'opaqueredirect' && (method === 'GET' || method === 'HEAD')) {
    try {
      response = await fetch(url, { ...init, headers, cache: 'no-store', redirect: 'error' });
    } catch {
      // The answer names an address (or the server is gone meanwhile): a redirect.
    }
  }
  if (isRedirect(response)) {
    void response.body?.cancel().catch(() => undefined);
    return { status: response.status, ok: false, redirect: true, contentType: '', body: '' };
  }
  return {
    status: response.status,
    ok: response.ok,
    redirect: false,
    contentType: response.headers.get('content-type') ?? '',
    body: await readBounded(response, maxBytes),
  };
}

/**
 * The exchange through XMLHttpRequest, which follows a redirect by itself;
 * the page's own file server never answers with one, and an answer that came
 * from another address than the one asked counts as a redirect all the same.
 * A request that gets no answer fails as the web view's fetch does.
 */
function byXhr(url: string, init: RequestInit, headers: Headers, page: PageLocation, maxBytes: number): Promise<Answer> {
  const asked = new URL(url, page.href).href;
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    let tooLarge = false;
    const giveUp = () => {
      tooLarge = true;
      xhr.abort();
    };
    xhr.open(init.method ?? 'GET', asked);
    headers.forEach((value, name) => xhr.setRequestHeader(name, value));
    // XMLHttpRequest has no cache mode: these request headers make the web view pass its cache by.
    xhr.setRequestHeader('Cache-Control', 'no-cache');
    xhr.setRequestHeader('Pragma', 'no-cache');
    xhr.onreadystatechange = () => {
      if (xhr.readyState === 2 && declaredTooLarge(xhr.getResponseHeader('content-length'), maxBytes)) giveUp();
    };
    xhr.onprogress = (event: ProgressEvent) => {
      if (event.loaded > maxBytes) giveUp();
    };
    xhr.onload = () => {
      const redirect = xhr.responseURL !== '' && xhr.responseURL !== asked;
      // A text longer than the bound in characters is longer in bytes too.
      if (!redirect && xhr.responseText.length > maxBytes) return reject(answerTooLargeError());
      resolve({
        status: xhr.status,
        ok: xhr.status >= 200 && xhr.status < 300,
        redirect,
        contentType: xhr.getResponseHeader('content-type') ?? '',
        body: redirect ? '' : xhr.responseText,
      });
    };
    const failed = () => reject(tooLarge ? answerTooLargeError() : new TypeError('Failed to fetch'));
    xhr.onerror = failed;
    xhr.onabort = failed;
    xhr.ontimeout = failed;
    xhr.send((init.body ?? null) as XMLHttpRequestBodyInit | null);
  });
}

export interface ExchangeOptions {
  /** The page whose origin picks the road; the running page by default. */
  page?: PageLocation;
  /** The bound of the answer's body in bytes; MAX_ANSWER_BYTES by default. */
  maxBytes?: number;
}

/**
 * One exchange: XMLHttpRequest for the page's own custom-scheme origin, fetch
 * for the rest. Fails with the too-large failure, or as unreachable with what
 * the web view rejected the call with (no answer, or one cut off).
 */
export function exchange(url: string, init: RequestInit, headers: Headers, options: ExchangeOptions = {}): Promise<Answer> {
  const { page = location, maxBytes = MAX_ANSWER_BYTES } = options;
  const answer = onPageOwnScheme(url, page) ? byXhr(url, init, headers, page, maxBytes) : byFetch(url, init, headers, maxBytes);
  return answer.catch((failure: unknown) => {
    throw unreachableError(failure);
  });
}
