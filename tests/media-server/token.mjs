// Room access tokens: JWTs signed with HMAC-SHA256 under the API secret that
// the media server shares with whoever grants the tokens (the community
// server). Claims read: iss (the API key), sub (the participant's identity),
// name, exp, nbf and the "video" grant (room, roomJoin, canPublish,
// canSubscribe).
import { createHmac, timingSafeEqual } from 'node:crypto';

export class TokenError extends Error {
  // status: the HTTP status a refused connection answers with (401 or 403).
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function decodePart(part, what) {
  try {
    const value = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // reported below
  }
  throw new TokenError(401, `invalid token: the ${what} is not a JSON object`);
}

// The grant of a valid token: {identity, name, room, canPublish, canSubscribe,
// claims}; else throws a TokenError saying what is wrong.
export function verifyAccessToken(token, { apiKey, apiSecret, clock = Date.now }) {
  if (typeof token !== 'string' || token === '') throw new TokenError(401, 'missing access token');
  const parts = token.split('.');
  if (parts.length !== 3) throw new TokenError(401, 'invalid token: not a JWT');
  const header = decodePart(parts[0], 'header');
  if (header.alg !== 'HS256') throw new TokenError(401, `invalid token: unsupported algorithm ${JSON.stringify(header.alg)}`);
  const given = Buffer.from(parts[2], 'base64url');
  const expected = createHmac('sha256', apiSecret).update(`${parts[0]}.${parts[1]}`).digest();
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new TokenError(401, 'invalid token: signature is invalid');
  }
  const claims = decodePart(parts[1], 'payload');
  const now = clock() / 1000;
  if (typeof claims.exp !== 'number') throw new TokenError(401, 'invalid token: no expiry (exp)');
  if (claims.exp <= now) throw new TokenError(401, 'invalid token: token is expired');
  if (typeof claims.nbf === 'number' && claims.nbf > now + 1) throw new TokenError(401, 'invalid token: token is not valid yet');
  if (apiKey && claims.iss !== apiKey) throw new TokenError(401, 'invalid token: unknown API key');
  if (typeof claims.sub !== 'string' || claims.sub === '') throw new TokenError(401, 'invalid token: no identity (sub)');
  const video = claims.video;
  if (!video || typeof video !== 'object' || video.roomJoin !== true) {
    throw new TokenError(403, 'permissions denied: the token does not grant joining a room');
  }
  if (typeof video.room !== 'string' || video.room === '') {
    throw new TokenError(403, 'permissions denied: the token names no room');
  }
  return {
    identity: claims.sub,
    name: typeof claims.name === 'string' ? claims.name : '',
    metadata: typeof claims.metadata === 'string' ? claims.metadata : '',
    room: video.room,
    // Unset rights are granted, as the grant's defaults are.
    canPublish: video.canPublish !== false,
    canSubscribe: video.canSubscribe !== false,
    canPublishData: video.canPublishData !== false,
    claims,
  };
}

// A token for tests and for the added participants' own use.
export function signAccessToken(claims, { apiKey, apiSecret, ttlSeconds = 3600, clock = Date.now }) {
  const iat = Math.floor(clock() / 1000);
  const body = { iss: apiKey, nbf: iat, exp: iat + ttlSeconds, ...claims };
  const head = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');
  const data = `${head}.${Buffer.from(JSON.stringify(body)).toString('base64url')}`;
  return `${data}.${createHmac('sha256', apiSecret).update(data).digest('base64url')}`;
}
