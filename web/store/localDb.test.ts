import Database from 'better-sqlite3';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChannelMessage } from '../api/types';
import type { ShellBridge } from '../shell/bridge';

type Store = typeof import('./localDb');
type Call = [command: string, args: Record<string, unknown>];

const json = <T>(value: T): T => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

/**
 * The SQLite that the shell is built with here (3.40) ends a string that
 * json_extract unpacks at its first escaped NUL, where the one of these tests
 * keeps it: the fake does as the shell's does (for the paths of one key that
 * the store uses).
 */
function systemSqlite(db: Database.Database): Database.Database {
  db.function('json_extract', { deterministic: true }, (text: unknown, path: unknown) => {
    const key = /^\$\.(\w+)$/.exec(String(path))?.[1];
    if (key === undefined) throw new Error(`json_extract path ${String(path)} is not one of the fake's`);
    const value: unknown = (JSON.parse(String(text)) as Record<string, unknown>)[key];
    if (typeof value === 'string') return value.split('\0')[0];
    return typeof value === 'number' || value === null ? value : null;
  });
  return db;
}

/**
 * A stand-in for the shell's path and SQL services over a real SQLite file.
 * Arguments and answers travel as JSON, as they do through the bridge.
 */
function sqliteShell(dir: string) {
  const calls: Call[] = [];
  const open = new Map<string, Database.Database>();
  const hooks: { before?: (command: string, args: Record<string, unknown>) => Promise<void> | void } = {};
  const db = (name: unknown) => {
    const handle = open.get(String(name));
    if (!handle) throw `database ${String(name)} not loaded`;
    return handle;
  };
  const shell: ShellBridge = {
    windowLabel: 'main',
    apiBaseUrl: '',
    listen: async () => () => undefined,
    invoke: async (command, rawArgs) => {
      const args = json(rawArgs) as Record<string, unknown>;
      calls.push([command, args]);
      await hooks.before?.(command, args);
      const values = (args.values ?? []) as unknown[];
      switch (command) {
        case 'plugin:path|resolve_directory':
          return dir;
        case 'plugin:path|join':
          return join(...(args.paths as string[]));
        case 'plugin:sql|load': {
          const name = String(args.db);
          if (!open.has(name)) open.set(name, systemSqlite(new Database(name.replace(/^sqlite:/, ''))));
          return name;
        }
        case 'plugin:sql|execute':
          // The service's bound on a text (and a row): 16 MiB.
          if (values.some((v) => typeof v === 'string' && Buffer.byteLength(v) > 16 * 1024 * 1024)) throw 'string or blob too big';
          try {
            const result = db(args.db).prepare(String(args.query)).run(...values);
            return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
          } catch (e) {
            throw (e as Error).message;
          }
        case 'plugin:sql|select':
          return json(db(args.db).prepare(String(args.query)).all(...values));
        default:
          throw `Command ${command} not allowed by ACL`;
      }
    },
  };
  return {
    shell,
    calls,
    hooks,
    closeAll: () => open.forEach((handle) => handle.close()),
    sqlCalls: () => calls.filter(([command]) => command.startsWith('plugin:sql|execute') || command === 'plugin:sql|select'),
  };
}

let dir: string;
let fake: ReturnType<typeof sqliteShell>;
let store: Store;

async function freshStore(): Promise<Store> {
  vi.resetModules();
  return import('./localDb');
}

function inspect(): Database.Database {
  return new Database(join(dir, 'nimbo-local.db'), { readonly: true });
}

const message = (id: number, created_at: string, extra: Partial<ChannelMessage> = {}): ChannelMessage => ({
  id,
  channel_id: 5,
  user_id: 2,
  user_login: 'ivan',
  body: `message ${id}`,
  created_at,
  ...extra,
});

beforeEach(async () => {
  dir = mkdtempSync(join(tmpdir(), 'nimbo-localdb-'));
  fake = sqliteShell(dir);
  store = await freshStore();
});

afterEach(() => {
  delete window.__NIMBO_SHELL__;
  vi.useRealTimers();
  fake.closeAll();
  rmSync(dir, { recursive: true, force: true });
});

describe('in a plain browser', () => {
  it('never opens and gives every empty result', async () => {
    await store.openLocalDb();
    expect(store.getLocalDb()).toBeNull();
    expect(fake.calls).toEqual([]);
    await expect(store.loadDraft(1)).resolves.toBeNull();
    await expect(store.getCachedMessages(1)).resolves.toEqual([]);
    await expect(store.loadStartupPage()).resolves.toBe('home');
    await expect(store.saveDraft(1, 'x')).resolves.toBeUndefined();
    await expect(store.cacheMessages(1, [message(1, 't')])).resolves.toBeUndefined();
    await expect(store.markChannelRead(1, 1)).resolves.toBeUndefined();
  });
});

describe('opening', () => {
  beforeEach(() => {
    window.__NIMBO_SHELL__ = fake.shell;
  });

  it('finds the folder, loads the database and creates the four tables, in order', async () => {
    await store.openLocalDb();
    const path = join(dir, 'nimbo-local.db');
    expect(fake.calls.slice(0, 3)).toEqual([
      ['plugin:path|resolve_directory', { directory: 14 }],
      ['plugin:path|join', { paths: [dir, 'nimbo-local.db'] }],
      ['plugin:sql|load', { db: `sqlite:${path}` }],
    ]);
    const schema = fake.calls.slice(3);
    expect(schema.map(([command, args]) => [command, args.db, args.values])).toEqual(
      Array(4).fill(['plugin:sql|execute', `sqlite:${path}`, []]),
    );
    expect(schema.map(([, args]) => String(args.query).match(/^CREATE TABLE IF NOT EXISTS (\w+) \(/)?.[1])).toEqual([
      'user_settings',
      'message_cache',
      'drafts',
      'read_state',
    ]);
    expect(store.getLocalDb()?.name).toBe(`sqlite:${path}`);

    const file = inspect();
    const columns = (table: string) =>
      (file.prepare(`PRAGMA table_info(${table})`).all() as { name: string; type: string; notnull: number; pk: number }[]).map(
        (c) => `${c.name} ${c.type}${c.notnull ? ' NOT NULL' : ''}${c.pk ? ` PK${c.pk}` : ''}`,
      );
    expect(columns('user_settings')).toEqual(['key TEXT NOT NULL PK1', 'value TEXT NOT NULL', 'updated_at TEXT NOT NULL']);
    expect(columns('message_cache')).toEqual([
      'id INTEGER NOT NULL PK2',
      'channel_id INTEGER NOT NULL PK1',
      'user_id INTEGER',
      'user_login TEXT',
      'body TEXT NOT NULL',
      'created_at TEXT NOT NULL',
      'cached_at TEXT NOT NULL',
    ]);
    expect(columns('drafts')).toEqual(['channel_id INTEGER NOT NULL PK1', 'body TEXT NOT NULL', 'updated_at TEXT NOT NULL']);
    expect(columns('read_state')).toEqual([
      'channel_id INTEGER NOT NULL PK1',
      'last_read_message_id INTEGER',
      'updated_at TEXT NOT NULL',
    ]);
    file.close();
  });

  it('opens once per run: later calls issue no command', async () => {
    await store.openLocalDb();
    const count = fake.calls.length;
    await store.openLocalDb();
    expect(fake.calls.length).toBe(count);
  });

  it('keeps existing rows on a second start', async () => {
    await store.openLocalDb();
    await store.saveDraft(3, 'kept');
    fake.closeAll();
    fake = sqliteShell(dir);
    window.__NIMBO_SHELL__ = fake.shell;
    store = await freshStore();
    await store.openLocalDb();
    await expect(store.loadDraft(3)).resolves.toBe('kept');
  });

  it('shares one opening between callers and publishes the handle only after the schema ran', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const seenDuringSchema: unknown[] = [];
    fake.hooks.before = async (command) => {
      if (command === 'plugin:sql|execute') {
        seenDuringSchema.push(store.getLocalDb());
        await gate;
      }
    };
    const first = store.openLocalDb();
    const second = store.openLocalDb();
    await vi.waitFor(() => expect(seenDuringSchema.length).toBe(1));
    await expect(store.loadStartupPage()).resolves.toBe('home');
    release();
    await Promise.all([first, second]);
    expect(seenDuringSchema.every((handle) => handle === null)).toBe(true);
    expect(fake.calls.filter(([command]) => command === 'plugin:sql|load')).toHaveLength(1);
    expect(store.getLocalDb()).not.toBeNull();
  });

  it.each([
    ['the load', 'plugin:sql|load'],
    ['a schema statement', 'plugin:sql|execute'],
  ])('stays closed after %s fails, and the next call tries again', async (_name, failing) => {
    fake.hooks.before = (command) => {
      if (command === failing) throw 'unable to open database file';
    };
    await expect(store.openLocalDb()).rejects.toBe('unable to open database file');
    expect(store.getLocalDb()).toBeNull();
    await expect(store.loadDraft(1)).resolves.toBeNull();

    fake.hooks.before = undefined;
    await store.openLocalDb();
    expect(store.getLocalDb()).not.toBeNull();
    expect(fake.calls.filter(([command]) => command === 'plugin:path|resolve_directory')).toHaveLength(2);
  });

  it('rejects with the refusal text when a command is not granted', async () => {
    fake.hooks.before = (command) => {
      if (command === 'plugin:path|resolve_directory') throw 'Command plugin:path|resolve_directory not allowed by ACL';
    };
    await expect(store.openLocalDb()).rejects.toBe('Command plugin:path|resolve_directory not allowed by ACL');
  });
});

describe('the remembered session of an earlier version', () => {
  const user = JSON.stringify({ id: 1, login: 'ivan', avatar_url: 'x'.repeat(1000) });
  // A store as the earlier version left it: its table, with a row or none.
  const earlierStore = (row: { token: string; user: string } | null) => {
    const file = new Database(join(dir, 'nimbo-local.db'));
    file.exec(`CREATE TABLE drafts (channel_id INTEGER PRIMARY KEY NOT NULL, body TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE remembered_session (id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1), token TEXT NOT NULL, user TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO drafts VALUES (3, 'kept', 't');`);
    if (row) file.prepare("INSERT INTO remembered_session VALUES (1, ?, ?, 't')").run(row.token, row.user);
    file.close();
  };
  const tables = () => {
    const file = inspect();
    try {
      return (file.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all() as { name: string }[]).map((t) => t.name);
    } finally {
      file.close();
    }
  };

  it('in a plain browser there is none', async () => {
    await expect(store.takeRememberedRow()).resolves.toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it('is taken out once: the row given, its table gone, the rest of the store kept', async () => {
    earlierStore({ token: 'tok', user });
    window.__NIMBO_SHELL__ = fake.shell;
    await expect(store.takeRememberedRow()).resolves.toEqual({ token: 'tok', user });
    expect(tables()).toEqual(['drafts', 'message_cache', 'read_state', 'user_settings']);
    await expect(store.loadDraft(3)).resolves.toBe('kept');
    await expect(store.takeRememberedRow()).resolves.toBeNull();

    store = await freshStore();
    await expect(store.takeRememberedRow()).resolves.toBeNull();
  });

  it('an earlier table without a row gives none and goes; a new store has none', async () => {
    earlierStore(null);
    window.__NIMBO_SHELL__ = fake.shell;
    await expect(store.takeRememberedRow()).resolves.toBeNull();
    expect(tables()).not.toContain('remembered_session');
  });

  it('a row that cannot be removed is not given, and stays for a later start', async () => {
    earlierStore({ token: 'tok', user });
    window.__NIMBO_SHELL__ = fake.shell;
    fake.hooks.before = (command, args) => {
      if (command === 'plugin:sql|execute' && String(args.query).startsWith('DROP')) throw 'database or disk is full';
    };
    await expect(store.takeRememberedRow()).rejects.toBe('database or disk is full');
    expect(tables()).toContain('remembered_session');
    fake.hooks.before = undefined;
    await expect(store.takeRememberedRow()).resolves.toEqual({ token: 'tok', user });
  });
});

describe('operations', () => {
  beforeEach(async () => {
    window.__NIMBO_SHELL__ = fake.shell;
    await store.openLocalDb();
    fake.calls.length = 0;
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-01T10:00:00.123Z'));
  });

  it('caches a batch under the given channel with one time, in one bound statement, then keeps the channel within its bound', async () => {
    await store.cacheMessages(5, [message(1, '2025-01-01T00:00:00Z', { channel_id: 7 }), message(2, '2025-01-01T00:01:00Z')]);
    const sql = fake.sqlCalls();
    expect(sql).toHaveLength(2);
    const [insert, trim] = sql.map(([, args]) => args);
    expect(insert.values).toEqual([
      5,
      '2025-03-01T10:00:00.123Z',
      JSON.stringify([
        { id: 1, user_id: 2, user_login: 'ivan', body: 'message 1', created_at: '2025-01-01T00:00:00Z' },
        { id: 2, user_id: 2, user_login: 'ivan', body: 'message 2', created_at: '2025-01-01T00:01:00Z' },
      ]),
    ]);
    expect(trim.values).toEqual([5, 5, store.MAX_CACHED_MESSAGES_PER_CHANNEL]);
    for (const args of [insert, trim]) expect(String(args.query)).not.toMatch(/ivan|2025/);
    await expect(store.getCachedMessages(7)).resolves.toEqual([]);
    expect((await store.getCachedMessages(5)).map((m) => m.channel_id)).toEqual([5, 5]);
    const file = inspect();
    expect(file.prepare('SELECT id, cached_at FROM message_cache ORDER BY id').all()).toEqual([
      { id: 1, cached_at: '2025-03-01T10:00:00.123Z' },
      { id: 2, cached_at: '2025-03-01T10:00:00.123Z' },
    ]);
    file.close();
  });

  it('keeps the newest messages of each channel, by time, and leaves other channels alone', async () => {
    const limit = store.MAX_CACHED_MESSAGES_PER_CHANNEL;
    const at = (minute: number) => new Date(Date.UTC(2025, 0, 1, 0, minute)).toISOString();
    await store.cacheMessages(6, [message(1, at(0))]);
    // Ids out of time order: the time decides which ones are the newest.
    const burst = Array.from({ length: limit + 20 }, (_, i) => message(5000 - i, at(1 + i)));
    await store.cacheMessages(5, burst);
    expect(fake.sqlCalls().filter(([, args]) => String(args.query).startsWith('INSERT'))).toHaveLength(2);

    const kept = await store.getCachedMessages(5);
    expect(kept).toHaveLength(limit);
    expect(kept[0].created_at).toBe(at(21));
    expect(kept.at(-1)!.created_at).toBe(at(limit + 20));
    await expect(store.getCachedMessages(6)).resolves.toHaveLength(1);

    await store.cacheMessages(5, [message(1, at(100000))]);
    const after = await store.getCachedMessages(5);
    expect(after).toHaveLength(limit);
    expect(after.at(-1)!.id).toBe(1);
    expect(after[0].created_at).toBe(at(22));
  });

  it('reads no more than the bound from a file cached without one', async () => {
    const limit = store.MAX_CACHED_MESSAGES_PER_CHANNEL;
    const file = new Database(join(dir, 'nimbo-local.db'));
    const insert = file.prepare('INSERT INTO message_cache VALUES (?, 5, 2, ?, ?, ?, ?)');
    file.transaction(() => {
      for (let i = 1; i <= limit + 3; i += 1) insert.run(i, 'ivan', `old ${i}`, new Date(Date.UTC(2024, 0, 1, 0, i)).toISOString(), 'then');
    })();
    file.close();
    const read = await store.getCachedMessages(5);
    expect(read.map((m) => m.id)).toEqual(Array.from({ length: limit }, (_, i) => i + 4));
  });

  it('writes a batch of long messages in several statements, a later copy of an id winning', async () => {
    const long = 'x'.repeat(900 * 1024);
    await store.cacheMessages(5, [
      message(1, '2025-01-01T00:00:00Z', { body: long }),
      message(2, '2025-01-01T00:01:00Z', { body: long }),
      message(3, '2025-01-01T00:02:00Z', { body: long }),
      message(1, '2025-01-01T00:00:00Z', { body: 'short now' }),
    ]);
    const inserts = fake.sqlCalls().filter(([, args]) => String(args.query).startsWith('INSERT'));
    expect(inserts).toHaveLength(2);
    expect(inserts.every(([, args]) => String((args.values as unknown[])[2]).length < 2 * 1024 * 1024)).toBe(true);
    expect((await store.getCachedMessages(5)).map((m) => [m.id, m.body.length])).toEqual([
      [1, 'short now'.length],
      [2, long.length],
      [3, long.length],
    ]);
  });

  it('keeps every text exactly as given, NULs and percent signs included', async () => {
    const texts = ['nul\u0000inside', '\u0000', '%00', '%2500', '100%', '%\u0000%', '%25%00\u0000%', 'Привет 👋', '"\\u0000"'];
    await store.cacheMessages(
      5,
      texts.map((text, i) => message(i + 1, `2025-01-01T00:00:0${i}Z${text}`, { body: text, user_login: text })),
    );
    const read = await store.getCachedMessages(5);
    expect(read.map((m) => [m.body, m.user_login, m.created_at])).toEqual(
      texts.map((text, i) => [text, text, `2025-01-01T00:00:0${i}Z${text}`]),
    );
  });

  it('leaves out a message too long for the store and caches the rest of its batch', async () => {
    const at = (minute: number) => new Date(Date.UTC(2025, 0, 1, 0, minute)).toISOString();
    const history = Array.from({ length: 41 }, (_, i) => message(i + 1, at(i), i === 20 ? { body: 'x'.repeat(20_000_000) } : {}));
    await store.cacheMessages(5, history);
    const kept = await store.getCachedMessages(5);
    expect(kept.map((m) => m.id)).toEqual(history.map((m) => m.id).filter((id) => id !== 21));
    // The bound counts UTF-8 bytes: a row of fewer characters than the bound, in characters of three bytes, is past it.
    const wide = '丈'.repeat(Math.ceil(store.MAX_CACHED_ROW_BYTES / 3));
    await store.cacheMessages(6, [message(1, at(0), { body: wide }), message(2, at(1))]);
    expect((await store.getCachedMessages(6)).map((m) => m.id)).toEqual([2]);
  }, 30_000); // some 40 MB of text

  it('a statement that fails keeps neither the batch\'s other statements nor the trim from running', async () => {
    const long = 'x'.repeat(900 * 1024);
    let inserts = 0;
    fake.hooks.before = (command, args) => {
      if (command === 'plugin:sql|execute' && String(args.query).startsWith('INSERT') && ++inserts === 1) throw 'database is locked';
    };
    const batch = [1, 2, 3].map((id) => message(id, `2025-01-01T00:0${id}:00Z`, { body: long }));
    await expect(store.cacheMessages(5, batch)).rejects.toBe('database is locked');
    expect((await store.getCachedMessages(5)).map((m) => m.id)).toEqual([3]);
    expect(fake.sqlCalls().filter(([, args]) => String(args.query).startsWith('DELETE'))).toHaveLength(1);
  });

  it('refreshes a message cached twice, keeping one row with the later time', async () => {
    await store.cacheMessages(5, [message(1, '2025-01-01T00:00:00Z')]);
    vi.setSystemTime(new Date('2025-03-02T00:00:00.000Z'));
    await store.cacheMessages(5, [message(1, '2025-01-01T00:00:00Z', { body: 'edited' })]);
    const file = inspect();
    expect(file.prepare('SELECT body, cached_at FROM message_cache').all()).toEqual([
      { body: 'edited', cached_at: '2025-03-02T00:00:00.000Z' },
    ]);
    file.close();
  });

  it('does nothing for an empty batch', async () => {
    await store.cacheMessages(5, []);
    expect(fake.calls).toEqual([]);
  });

  it('reads messages oldest first, equal times in id order, with null authors made plain', async () => {
    await store.cacheMessages(5, [
      message(30, '2025-01-02T00:00:00Z'),
      message(12, '2025-01-02T00:00:00Z', { user_id: null, user_login: null }),
      message(20, '2025-01-02T00:00:00Z'),
      message(99, '2025-01-01T23:59:59Z', { user_id: undefined as unknown as null }),
    ]);
    const messages = await store.getCachedMessages(5);
    expect(messages.map((m) => m.id)).toEqual([99, 12, 20, 30]);
    expect(messages[1]).toEqual({ id: 12, channel_id: 5, user_id: 0, user_login: '', body: 'message 12', created_at: '2025-01-02T00:00:00Z' });
    expect(messages[0].user_id).toBe(0);
    const select = fake.sqlCalls().at(-1)!;
    expect(select[1].values).toEqual([5, store.MAX_CACHED_MESSAGES_PER_CHANNEL]);
  });

  it('rejects a message without a body with the service text', async () => {
    await expect(store.cacheMessages(5, [message(1, 't', { body: undefined as unknown as string })])).rejects.toMatch(
      /NOT NULL constraint failed: message_cache.body/,
    );
  });

  it('stores drafts as typed, bound to placeholders, and deletes blank ones', async () => {
    const typed = "  it's'); DROP TABLE drafts; --  ";
    await store.saveDraft(4, typed);
    await expect(store.loadDraft(4)).resolves.toBe(typed);
    await store.saveDraft(4, 'second');
    await expect(store.loadDraft(4)).resolves.toBe('second');
    await store.saveDraft(4, '   ');
    await expect(store.loadDraft(4)).resolves.toBeNull();
    expect(fake.sqlCalls().map(([, args]) => args.values)).toEqual([
      [4, typed, '2025-03-01T10:00:00.123Z'],
      [4],
      [4, 'second', '2025-03-01T10:00:00.123Z'],
      [4],
      [4],
      [4],
    ]);
    expect(String(fake.sqlCalls()[4][1].query)).toMatch(/^DELETE FROM drafts WHERE channel_id = \?$/);
  });

  it('keeps one read mark per channel', async () => {
    await store.markChannelRead(5, 10);
    vi.setSystemTime(new Date('2025-03-01T11:00:00.000Z'));
    await store.markChannelRead(5, 11);
    const file = inspect();
    expect(file.prepare('SELECT * FROM read_state').all()).toEqual([
      { channel_id: 5, last_read_message_id: 11, updated_at: '2025-03-01T11:00:00.000Z' },
    ]);
    file.close();
  });

  it.each([
    [null, 'home'],
    ['messenger', 'messenger'],
    ['home', 'home'],
    ['tournaments', 'home'],
    ['anything', 'home'],
  ])('start page setting %j gives %j', async (value, page) => {
    if (value !== null) {
      const file = new Database(join(dir, 'nimbo-local.db'));
      file.prepare('INSERT INTO user_settings VALUES (?, ?, ?)').run('startup_page', value, 'now');
      file.close();
    }
    await expect(store.loadStartupPage()).resolves.toBe(page);
    expect(store.normalizeStartupPage(value)).toBe(page);
  });
});
