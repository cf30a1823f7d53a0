// The JSON interface under "/api/": one table of routes over the store.
import { ApiError, clampLimit } from './store.mjs';

const LIMIT = {
  messages: { max: 100, fallback: 50 },
  dm: { max: 100, fallback: 50 },
  recent: { max: 50, fallback: 10 },
  feed: { max: 100, fallback: 30 },
};

function queryId(query, name) {
  const raw = query.get(name);
  if (raw === null || !/^\d+$/.test(raw) || !Number.isSafeInteger(Number(raw)) || Number(raw) === 0) {
    throw new ApiError(400, `${name} required`);
  }
  return Number(raw);
}

// Each route: method, path pattern (":id" is a decimal id), options and the
// handler ({store, user, body, query, params, voice}) → reply value.
// status: the success status (204 answers without a body); auth: false for
// the two sign-in calls.
const table = [
  ['POST', '/api/auth/register', { auth: false, status: 201 }, async ({ store, tokens, body }) => {
    const user = await store.register(body);
    return { token: tokens.issue(user), user: store.publicUser(user) };
  }],
  ['POST', '/api/auth/login', { auth: false }, async ({ store, tokens, body }) => {
    const user = await store.authenticate(body);
    return { token: tokens.issue(user), user: store.publicUser(user) };
  }],

  ['GET', '/api/groups', {}, ({ store, user }) => store.groupsOf(user.id)],
  ['POST', '/api/groups', { status: 201 }, ({ store, user, body }) => store.createGroup(user.id, body)],
  ['POST', '/api/groups/:id/join', {}, ({ store, user, params }) => store.joinGroup(user.id, params.id)],
  ['GET', '/api/channels', {}, ({ store, user, query }) => store.channelsOf(user.id, queryId(query, 'group_id'))],
  ['POST', '/api/channels', { status: 201 }, ({ store, user, body }) => store.createChannel(user.id, body)],
  ['GET', '/api/messages', {}, ({ store, user, query }) =>
    store.messages(user.id, queryId(query, 'channel_id'), clampLimit(query.get('limit'), LIMIT.messages))],
  ['POST', '/api/messages', { status: 201 }, ({ store, user, body }) => store.postMessage(user.id, body)],
  ['POST', '/api/voice/rtc/token', {}, ({ store, user, body, voice }) => {
    const channel = store.voiceChannel(user.id, body);
    return voice.grant(store.user(user.id), channel);
  }],

  ['GET', '/api/account/profile', {}, ({ store, user }) => store.profile(user.id)],
  ['PATCH', '/api/account/profile', {}, ({ store, user, body }) => store.updateProfile(user.id, body)],
  ['POST', '/api/account/password', { status: 204 }, ({ store, user, body }) => store.changePassword(user.id, body)],
  ['POST', '/api/account/ping', { status: 204 }, ({ store, user }) => store.ping(user.id)],
  ['POST', '/api/account/offline', { status: 204 }, ({ store, user }) => store.offline(user.id)],

  ['GET', '/api/friends', {}, ({ store, user }) => store.friends(user.id)],
  ['GET', '/api/friends/requests', {}, ({ store, user }) => store.friendRequests(user.id)],
  ['POST', '/api/friends/request', {}, ({ store, user, body }) => store.requestFriend(user.id, body)],
  ['POST', '/api/friends/accept', { status: 204 }, ({ store, user, body }) => store.acceptFriend(user.id, body)],
  ['POST', '/api/friends/reject', { status: 204 }, ({ store, user, body }) => store.rejectFriend(user.id, body)],
  ['DELETE', '/api/friends/:id', { status: 204 }, ({ store, user, params }) => store.removeFriend(user.id, params.id)],
  ['GET', '/api/users/search', {}, ({ store, user, query }) => store.searchUsers(user.id, query.get('q'))],

  ['GET', '/api/dm/unread-count', {}, ({ store, user }) => store.dmUnreadCount(user.id)],
  ['GET', '/api/dm/recent', {}, ({ store, user, query }) => store.dmRecent(user.id, clampLimit(query.get('limit'), LIMIT.recent))],
  ['GET', '/api/dm/:id/messages', {}, ({ store, user, params, query }) =>
    store.dmMessages(user.id, params.id, clampLimit(query.get('limit'), LIMIT.dm))],
  ['POST', '/api/dm/:id/messages', { status: 201 }, ({ store, user, params, body }) => store.sendDm(user.id, params.id, body)],

  ['GET', '/api/feed', {}, ({ store, user, query }) => store.feed(user.id, clampLimit(query.get('limit'), LIMIT.feed))],

  ['GET', '/api/notifications', {}, ({ store, user }) => store.notifications(user.id)],
  ['GET', '/api/notifications/unread-count', {}, ({ store, user }) => store.notificationUnreadCount(user.id)],
  ['POST', '/api/notifications/read-all', { status: 204 }, ({ store, user }) => store.markAllNotificationsRead(user.id)],
  ['POST', '/api/notifications/:id/read', { status: 204 }, ({ store, user, params }) => store.markNotificationRead(user.id, params.id)],
];

export const routes = table.map(([method, pattern, opts, handler]) => {
  const names = [];
  const source = pattern.replace(/:(\w+)/g, (_, name) => {
    names.push(name);
    return '(\\d{1,15})';
  });
  return { method, pattern, regex: new RegExp(`^${source}$`), names, auth: opts.auth !== false, status: opts.status ?? 200, handler };
});

// The route for a path: {route, params}, {methodNotAllowed: true} when the
// path is known under another method, or null.
export function findRoute(method, pathname) {
  let known = false;
  for (const route of routes) {
    const m = route.regex.exec(pathname);
    if (!m) continue;
    known = true;
    if (route.method !== method) continue;
    const params = {};
    route.names.forEach((name, i) => { params[name] = Number(m[i + 1]); });
    return { route, params };
  }
  return known ? { methodNotAllowed: true } : null;
}
