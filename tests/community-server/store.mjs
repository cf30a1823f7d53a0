// The community's data: users, groups with channels and messages, friends and
// friend requests, direct messages and notifications. Everything lives in one
// plain JSON-able object (the snapshot), so that --state can write it as it is.
// Every operation validates its input and throws ApiError with the text the
// page shows; nothing here knows about HTTP beyond the status number.
import { EventEmitter } from 'node:events';
import { randomBytes, scrypt as scryptCb, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';

const scrypt = promisify(scryptCb);

export const STATE_FORMAT = 'nimbo-community-state';
export const STATE_VERSION = 1;
export const STATUSES = ['online', 'idle', 'dnd', 'invisible'];
export const CHANNEL_TYPES = ['text', 'voice'];

export const LIMITS = {
  loginMin: 3,
  loginMax: 32,
  passwordMin: 6,
  passwordMax: 1024,
  displayName: 64,
  bio: 190,
  imageText: 600_000,
  messageBody: 4000,
  groupName: 100,
  channelName: 100,
  searchResults: 20,
  notifications: 100,
};

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const bad = (message) => new ApiError(400, message);
const notFound = (message) => new ApiError(404, message);
const forbidden = (message) => new ApiError(403, message);

// ---------------------------------------------------------------- passwords

const SCRYPT = { N: 16384, r: 8, p: 1, keylen: 32 };

export async function hashPassword(password) {
  const salt = randomBytes(16);
  const key = await scrypt(password, salt, SCRYPT.keylen, { N: SCRYPT.N, r: SCRYPT.r, p: SCRYPT.p });
  return ['scrypt', SCRYPT.N, SCRYPT.r, SCRYPT.p, salt.toString('base64'), key.toString('base64')].join('$');
}

export async function verifyPassword(password, stored) {
  const parts = String(stored).split('$');
  if (parts.length !== 6 || parts[0] !== 'scrypt') return false;
  const [, N, r, p, salt, hash] = parts;
  const expected = Buffer.from(hash, 'base64');
  const key = await scrypt(password, Buffer.from(salt, 'base64'), expected.length, {
    N: Number(N), r: Number(r), p: Number(p), maxmem: 256 * 1024 * 1024,
  });
  return key.length === expected.length && timingSafeEqual(key, expected);
}

// Compared against when a login is unknown, so that a wrong login and a wrong
// password take the same time.
let dummyHash;
const getDummyHash = async () => (dummyHash ??= await hashPassword(randomBytes(12).toString('hex')));

// ---------------------------------------------------------------- times

const RELATIVE = /^-(\d+(?:\.\d+)?)(s|m|h|d)$/;
const UNIT_MS = { s: 1000, m: 60_000, h: 3_600_000, d: 86_400_000 };

// Seed times: an ISO-8601 text, "now", or a time before the moment of loading
// such as "-90s", "-5m", "-2h", "-3d". Gives an ISO text, or null for null.
export function resolveTime(value, nowMs, where) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw new Error(`${where}: a time must be a text, not ${JSON.stringify(value)}`);
  if (value === 'now') return new Date(nowMs).toISOString();
  const rel = RELATIVE.exec(value);
  if (rel) return new Date(nowMs - Number(rel[1]) * UNIT_MS[rel[2]]).toISOString();
  const ms = Date.parse(value);
  if (Number.isNaN(ms)) throw new Error(`${where}: "${value}" is not an ISO-8601 time or a relative time like "-5m"`);
  return new Date(ms).toISOString();
}

// ---------------------------------------------------------------- seeds

const sameLogin = (a, b) => a.toLowerCase() === b.toLowerCase();

function notificationText(type, actorName) {
  switch (type) {
    case 'friend_request_received':
      return { title: 'Новая заявка в друзья', body: `${actorName} хочет добавить вас в друзья` };
    case 'friend_request_accepted':
      return { title: 'Заявка в друзья принята', body: `${actorName} принял(а) вашу заявку в друзья` };
    default:
      return null;
  }
}

// The shown name, as the page makes it: the display name, else the login cut
// at separators with each piece capitalised ("ivan_petrov" → "Ivan Petrov").
export function nameOf(user) {
  const name = (user.display_name ?? '').trim();
  if (name) return name;
  const pieces = user.login.trim().split(/[\s._-]+/).filter(Boolean);
  return pieces.length ? pieces.map((p) => p[0].toUpperCase() + p.slice(1).toLowerCase()).join(' ') : 'User';
}

// Prepares a seed once: checks its shape and hashes its plain passwords, so
// that the (slow) hashing is not repeated at every reset and no plain
// password is kept. Times stay as written and are resolved by instantiate().
export async function compileSeed(seed) {
  if (!seed || typeof seed !== 'object' || Array.isArray(seed)) throw new Error('seed: must be a JSON object');
  const users = seed.users ?? [];
  if (!Array.isArray(users)) throw new Error('seed.users: must be a list');
  const compiledUsers = await Promise.all(users.map(async (u, i) => {
    const where = `seed.users[${i}]`;
    if (!u || typeof u.login !== 'string' || !u.login.trim()) throw new Error(`${where}: "login" is required`);
    const { password, ...rest } = u;
    if (typeof password === 'string' && password) return { ...rest, password_hash: await hashPassword(password) };
    if (typeof u.password_hash === 'string') return rest;
    throw new Error(`${where}: "password" (or "password_hash") is required`);
  }));
  const compiled = { ...seed, users: compiledUsers };
  instantiate(compiled, Date.now()); // fail now, not at the first reset
  return compiled;
}

// Turns a compiled seed into a snapshot: ids given in seed order (channel and
// direct messages in time order), logins resolved, times made absolute.
export function instantiate(seed, nowMs) {
  const s = emptySnapshot();
  const time = (v, where, fallback = 'now') => resolveTime(v ?? fallback, nowMs, where);
  const byLogin = new Map();
  const userId = (login, where) => {
    const u = typeof login === 'string' ? byLogin.get(login.toLowerCase()) : undefined;
    if (!u) throw new Error(`${where}: no seeded user "${login}"`);
    return u.id;
  };

  (seed.users ?? []).forEach((u, i) => {
    const where = `seed.users[${i}]`;
    if (byLogin.has(u.login.toLowerCase())) throw new Error(`${where}: login "${u.login}" is used twice`);
    const status = u.status ?? 'online';
    if (!STATUSES.includes(status)) throw new Error(`${where}: unknown status "${status}"`);
    const user = {
      id: ++s.next_ids.user,
      login: u.login,
      password_hash: u.password_hash,
      display_name: u.display_name ?? null,
      avatar_url: u.avatar_url ?? null,
      banner_url: u.banner_url ?? null,
      bio: u.bio ?? null,
      status,
      registered_at: time(u.registered_at, `${where}.registered_at`),
      last_seen_at: time(u.last_seen_at, `${where}.last_seen_at`, null),
      is_online: Boolean(u.is_online),
      always_online: Boolean(u.always_online),
    };
    s.users.push(user);
    byLogin.set(u.login.toLowerCase(), user);
  });

  const messages = [];
  (seed.groups ?? []).forEach((g, i) => {
    const where = `seed.groups[${i}]`;
    if (!g || typeof g.name !== 'string' || !g.name.trim()) throw new Error(`${where}: "name" is required`);
    const members = g.members === '*' || g.members === undefined
      ? s.users.map((u) => u.id)
      : g.members.map((m, j) => userId(m, `${where}.members[${j}]`));
    const group = {
      id: ++s.next_ids.group,
      name: g.name,
      icon_url: g.icon_url ?? null,
      owner_id: g.owner ? userId(g.owner, `${where}.owner`) : (members[0] ?? null),
      auto_join: Boolean(g.auto_join),
      member_ids: [...new Set(members)],
    };
    s.groups.push(group);
    (g.channels ?? []).forEach((c, j) => {
      const cw = `${where}.channels[${j}]`;
      if (!c || typeof c.name !== 'string' || !c.name.trim()) throw new Error(`${cw}: "name" is required`);
      const type = c.type ?? 'text';
      if (!CHANNEL_TYPES.includes(type)) throw new Error(`${cw}: type must be "text" or "voice"`);
      const channel = { id: ++s.next_ids.channel, group_id: group.id, name: c.name, type };
      s.channels.push(channel);
      (c.messages ?? []).forEach((m, k) => {
        const mw = `${cw}.messages[${k}]`;
        if (typeof m?.body !== 'string') throw new Error(`${mw}: "body" is required`);
        const uid = userId(m.from, `${mw}.from`);
        messages.push({
          channel_id: channel.id,
          user_id: uid,
          user_login: s.users.find((u) => u.id === uid).login,
          body: m.body,
          created_at: time(m.created_at, `${mw}.created_at`),
        });
      });
    });
  });
  for (const m of stableSortByTime(messages)) s.messages.push({ id: ++s.next_ids.message, ...m });

  (seed.friendships ?? []).forEach((f, i) => {
    const where = `seed.friendships[${i}]`;
    const pair = Array.isArray(f) ? f : f?.users;
    if (!Array.isArray(pair) || pair.length !== 2) throw new Error(`${where}: two logins expected`);
    const a = userId(pair[0], where);
    const b = userId(pair[1], where);
    if (a === b) throw new Error(`${where}: a user cannot befriend themselves`);
    s.friendships.push({ user_ids: [a, b], created_at: time(Array.isArray(f) ? undefined : f.since, `${where}.since`) });
  });

  (seed.friend_requests ?? []).forEach((r, i) => {
    const where = `seed.friend_requests[${i}]`;
    s.friend_requests.push({
      from_user_id: userId(r?.from, `${where}.from`),
      to_user_id: userId(r?.to, `${where}.to`),
      created_at: time(r.created_at, `${where}.created_at`),
    });
  });

  const dms = (seed.direct_messages ?? []).map((d, i) => {
    const where = `seed.direct_messages[${i}]`;
    if (typeof d?.body !== 'string') throw new Error(`${where}: "body" is required`);
    const created = time(d.created_at, `${where}.created_at`);
    return {
      from_user_id: userId(d.from, `${where}.from`),
      to_user_id: userId(d.to, `${where}.to`),
      body: d.body,
      created_at: created,
      read_at: d.read ? created : null,
    };
  });
  for (const d of stableSortByTime(dms)) s.direct_messages.push({ id: ++s.next_ids.dm, ...d });

  const notes = (seed.notifications ?? []).map((n, i) => {
    const where = `seed.notifications[${i}]`;
    const type = n?.type ?? 'system';
    const actorId = n.actor ? userId(n.actor, `${where}.actor`) : null;
    const actor = actorId ? s.users.find((u) => u.id === actorId) : null;
    const text = notificationText(type, actor ? nameOf(actor) : 'Пользователь');
    const title = n.title ?? text?.title;
    if (typeof title !== 'string') throw new Error(`${where}: "title" is required for type "${type}"`);
    const created = time(n.created_at, `${where}.created_at`);
    return {
      user_id: userId(n.user, `${where}.user`),
      type,
      title,
      body: n.body ?? text?.body ?? '',
      created_at: created,
      read_at: n.read ? created : null,
      actor_user_id: actorId,
    };
  });
  for (const n of stableSortByTime(notes)) s.notifications.push({ id: ++s.next_ids.notification, ...n });

  if (seed.welcome_notification) {
    const { title, body } = seed.welcome_notification;
    if (typeof title !== 'string') throw new Error('seed.welcome_notification: "title" is required');
    s.welcome_notification = { title, body: body ?? '' };
  }
  return s;
}

function stableSortByTime(list) {
  return list.map((x, i) => [x, i])
    .sort((a, b) => a[0].created_at.localeCompare(b[0].created_at) || a[1] - b[1])
    .map(([x]) => x);
}

export function emptySnapshot() {
  return {
    format: STATE_FORMAT,
    version: STATE_VERSION,
    next_ids: { user: 0, group: 0, channel: 0, message: 0, dm: 0, notification: 0 },
    users: [],
    groups: [],
    channels: [],
    messages: [],
    friendships: [],
    friend_requests: [],
    direct_messages: [],
    notifications: [],
    welcome_notification: null,
  };
}

export function checkSnapshot(obj, where = 'state') {
  if (!obj || obj.format !== STATE_FORMAT) throw new Error(`${where}: not a community server state file`);
  if (obj.version !== STATE_VERSION) throw new Error(`${where}: state version ${obj.version} is not supported (expected ${STATE_VERSION})`);
  for (const key of Object.keys(emptySnapshot())) {
    if (!(key in obj)) throw new Error(`${where}: "${key}" is missing`);
  }
  return obj;
}

// ---------------------------------------------------------------- input checks

const isId = (v) => Number.isSafeInteger(v) && v > 0;

function requireId(value, name) {
  if (!isId(value)) throw bad(`${name} must be a positive integer`);
  return value;
}

function requireText(value, name, max) {
  if (typeof value !== 'string' || !value.trim()) throw bad(`${name} required`);
  const text = value.trim();
  if ([...text].length > max) throw bad(`${name} is too long (at most ${max} characters)`);
  return text;
}

function imageText(value, name, { presets = false } = {}) {
  if (value === null || value === '') return null;
  if (typeof value !== 'string') throw bad(`${name} must be a text or null`);
  const ok = /^data:image\//.test(value) || /^https?:\/\//i.test(value) || (presets && /^preset:[A-Za-z0-9_-]+$/.test(value));
  if (!ok) {
    throw bad(presets
      ? `${name} must be "preset:" and an id, a data:image/ address or an http(s) address`
      : `${name} must be a data:image/ address or an http(s) address`);
  }
  if (value.length > LIMITS.imageText) throw bad(`${name} is too long (at most ${LIMITS.imageText} characters)`);
  return value;
}

export function clampLimit(raw, { min = 1, max, fallback }) {
  if (raw === undefined || raw === null || raw === '') return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.floor(n)));
}

// ---------------------------------------------------------------- the store

export class Store extends EventEmitter {
  // snapshot: the data, owned from now on. clock: ms since epoch.
  constructor(snapshot, { clock = Date.now } = {}) {
    super();
    this.clock = clock;
    this.data = checkSnapshot(snapshot);
  }

  // Replaces all data (a reset); listeners are kept.
  replace(snapshot) {
    this.data = checkSnapshot(snapshot);
    this.changed();
  }

  // The data without password hashes, for test assertions.
  publicSnapshot() {
    const copy = structuredClone(this.data);
    for (const u of copy.users) delete u.password_hash;
    return copy;
  }

  now() { return new Date(this.clock()).toISOString(); }
  changed() { this.emit('change'); }

  // ------------------------------------------------ users and sessions

  user(id) { return this.data.users.find((u) => u.id === id) ?? null; }
  userByLogin(login) { return this.data.users.find((u) => sameLogin(u.login, login)) ?? null; }

  requireUser(id) {
    const u = this.user(id);
    if (!u) throw notFound('User not found');
    return u;
  }

  publicUser(u) {
    return {
      id: u.id, login: u.login, display_name: u.display_name, avatar_url: u.avatar_url,
      banner_url: u.banner_url, bio: u.bio, status: u.status,
    };
  }

  presence(u) {
    if (u.always_online) return { is_online: true, last_seen_at: this.now() };
    return { is_online: u.is_online, last_seen_at: u.last_seen_at };
  }

  friendRecord(u) {
    return {
      id: u.id, login: u.login, display_name: u.display_name, avatar_url: u.avatar_url,
      status: u.status, ...this.presence(u),
    };
  }

  static credentials(body) {
    const login = typeof body?.login === 'string' ? body.login.trim() : '';
    const password = typeof body?.password === 'string' ? body.password : '';
    if (!login || !password) throw bad('login and password required');
    return { login, password };
  }

  async register(body) {
    const { login, password } = Store.credentials(body);
    const len = [...login].length;
    if (len < LIMITS.loginMin || len > LIMITS.loginMax || !/^[\p{L}\p{N}_]+$/u.test(login)) {
      throw bad(`Login must be ${LIMITS.loginMin} to ${LIMITS.loginMax} characters: letters, digits and _`);
    }
    checkNewPassword(password);
    if (this.userByLogin(login)) throw new ApiError(409, 'Login taken');
    const password_hash = await hashPassword(password);
    if (this.userByLogin(login)) throw new ApiError(409, 'Login taken'); // registered meanwhile
    const now = this.now();
    const user = {
      id: ++this.data.next_ids.user, login, password_hash, display_name: null, avatar_url: null,
      banner_url: null, bio: null, status: 'online', registered_at: now, last_seen_at: now,
      is_online: true, always_online: false,
    };
    this.data.users.push(user);
    for (const g of this.data.groups) if (g.auto_join && !g.member_ids.includes(user.id)) g.member_ids.push(user.id);
    if (this.data.welcome_notification) {
      this.addNotification(user.id, { type: 'system', ...this.data.welcome_notification, actor_user_id: null });
    }
    this.changed();
    return user;
  }

  async authenticate(body) {
    const { login, password } = Store.credentials(body);
    const user = this.userByLogin(login);
    const ok = await verifyPassword(password, user ? user.password_hash : await getDummyHash());
    if (!user || !ok) throw new ApiError(401, 'Invalid credentials');
    return user;
  }

  async changePassword(userId, body) {
    const user = this.requireUser(userId);
    const current = body?.current_password;
    const next = body?.new_password;
    if (typeof current !== 'string' || !current || typeof next !== 'string' || !next) {
      throw bad('current_password and new_password required');
    }
    checkNewPassword(next);
    if (!(await verifyPassword(current, user.password_hash))) throw bad('Current password is incorrect');
    user.password_hash = await hashPassword(next);
    this.changed();
  }

  // ------------------------------------------------ profile and presence

  profile(userId) {
    const u = this.requireUser(userId);
    const mine = this.data.messages.filter((m) => m.user_id === u.id);
    const sentDms = this.data.direct_messages.filter((d) => d.from_user_id === u.id).length;
    const friendships = this.data.friendships.filter((f) => f.user_ids.includes(u.id));
    const firstFriend = friendships.map((f) => f.created_at).sort()[0] ?? null;
    return {
      id: u.id, login: u.login, display_name: u.display_name, avatar_url: u.avatar_url,
      banner_url: u.banner_url, bio: u.bio, status: u.status,
      registered_at: u.registered_at,
      messages_sent: mine.length + sentDms,
      friends_count: friendships.length,
      achievements: [
        { id: 'welcome', icon: '🚀', title: 'Добро пожаловать', description: 'Создайте аккаунт', unlocked_at: u.registered_at },
        { id: 'first_message', icon: '💬', title: 'Первое слово', description: 'Напишите первое сообщение в канале', unlocked_at: mine[0]?.created_at ?? null },
        { id: 'first_friend', icon: '🤝', title: 'Первый друг', description: 'Добавьте первого друга', unlocked_at: firstFriend },
        { id: 'chatterbox', icon: '🔥', title: 'Душа компании', description: 'Напишите 100 сообщений в каналах', unlocked_at: mine[99]?.created_at ?? null },
      ],
    };
  }

  updateProfile(userId, changes) {
    const u = this.requireUser(userId);
    if (!changes || typeof changes !== 'object' || Array.isArray(changes)) throw bad('Request body must be a JSON object');
    const next = {};
    for (const [key, value] of Object.entries(changes)) {
      switch (key) {
        case 'display_name': {
          if (value !== null && typeof value !== 'string') throw bad('display_name must be a text or null');
          const name = value === null ? '' : value.trim();
          if ([...name].length > LIMITS.displayName) throw bad(`display_name must be at most ${LIMITS.displayName} characters`);
          next.display_name = name || null;
          break;
        }
        case 'bio': {
          if (value !== null && typeof value !== 'string') throw bad('bio must be a text or null');
          const bio = value === null ? '' : value.trim();
          if ([...bio].length > LIMITS.bio) throw bad(`bio must be at most ${LIMITS.bio} characters`);
          next.bio = bio || null;
          break;
        }
        case 'avatar_url':
          next.avatar_url = imageText(value, 'avatar_url');
          break;
        case 'banner_url':
          next.banner_url = imageText(value, 'banner_url', { presets: true });
          break;
        case 'status':
          if (!STATUSES.includes(value)) throw bad(`status must be one of ${STATUSES.join(', ')}`);
          next.status = value;
          break;
        default:
          throw bad(`Unknown profile field: ${key}`);
      }
    }
    Object.assign(u, next);
    if (Object.keys(next).length) this.changed();
    return this.publicUser(u);
  }

  ping(userId) {
    const u = this.requireUser(userId);
    u.is_online = true;
    u.last_seen_at = this.now();
    this.changed();
  }

  offline(userId) {
    const u = this.requireUser(userId);
    u.is_online = false;
    this.changed();
  }

  // ------------------------------------------------ groups, channels, messages

  groupRecord(g) { return { id: g.id, name: g.name, icon_url: g.icon_url }; }

  groupsOf(userId) {
    return this.data.groups.filter((g) => g.member_ids.includes(userId)).map((g) => this.groupRecord(g));
  }

  memberGroup(userId, groupId) {
    const g = this.data.groups.find((x) => x.id === groupId);
    if (!g) throw notFound('Group not found');
    if (!g.member_ids.includes(userId)) throw forbidden('Not a member of this group');
    return g;
  }

  memberChannel(userId, channelId) {
    const c = this.data.channels.find((x) => x.id === channelId);
    if (!c) throw notFound('Channel not found');
    this.memberGroup(userId, c.group_id);
    return c;
  }

  createGroup(userId, body) {
    this.requireUser(userId);
    const name = requireText(body?.name, 'name', LIMITS.groupName);
    const icon_url = imageText(body?.icon_url ?? null, 'icon_url');
    const g = { id: ++this.data.next_ids.group, name, icon_url, owner_id: userId, auto_join: false, member_ids: [userId] };
    this.data.groups.push(g);
    this.data.channels.push({ id: ++this.data.next_ids.channel, group_id: g.id, name: 'general', type: 'text' });
    this.changed();
    return this.groupRecord(g);
  }

  joinGroup(userId, groupId) {
    this.requireUser(userId);
    const g = this.data.groups.find((x) => x.id === groupId);
    if (!g) throw notFound('Group not found');
    if (!g.member_ids.includes(userId)) {
      g.member_ids.push(userId);
      this.changed();
    }
    return this.groupRecord(g);
  }

  channelRecord(c) { return { id: c.id, name: c.name, type: c.type }; }

  channelsOf(userId, groupId) {
    this.memberGroup(userId, groupId);
    return this.data.channels.filter((c) => c.group_id === groupId).map((c) => this.channelRecord(c));
  }

  createChannel(userId, body) {
    const groupId = requireId(body?.group_id, 'group_id');
    this.memberGroup(userId, groupId);
    const name = requireText(body?.name, 'name', LIMITS.channelName);
    const type = body?.type ?? 'text';
    if (!CHANNEL_TYPES.includes(type)) throw bad('type must be "text" or "voice"');
    const c = { id: ++this.data.next_ids.channel, group_id: groupId, name, type };
    this.data.channels.push(c);
    this.changed();
    return this.channelRecord(c);
  }

  messages(userId, channelId, limit) {
    this.memberChannel(userId, channelId);
    const list = this.data.messages.filter((m) => m.channel_id === channelId);
    return list.slice(Math.max(0, list.length - limit)).map((m) => ({ ...m }));
  }

  // Stores a message and emits "message" with it (the socket hands it on).
  postMessage(userId, body) {
    const channelId = requireId(body?.channel_id, 'channel_id');
    const c = this.memberChannel(userId, channelId);
    if (c.type === 'voice') throw bad('Not a text channel');
    const text = requireText(body?.body, 'body', LIMITS.messageBody);
    const u = this.requireUser(userId);
    const m = { id: ++this.data.next_ids.message, channel_id: c.id, user_id: u.id, user_login: u.login, body: text, created_at: this.now() };
    this.data.messages.push(m);
    this.changed();
    this.emit('message', { ...m });
    return { ...m };
  }

  voiceChannel(userId, body) {
    const channelId = requireId(body?.channel_id, 'channel_id');
    const c = this.memberChannel(userId, channelId);
    if (c.type !== 'voice') throw bad('Not a voice channel');
    return c;
  }

  feed(userId, limit) {
    const groups = new Map(this.data.groups.filter((g) => g.member_ids.includes(userId)).map((g) => [g.id, g]));
    const channels = new Map(this.data.channels.filter((c) => groups.has(c.group_id)).map((c) => [c.id, c]));
    return this.data.messages.filter((m) => channels.has(m.channel_id)).slice(-limit).reverse().map((m) => {
      const c = channels.get(m.channel_id);
      return {
        id: `message:${m.id}`, type: 'channel_message', created_at: m.created_at,
        group_id: c.group_id, group_name: groups.get(c.group_id).name, channel_id: c.id, channel_name: c.name,
        user_id: m.user_id, user_login: m.user_login, body: m.body,
      };
    });
  }

  // ------------------------------------------------ friends

  areFriends(a, b) {
    return this.data.friendships.some((f) => f.user_ids.includes(a) && f.user_ids.includes(b));
  }

  friendIds(userId) {
    return this.data.friendships.filter((f) => f.user_ids.includes(userId))
      .map((f) => (f.user_ids[0] === userId ? f.user_ids[1] : f.user_ids[0]));
  }

  friends(userId) {
    this.requireUser(userId);
    return this.friendIds(userId).map((id) => this.user(id)).filter(Boolean)
      .sort((a, b) => a.login.toLowerCase().localeCompare(b.login.toLowerCase()))
      .map((u) => this.friendRecord(u));
  }

  friendRequests(userId) {
    this.requireUser(userId);
    return this.data.friend_requests.filter((r) => r.to_user_id === userId)
      .map((r) => ({ from_user_id: r.from_user_id, user: this.friendRecord(this.user(r.from_user_id)), created_at: r.created_at }));
  }

  findRequest(from, to) {
    return this.data.friend_requests.findIndex((r) => r.from_user_id === from && r.to_user_id === to);
  }

  befriend(a, b) {
    this.data.friend_requests = this.data.friend_requests.filter(
      (r) => !((r.from_user_id === a && r.to_user_id === b) || (r.from_user_id === b && r.to_user_id === a)));
    if (!this.areFriends(a, b)) this.data.friendships.push({ user_ids: [a, b], created_at: this.now() });
  }

  // Gives {accepted: true} when the other user had already asked: then the
  // two are friends at once.
  requestFriend(userId, body) {
    const me = this.requireUser(userId);
    const targetId = requireId(body?.user_id, 'user_id');
    if (targetId === userId) throw bad('You cannot add yourself');
    this.requireUser(targetId);
    if (this.areFriends(userId, targetId)) throw new ApiError(409, 'Already friends');
    if (this.findRequest(targetId, userId) >= 0) {
      this.befriend(userId, targetId);
      this.notifyFriendship(targetId, me, 'friend_request_accepted');
      this.changed();
      return { accepted: true };
    }
    if (this.findRequest(userId, targetId) < 0) {
      this.data.friend_requests.push({ from_user_id: userId, to_user_id: targetId, created_at: this.now() });
      this.notifyFriendship(targetId, me, 'friend_request_received');
      this.changed();
    }
    return { accepted: false };
  }

  acceptFriend(userId, body) {
    const me = this.requireUser(userId);
    const fromId = requireId(body?.user_id, 'user_id');
    if (this.findRequest(fromId, userId) < 0) throw notFound('Friend request not found');
    this.befriend(userId, fromId);
    this.notifyFriendship(fromId, me, 'friend_request_accepted');
    this.changed();
  }

  rejectFriend(userId, body) {
    const fromId = requireId(body?.user_id, 'user_id');
    const i = this.findRequest(fromId, userId);
    if (i < 0) throw notFound('Friend request not found');
    this.data.friend_requests.splice(i, 1);
    this.changed();
  }

  removeFriend(userId, friendId) {
    const i = this.data.friendships.findIndex((f) => f.user_ids.includes(userId) && f.user_ids.includes(friendId));
    if (i < 0) throw notFound('Not friends');
    this.data.friendships.splice(i, 1);
    this.changed();
  }

  // Users whose login or display name contains the query (case-insensitive),
  // leaving out the asker and their friends.
  searchUsers(userId, rawQuery) {
    this.requireUser(userId);
    const q = String(rawQuery ?? '').trim().toLowerCase();
    if ([...q].length < 2) return [];
    const friends = new Set(this.friendIds(userId));
    return this.data.users
      .filter((u) => u.id !== userId && !friends.has(u.id))
      .filter((u) => u.login.toLowerCase().includes(q) || (u.display_name ?? '').toLowerCase().includes(q))
      .sort((a, b) => a.login.toLowerCase().localeCompare(b.login.toLowerCase()))
      .slice(0, LIMITS.searchResults)
      .map((u) => this.friendRecord(u));
  }

  // ------------------------------------------------ direct messages

  dmRecord(d) {
    return { id: d.id, from_user_id: d.from_user_id, to_user_id: d.to_user_id, body: d.body, created_at: d.created_at };
  }

  partner(userId, otherId) {
    this.requireUser(userId);
    if (otherId === userId) throw bad('You cannot message yourself');
    return this.requireUser(otherId);
  }

  between(a, b) {
    return this.data.direct_messages.filter(
      (d) => (d.from_user_id === a && d.to_user_id === b) || (d.from_user_id === b && d.to_user_id === a));
  }

  // The last `limit` messages of the conversation, oldest first; reading them
  // marks the partner's messages to the reader as read.
  dmMessages(userId, otherId, limit) {
    this.partner(userId, otherId);
    const list = this.between(userId, otherId);
    const now = this.now();
    let marked = false;
    for (const d of list) {
      if (d.to_user_id === userId && !d.read_at) {
        d.read_at = now;
        marked = true;
      }
    }
    if (marked) this.changed();
    return list.slice(Math.max(0, list.length - limit)).map((d) => this.dmRecord(d));
  }

  sendDm(userId, otherId, body) {
    this.partner(userId, otherId);
    if (!this.areFriends(userId, otherId)) throw forbidden('You can only message friends');
    const text = requireText(body?.body, 'body', LIMITS.messageBody);
    const d = { id: ++this.data.next_ids.dm, from_user_id: userId, to_user_id: otherId, body: text, created_at: this.now(), read_at: null };
    this.data.direct_messages.push(d);
    this.changed();
    return this.dmRecord(d);
  }

  dmUnreadCount(userId) {
    this.requireUser(userId);
    return { count: this.data.direct_messages.filter((d) => d.to_user_id === userId && !d.read_at).length };
  }

  dmRecent(userId, limit) {
    this.requireUser(userId);
    const byPartner = new Map();
    for (const d of this.data.direct_messages) {
      if (d.from_user_id !== userId && d.to_user_id !== userId) continue;
      const other = d.from_user_id === userId ? d.to_user_id : d.from_user_id;
      const entry = byPartner.get(other) ?? { last: d, unread: 0 };
      if (d.id > entry.last.id) entry.last = d;
      if (d.to_user_id === userId && !d.read_at) entry.unread += 1;
      byPartner.set(other, entry);
    }
    return [...byPartner.entries()]
      .filter(([id]) => this.user(id))
      .sort((a, b) => b[1].last.id - a[1].last.id)
      .slice(0, limit)
      .map(([id, { last, unread }]) => {
        const u = this.user(id);
        return {
          friend: { id: u.id, login: u.login, display_name: u.display_name, avatar_url: u.avatar_url, status: u.status },
          last_message: { id: last.id, body: last.body, created_at: last.created_at },
          unread_count: unread,
        };
      });
  }

  // ------------------------------------------------ notifications

  addNotification(userId, { type, title, body, actor_user_id }) {
    const n = {
      id: ++this.data.next_ids.notification, user_id: userId, type, title, body,
      created_at: this.now(), read_at: null, actor_user_id,
    };
    this.data.notifications.push(n);
    return n;
  }

  notifyFriendship(toUserId, actor, type) {
    this.addNotification(toUserId, { type, ...notificationText(type, nameOf(actor)), actor_user_id: actor.id });
  }

  notificationRecord(n) {
    const actor = n.actor_user_id ? this.user(n.actor_user_id) : null;
    const record = { id: n.id, type: n.type, title: n.title, body: n.body, created_at: n.created_at, read_at: n.read_at };
    if (actor) {
      record.metadata = {
        actor_user_id: actor.id, actor_login: actor.login,
        actor_display_name: actor.display_name, actor_avatar_url: actor.avatar_url,
      };
    }
    return record;
  }

  // Newest first.
  notifications(userId) {
    this.requireUser(userId);
    return this.data.notifications.filter((n) => n.user_id === userId)
      .sort((a, b) => b.created_at.localeCompare(a.created_at) || b.id - a.id)
      .slice(0, LIMITS.notifications)
      .map((n) => this.notificationRecord(n));
  }

  notificationUnreadCount(userId) {
    this.requireUser(userId);
    return { count: this.data.notifications.filter((n) => n.user_id === userId && !n.read_at).length };
  }

  markNotificationRead(userId, id) {
    const n = this.data.notifications.find((x) => x.id === id && x.user_id === userId);
    if (!n) throw notFound('Notification not found');
    if (!n.read_at) {
      n.read_at = this.now();
      this.changed();
    }
  }

  markAllNotificationsRead(userId) {
    this.requireUser(userId);
    const now = this.now();
    let marked = false;
    for (const n of this.data.notifications) {
      if (n.user_id === userId && !n.read_at) {
        n.read_at = now;
        marked = true;
      }
    }
    if (marked) this.changed();
  }
}

function checkNewPassword(password) {
  if (password.length < LIMITS.passwordMin) throw bad(`Password must be at least ${LIMITS.passwordMin} characters`);
  if (password.length > LIMITS.passwordMax) throw bad(`Password must be at most ${LIMITS.passwordMax} characters`);
}
