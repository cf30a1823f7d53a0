// Bearer tokens: JWT-shaped "header.payload.signature" in base64url, signed
// with HMAC-SHA256. The payload carries the user (id, login, display name,
// status) so that the page can read it back without asking the server.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const HEADER = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

function sign(key, data) {
  return createHmac('sha256', key).update(data).digest();
}

// secret: text or Buffer; without one a random key is made for this process,
// so tokens die with it. ttlSeconds: lifetime of a token. clock: ms since epoch.
export function createTokenIssuer({ secret, ttlSeconds = 30 * 24 * 3600, clock = Date.now } = {}) {
  const key = secret ? Buffer.from(secret) : randomBytes(32);

  // extra: further claims (the voice grant uses this).
  function issue(user, extra = {}) {
    const iat = Math.floor(clock() / 1000);
    const payload = {
      ...extra,
      sub: String(user.id),
      id: user.id,
      login: user.login,
      display_name: user.display_name ?? null,
      status: user.status,
      iat,
      exp: iat + ttlSeconds,
    };
    const body = `${HEADER}.${Buffer.from(JSON.stringify(payload)).toString('base64url')}`;
    return `${body}.${sign(key, body).toString('base64url')}`;
  }

  // The payload of a well-formed, correctly signed, unexpired token; else null.
  function verify(token) {
    if (typeof token !== 'string') return null;
    const parts = token.split('.');
    if (parts.length !== 3 || parts[0] !== HEADER) return null;
    const given = Buffer.from(parts[2], 'base64url');
    const expected = sign(key, `${parts[0]}.${parts[1]}`);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    let payload;
    try {
      payload = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
      return null;
    }
    if (!payload || typeof payload !== 'object' || !Number.isSafeInteger(payload.id)) return null;
    if (typeof payload.exp !== 'number' || payload.exp * 1000 <= clock()) return null;
    return payload;
  }

  return { issue, verify };
}

// The payload part of a token as JSON, without checking anything: what the
// page does with a stored token.
export function readTokenPayload(token) {
  const part = String(token).split('.')[1] ?? '';
  return JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
}
