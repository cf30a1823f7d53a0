import type { ChannelMessage } from '../api/types';
import { isDesktopShell } from '../shell/bridge';
import { joinPath, loadSqlDatabase, resolveAppDataDir, type SqlDatabase } from '../shell/sql';
import type { RememberedSession } from './rememberedSession';

// The page's own SQLite database, reached through the shell's SQL service. In
// a plain browser it is never opened and every operation gives its empty result.

export const LOCAL_DB_FILE = 'nimbo-local.db';

export const STARTUP_PAGE_KEY = 'startup_page';
export const DEFAULT_STARTUP_PAGE = 'home';
export type StartupPage = 'home' | 'messenger';

export const LOCAL_DB_SCHEMA = `
CREATE TABLE IF NOT EXISTS user_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS message_cache (
  id INTEGER NOT NULL,
  channel_id INTEGER NOT NULL,
  user_id INTEGER,
  user_login TEXT,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  cached_at TEXT NOT NULL,
  PRIMARY KEY (channel_id, id)
);
CREATE TABLE IF NOT EXISTS drafts (
  channel_id INTEGER PRIMARY KEY NOT NULL,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS read_state (
  channel_id INTEGER PRIMARY KEY NOT NULL,
  last_read_message_id INTEGER,
  updated_at TEXT NOT NULL
);
`;

let localDb: SqlDatabase | null = null;
let opening: Promise<void> | null = null;

/** The open database, or null while the store is closed. */
export function getLocalDb(): SqlDatabase | null {
  return localDb;
}

export function schemaStatements(schema: string = LOCAL_DB_SCHEMA): string[] {
  return schema
    .split(';')
    .map((statement) => statement.trim())
    .filter((statement) => statement !== '');
}

/**
 * Opens the store once per run. Callers that arrive while an opening is under
 * way share it; the handle is published only after the schema ran, and a
 * failed opening leaves the store closed so that the next call tries again.
 */
export function openLocalDb(): Promise<void> {
  if (!isDesktopShell() || localDb) return Promise.resolve();
  if (!opening) {
    opening = (async () => {
      const dir = await resolveAppDataDir();
      const path = await joinPath(dir, LOCAL_DB_FILE);
      const db = await loadSqlDatabase(`sqlite:${path}`);
      for (const statement of schemaStatements()) await db.execute(statement);
      localDb = db;
    })().finally(() => {
      opening = null;
    });
  }
  return opening;
}

function now(): string {
  return new Date().toISOString();
}

export async function getSetting(key: string): Promise<string | null> {
  const db = getLocalDb();
  if (!db) return null;
  const rows = await db.select<{ value: unknown }>('SELECT value FROM user_settings WHERE key = ?', [key]);
  return rows.length > 0 && rows[0].value !== null && rows[0].value !== undefined ? String(rows[0].value) : null;
}

export function normalizeStartupPage(value: unknown): StartupPage {
  return value === 'messenger' ? 'messenger' : DEFAULT_STARTUP_PAGE;
}

export async function loadStartupPage(): Promise<StartupPage> {
  return normalizeStartupPage(await getSetting(STARTUP_PAGE_KEY));
}

/**
 * The most messages the cache keeps for one channel: its newest, by creation
 * time. A busy channel would otherwise grow the file without end; the text
 * channel shows no more than this many either.
 */
export const MAX_CACHED_MESSAGES_PER_CHANNEL = 500;

// The service binds at most 32 values to a statement and takes texts of up to
// 16 MiB, so a batch travels as one JSON text that the statement unpacks; a
// batch longer than this is written in several statements.
const CACHE_BATCH_MAX_CHARS = 2 * 1024 * 1024;

/**
 * The longest row the cache keeps, as the UTF-8 bytes of its JSON text: the
 * service refuses a text or a row past 16 MiB, and the JSON text of a row is
 * never shorter than what the row stores, but for the few bytes of its time
 * and numbers that this margin leaves room for. A message past it is left out.
 */
export const MAX_CACHED_ROW_BYTES = 16 * 1024 * 1024 - 64 * 1024;

// The SQLite of some systems (3.40 for one) ends a string that JSON functions
// unpack at its first escaped NUL. The texts thus travel with every '%' as
// "%25" and every NUL as "%00", which no JSON reader cuts, and the statement
// turns them back: first "%00" (each '%' left over then begins a "%25"), then "%25".
const unescapedText = (field: string) => `replace(replace(json_extract(value, '$.${field}'), '%00', char(0)), '%25', '%')`;

function escapedText(text: unknown): unknown {
  return typeof text === 'string' ? text.replaceAll('%', '%25').replaceAll('\0', '%00') : text;
}

const CACHE_MESSAGES_SQL = `INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at)
SELECT json_extract(value, '$.id'), ?, json_extract(value, '$.user_id'), ${unescapedText('user_login')},
  ${unescapedText('body')}, ${unescapedText('created_at')}, ?
FROM json_each(?) WHERE true
ON CONFLICT (channel_id, id) DO UPDATE SET
  user_id = excluded.user_id,
  user_login = excluded.user_login,
  body = excluded.body,
  created_at = excluded.created_at,
  cached_at = excluded.cached_at`;

const TRIM_CACHE_SQL = `DELETE FROM message_cache WHERE channel_id = ? AND id NOT IN (
  SELECT id FROM message_cache WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT ?)`;

/**
 * Whether the row's JSON text is within MAX_CACHED_ROW_BYTES: each UTF-16 unit
 * is one to three bytes, so the bytes are counted only when its length leaves
 * it in doubt.
 */
function rowFits(row: string): boolean {
  if (row.length > MAX_CACHED_ROW_BYTES) return false;
  return row.length * 3 <= MAX_CACHED_ROW_BYTES || new TextEncoder().encode(row).length <= MAX_CACHED_ROW_BYTES;
}

/**
 * The batch as JSON texts of the rows, each text within CACHE_BATCH_MAX_CHARS
 * unless one row alone is longer; a row past MAX_CACHED_ROW_BYTES is left out.
 */
function cacheChunks(messages: readonly ChannelMessage[]): string[] {
  const chunks: string[] = [];
  let rows: string[] = [];
  let length = 0;
  for (const message of messages) {
    // A missing field is left out of the text and reads as NULL.
    const { id, user_id } = message;
    const [user_login, body, created_at] = [message.user_login, message.body, message.created_at].map(escapedText);
    const row = JSON.stringify({ id, user_id, user_login, body, created_at });
    if (!rowFits(row)) continue;
    if (rows.length > 0 && length + row.length + 1 > CACHE_BATCH_MAX_CHARS) {
      chunks.push(`[${rows.join(',')}]`);
      rows = [];
      length = 0;
    }
    rows.push(row);
    length += row.length + 1;
  }
  if (rows.length > 0) chunks.push(`[${rows.join(',')}]`);
  return chunks;
}

/**
 * Writes the messages under channelId, refreshing rows already there (a later
 * copy of one id wins), with one time for the batch: one statement for the
 * whole batch (several for a long one), then the channel's oldest rows beyond
 * MAX_CACHED_MESSAGES_PER_CHANNEL are removed. Texts are kept exactly as
 * given. A message too long for the store is left out; a statement that fails
 * does not keep the batch's other statements from running, and the first
 * failure rejects once all have run.
 */
export async function cacheMessages(channelId: number, messages: readonly ChannelMessage[]): Promise<void> {
  const db = getLocalDb();
  if (!db || messages.length === 0) return;
  const cachedAt = now();
  const failures: unknown[] = [];
  const run = (query: string, values: unknown[]) => db.execute(query, values).catch((failure: unknown) => void failures.push(failure));
  for (const rows of cacheChunks(messages)) await run(CACHE_MESSAGES_SQL, [channelId, cachedAt, rows]);
  await run(TRIM_CACHE_SQL, [channelId, channelId, MAX_CACHED_MESSAGES_PER_CHANNEL]);
  if (failures.length > 0) throw failures[0];
}

interface CachedRow {
  id: unknown;
  channel_id: unknown;
  user_id: unknown;
  user_login: unknown;
  body: unknown;
  created_at: unknown;
}

/**
 * The channel's cached messages, oldest first; equal times in id order. At
 * most the newest MAX_CACHED_MESSAGES_PER_CHANNEL, also from a file written
 * before the cache had its bound.
 */
export async function getCachedMessages(channelId: number): Promise<ChannelMessage[]> {
  const db = getLocalDb();
  if (!db) return [];
  const rows = await db.select<CachedRow>(
    `SELECT id, channel_id, user_id, user_login, body, created_at FROM (
  SELECT id, channel_id, user_id, user_login, body, created_at FROM message_cache
  WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT ?)
ORDER BY created_at ASC, id ASC`,
    [channelId, MAX_CACHED_MESSAGES_PER_CHANNEL],
  );
  return rows.map((row) => ({
    id: Number(row.id),
    channel_id: Number(row.channel_id),
    user_id: row.user_id === null || row.user_id === undefined ? 0 : Number(row.user_id),
    user_login: row.user_login === null || row.user_login === undefined ? '' : String(row.user_login),
    body: String(row.body),
    created_at: String(row.created_at),
  }));
}

/** Stores the draft as typed; a blank text removes it. */
export async function saveDraft(channelId: number, text: string): Promise<void> {
  const db = getLocalDb();
  if (!db) return;
  if (text.trim() === '') {
    await db.execute('DELETE FROM drafts WHERE channel_id = ?', [channelId]);
    return;
  }
  await db.execute(
    `INSERT INTO drafts (channel_id, body, updated_at) VALUES (?, ?, ?)
ON CONFLICT (channel_id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at`,
    [channelId, text, now()],
  );
}

export async function loadDraft(channelId: number): Promise<string | null> {
  const db = getLocalDb();
  if (!db) return null;
  const rows = await db.select<{ body: unknown }>('SELECT body FROM drafts WHERE channel_id = ?', [channelId]);
  return rows.length > 0 && rows[0].body !== null && rows[0].body !== undefined ? String(rows[0].body) : null;
}

export async function markChannelRead(channelId: number, messageId: number): Promise<void> {
  const db = getLocalDb();
  if (!db) return;
  await db.execute(
    `INSERT INTO read_state (channel_id, last_read_message_id, updated_at) VALUES (?, ?, ?)
ON CONFLICT (channel_id) DO UPDATE SET
  last_read_message_id = excluded.last_read_message_id,
  updated_at = excluded.updated_at`,
    [channelId, messageId, now()],
  );
}

// ---- The remembered session of an earlier version ---------------------------

// The last version kept its copy of the remembered session in this store, in
// the table remembered_session (one row: id 1, token, user, updated_at). The
// copy now lives in a file of its own (rememberedSession.ts); a start that
// finds none takes the row out of the store, once.

/**
 * The earlier version's row, taken out of the store (opening it when it is
 * closed): the table is dropped first, and the row is given only once that
 * has been done, so that no row outlives its being taken, and a row that
 * could not be removed (a full disk) is never brought back. Null when there
 * is none.
 */
export async function takeRememberedRow(): Promise<RememberedSession | null> {
  await openLocalDb();
  const db = getLocalDb();
  if (!db) return null;
  const tables = await db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'remembered_session'");
  if (tables.length === 0) return null;
  const rows = await db.select<{ token: unknown; user: unknown }>('SELECT token, user FROM remembered_session WHERE id = 1');
  await db.execute('DROP TABLE remembered_session');
  const row = rows[0];
  if (!row || typeof row.token !== 'string' || row.token === '' || typeof row.user !== 'string') return null;
  return { token: row.token, user: row.user };
}
