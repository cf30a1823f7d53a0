// @vitest-environment node
// Without a DOM: the test stands in for the page's location, which a DOM window keeps fixed.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApiClient, HTML_RESPONSE_MESSAGE, REDIRECT_RESPONSE_MESSAGE } from './client';
import { ANSWER_TOO_LARGE_MESSAGE, exchange, MAX_ANSWER_BYTES, onPageOwnScheme, type PageLocation } from './exchange';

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
  /** The answer's Content-Length header. */
  length?: string;
  /** Bytes the progress event reports before the answer ends. */
  progress?: number;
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
  readyState = 0;
  private length: string | null = null;
  private aborted = false;
  onreadystatechange: (() => void) | null = null;
  onprogress: ((event: { loaded: number }) => void) | null = null;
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
    if (name.toLowerCase() === 'content-length') return this.length;
    return name.toLowerCase() === 'content-type' ? this.type : null;
  }
  abort() {
    this.aborted = true;
    this.onabort?.();
  }
  send(body: unknown) {
    this.body = body;
    FakeXhr.sent.push(this);
    const { status = 200, type, body: text = '', from, fail, length, progress } = FakeXhr.reply;
    queueMicrotask(() => {
      if (fail) return this.onerror?.();
      this.status = status;
      this.type = type ?? null;
      this.length = length ?? null;
      this.readyState = 2;
      this.onreadystatechange?.();
      if (progress !== undefined && !this.aborted) this.onprogress?.({ loaded: progress });
      if (this.aborted) return;
      this.responseText = text;
      this.responseURL = from ?? this.url;
      this.readyState = 4;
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
    // No cache mode here: the two request headers that make the web view pass its cache by.
    const pastCache = { 'cache-control': 'no-cache', pragma: 'no-cache' };
    expect(login.headers).toEqual({ 'content-type': 'application/json', authorization: 'Bearer tok', ...pastCache });
    expect([groups.method, groups.url, groups.body]).toEqual(['GET', 'nimbo://localhost/api/groups', null]);
    expect(groups.headers).toEqual({ authorization: 'Bearer tok', ...pastCache });
  });

  it.each<[string, Reply, unknown]>([
    ['a JSON list', { type: 'application/json', body: '[{"id":1,"name":"G","icon_url":null}]' }, [{ id: 1, name: 'G', icon_url: null }]],
    ['a JSON error', { status: 401, type: 'application/json', body: '{"error":"Invalid token"}' }, new Error('Invalid token')],
    ['an empty 500', { status: 500 }, new Error('HTTP 500')],
    ['an answer from elsewhere after a redirect', { type: 'application/json', body: '[]', from: 'http://127.0.0.1:9/api/groups' }, new Error(REDIRECT_RESPONSE_MESSAGE)],
    ['no answer at all', { fail: true }, new TypeError('Failed to fetch')],
    ['a length past the bound', { body: '[]', length: String(MAX_ANSWER_BYTES + 1) }, new Error(ANSWER_TOO_LARGE_MESSAGE)],
    ['a body that goes on past the bound', { body: '[]', progress: MAX_ANSWER_BYTES + 1 }, new Error(ANSWER_TOO_LARGE_MESSAGE)],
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

describe('the web view\'s cache, through fetch', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('neither answers a call nor keeps its answer: a read, a write, and a read asked again after a redirect', async () => {
    vi.stubGlobal('location', page('nimbo://localhost/index.html'));
    // What this web view hands over for a redirect it does not follow.
    const opaque = { type: 'opaqueredirect', status: 0, redirected: false, headers: new Headers(), body: null } as unknown as Response;
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => (init.redirect === 'manual' ? opaque : new Response('[]')));
    vi.stubGlobal('fetch', fetchMock);
    const client = createApiClient({ baseUrl: 'http://api.test', getToken: () => 't' });
    await client.getGroups();
    await client.markAllNotificationsRead().catch(() => undefined);
    const asked = fetchMock.mock.calls.map(([, init]) => [init.method, init.redirect, init.cache]);
    expect(asked).toEqual([
      ['GET', 'manual', 'no-store'],
      ['GET', 'error', 'no-store'],
      ['POST', 'manual', 'no-store'],
    ]);
  });
});

describe('the bound of one answer, through fetch', () => {
  beforeEach(() => vi.stubGlobal('location', page('http://localhost:5173/')));
  afterEach(() => vi.unstubAllGlobals());
  const BOUND = 1000;
  const read = (maxBytes = BOUND) => exchange('http://api.test/api/x', { method: 'GET' }, new Headers(), { maxBytes });

  // Two-byte letters: the bound counts bytes, not characters.
  it.each<[string, () => Response, string | null]>([
    ['a body of the bound exactly', () => new Response('ю'.repeat(BOUND / 2)), 'ю'.repeat(BOUND / 2)],
    ['a body one byte past it', () => new Response(`${'ю'.repeat(BOUND / 2)}x`), null],
    ['an empty answer', () => new Response(null, { status: 204 }), ''],
    ['a small body whose length says it is past it', () => new Response('[]', { headers: { 'Content-Length': String(BOUND + 1) } }), null],
  ])('%s', async (_name, answer, body) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    if (body === null) await expect(read()).rejects.toThrow(new Error(ANSWER_TOO_LARGE_MESSAGE));
    else expect((await read()).body).toBe(body);
  });

  it("holds every call of the client to the answer bound", async () => {
    const length = String(MAX_ANSWER_BYTES + 1);
    vi.stubGlobal('fetch', vi.fn(async () => new Response('[]', { headers: { 'Content-Length': length } })));
    await expect(createApiClient({ baseUrl: 'http://api.test', getToken: () => 't' }).getGroups()).rejects.toThrow(
      new Error(ANSWER_TOO_LARGE_MESSAGE),
    );
  });

  it('stops reading an answer without a length once it is past the bound', async () => {
    vi.unstubAllGlobals();
    const offered = 64 * 1024 * 1024;
    const piece = Buffer.alloc(64 * 1024, 'a');
    let written = 0;
    let closed: () => void = () => undefined;
    const stopped = new Promise<void>((resolve) => (closed = resolve));
    const server = http.createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      const more = () => {
        while (written < offered && !res.destroyed) {
          written += piece.length;
          if (!res.write(piece)) return void res.once('drain', more);
        }
        res.end();
      };
      res.on('close', closed);
      more();
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/x`;
      const call = exchange(url, { method: 'GET' }, new Headers(), { page: page('http://localhost:5173/'), maxBytes: 256 * 1024 });
      await expect(call).rejects.toThrow(new Error(ANSWER_TOO_LARGE_MESSAGE));
      await stopped;
      expect(written).toBeLessThan(offered / 4);
    } finally {
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    }
  });
});
