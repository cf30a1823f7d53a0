// One HTTP exchange, on the road that reaches its address. The web view's
// Fetch API takes only http: and https:, so a call to the page's own origin
// under the shell's custom scheme goes through XMLHttpRequest, which reaches
// it; every other call goes through fetch.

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

/**
 * The exchange through fetch. A redirect is never followed ("manual": the web
 * view gives an opaque answer in its place), so the bearer token and the body
 * never go where it points.
 */
async function byFetch(url: string, init: RequestInit, headers: Headers): Promise<Answer> {
  const response = await fetch(url, { ...init, headers, redirect: 'manual' });
  const redirect = response.type === 'opaqueredirect' || response.redirected || REDIRECT_STATUSES.has(response.status);
  if (redirect) return { status: response.status, ok: false, redirect, contentType: '', body: '' };
  return {
    status: response.status,
    ok: response.ok,
    redirect,
    contentType: response.headers.get('content-type') ?? '',
    body: await response.text(),
  };
}

/**
 * The exchange through XMLHttpRequest, which follows a redirect by itself;
 * the page's own file server never answers with one, and an answer that came
 * from another address than the one asked counts as a redirect all the same.
 * A request that gets no answer fails as the web view's fetch does.
 */
function byXhr(url: string, init: RequestInit, headers: Headers, page: PageLocation): Promise<Answer> {
  const asked = new URL(url, page.href).href;
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(init.method ?? 'GET', asked);
    headers.forEach((value, name) => xhr.setRequestHeader(name, value));
    xhr.onload = () => {
      const redirect = xhr.responseURL !== '' && xhr.responseURL !== asked;
      resolve({
        status: xhr.status,
        ok: xhr.status >= 200 && xhr.status < 300,
        redirect,
        contentType: xhr.getResponseHeader('content-type') ?? '',
        body: redirect ? '' : xhr.responseText,
      });
    };
    const failed = () => reject(new TypeError('Failed to fetch'));
    xhr.onerror = failed;
    xhr.onabort = failed;
    xhr.ontimeout = failed;
    xhr.send((init.body ?? null) as XMLHttpRequestBodyInit | null);
  });
}

/** One exchange: XMLHttpRequest for the page's own custom-scheme origin, fetch for the rest. */
export function exchange(url: string, init: RequestInit, headers: Headers, page: PageLocation = location): Promise<Answer> {
  return onPageOwnScheme(url, page) ? byXhr(url, init, headers, page) : byFetch(url, init, headers);
}
