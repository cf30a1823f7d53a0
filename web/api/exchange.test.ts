// @vitest-environment node
// Without a DOM: the test stands in for the page's location, which a DOM window keeps fixed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApiClient, HTML_RESPONSE_MESSAGE, REDIRECT_RESPONSE_MESSAGE } from './client';
import { onPageOwnScheme, type PageLocation } from './exchange';

const page = (href: string): PageLocation => {
  const url = new URL(href);
  return { href: url.href, protocol: url.protocol, host: url.host };
};
const SHELL_PAGE = page('nimbo://localhost/index.html');
const PAGE_DOCUMENT = '<!doctype html>\n<html lang="en"><head></head><body><div id="root"></div></body></html>';

describe('onPageOwnScheme', () => {
  it.each<[string, PageLocation, boolean]>([
    ['/api/groups', SHELL_PAGE, true],
    ['nimbo://localhost/api/groups', SHELL_PAGE, true],
    ['nimbo://elsewhere/api/groups', SHELL_PAGE, false],
    ['http://127.0.0.1:8787/api/groups', SHELL_PAGE, false],
    ['https://host.test/prefix/api/groups', SHELL_PAGE, false],
    ['/api/groups', page('http://localhost:5173/'), false],
    ['/api/groups', page('https://app.test/'), false],
  ])('%s from %j: %s', (url, from, expected) => {
    expect(onPageOwnScheme(url, from)).toBe(expected);
  });
});

interface Reply {
  status?: number;
  type?: string;
  body?: string;
  /** The address the answer came from, when a redirect was followed. */
  from?: string;
  fail?: boolean;
}

/** A stand-in for XMLHttpRequest that answers each request with `FakeXhr.reply`. */
class FakeXhr {
  static sent: FakeXhr[] = [];
  static reply: Reply = {};
  method = '';
  url = '';
  headers: Record<string, string> = {};
  body: unknown = undefined;
  status = 0;
  responseURL = '';
  responseText = '';
  private type: string | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  ontimeout: (() => void) | null = null;

  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name.toLowerCase()] = value;
  }
  getResponseHeader(name: string) {
    return name.toLowerCase() === 'content-type' ? this.type : null;
  }
  send(body: unknown) {
    this.body = body;
    FakeXhr.sent.push(this);
    const { status = 200, type, body: text = '', from, fail } = FakeXhr.reply;
    queueMicrotask(() => {
      if (fail) return this.onerror?.();
      this.status = status;
      this.type = type ?? null;
      this.responseText = text;
      this.responseURL = from ?? this.url;
      this.onload?.();
    });
  }
}

describe("calls to the page's own origin under the shell's scheme", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    FakeXhr.sent = [];
    FakeXhr.reply = {};
    fetchMock = vi.fn(async () => new Response('[]', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    vi.stubGlobal('location', SHELL_PAGE);
  });
  afterEach(() => vi.unstubAllGlobals());

  const ownOrigin = (token: string | null = 'tok') => createApiClient({ baseUrl: '', getToken: () => token });

  it('go through XMLHttpRequest with the method, headers and body, and the page document is the HTML failure', async () => {
    FakeXhr.reply = { status: 200, type: 'text/html', body: PAGE_DOCUMENT };
    await expect(ownOrigin().login('neo', 'pw')).rejects.toThrow(new Error(HTML_RESPONSE_MESSAGE));
    await expect(ownOrigin().getGroups()).rejects.toThrow(new Error(HTML_RESPONSE_MESSAGE));
    expect(fetchMock).not.toHaveBeenCalled();
    const [login, groups] = FakeXhr.sent;
    expect([login.method, login.url, login.body]).toEqual(['POST', 'nimbo://localhost/api/auth/login', '{"login":"neo","password":"pw"}']);
    expect(login.headers).toEqual({ 'content-type': 'application/json', authorization: 'Bearer tok' });
    expect([groups.method, groups.url, groups.body]).toEqual(['GET', 'nimbo://localhost/api/groups', null]);
    expect(groups.headers).toEqual({ authorization: 'Bearer tok' });
  });

  it.each<[string, Reply, unknown]>([
    ['a JSON list', { type: 'application/json', body: '[{"id":1,"name":"G","icon_url":null}]' }, [{ id: 1, name: 'G', icon_url: null }]],
    ['a JSON error', { status: 401, type: 'application/json', body: '{"error":"Invalid token"}' }, new Error('Invalid token')],
    ['an empty 500', { status: 500 }, new Error('HTTP 500')],
    ['an answer from elsewhere after a redirect', { type: 'application/json', body: '[]', from: 'http://127.0.0.1:9/api/groups' }, new Error(REDIRECT_RESPONSE_MESSAGE)],
    ['no answer at all', { fail: true }, new TypeError('Failed to fetch')],
  ])('read their answer as fetch answers are read: %s', async (_name, reply, outcome) => {
    FakeXhr.reply = reply;
    const call = ownOrigin().getGroups();
    if (outcome instanceof Error) await expect(call).rejects.toThrow(outcome);
    else await expect(call).resolves.toEqual(outcome);
  });

  it('leave every http and https address to fetch, which does not follow redirects', async () => {
    await createApiClient({ baseUrl: 'http://127.0.0.1:8787', getToken: () => 't' }).getGroups();
    expect(FakeXhr.sent).toEqual([]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:8787/api/groups');
    expect(init.redirect).toBe('manual');
  });
});
