import { afterEach, describe, expect, it, vi } from 'vitest';
import { createApiClient } from '../api/client';
import { failureText } from '../shared/failure';
import { serverUnreachable } from './failures';

afterEach(() => vi.unstubAllGlobals());

// What the real client rejects with for each kind of answer, and whether the
// text-channel view may fall back to its cache for it.
describe('serverUnreachable, over the real client', () => {
  const reply = (status: number, body: string, type = 'application/json') => async () =>
    new Response(body, { status, headers: { 'Content-Type': type } });
  it.each<[string, () => Promise<Response>, boolean, string]>([
    ['refused connection', async () => Promise.reject(new TypeError('Failed to fetch')), true, 'Failed to fetch'],
    ['HTML page at 200', reply(200, '<!doctype html><p>hi</p>', 'text/html'), true, 'API недоступен — проверьте, что backend запущен'],
    ['HTML page at 404', reply(404, '<html></html>', 'text/plain'), true, 'API недоступен — проверьте, что backend запущен'],
    ['500 with a JSON error', reply(500, '{"error":"Internal server error"}'), true, 'Internal server error'],
    ['502 empty', reply(502, ''), true, 'HTTP 502'],
    ['403 refusal', reply(403, '{"error":"Not a member of this group"}'), false, 'Not a member of this group'],
    ['401 empty', reply(401, ''), false, 'HTTP 401'],
    ['200 that is not JSON', reply(200, 'garbage', 'text/plain'), false, 'Сервер вернул неверный ответ (ожидался JSON)'],
  ])('%s', async (_, answer, unreachable, message) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const failure = await createApiClient({ baseUrl: 'http://server.test', getToken: () => 't' })
      .getMessages(1)
      .then(() => null, (e: unknown) => e);
    expect(serverUnreachable(failure)).toBe(unreachable);
    expect(failureText(failure, 'fixed')).toBe(message);
  });
});
