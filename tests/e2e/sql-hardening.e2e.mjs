// The SQL service as a hostile page would probe it: SQLite's ways out of the
// database (the tokenizer's addresses, pragmas that point elsewhere), the
// program's own files as databases, a statement that never ends, an answer
// that would not fit in memory, and more databases, threads and memory than
// the program should give.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { memoryKiB } from './lib/proc.mjs';

const ENDLESS = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c';
const INTERRUPTED = 'the statement was interrupted: its database is being closed';

const rssKiB = (pid) => memoryKiB(pid).rss;

// Every file below `dir`, as paths relative to it.
function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).map(String).sort();
}

function sqlCalls(app, db) {
  return {
    load: () => app.invoke('plugin:sql|load', { db }),
    execute: (query, values = []) => app.invoke('plugin:sql|execute', { db, query, values }),
    select: (query, values = []) => app.invoke('plugin:sql|select', { db, query, values }),
  };
}

// The program's threads by name.
function threadsNamed(pid, name) {
  return fs.readdirSync(`/proc/${pid}/task`)
    .filter((task) => fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() === name).length;
}

async function alive(app) {
  assert.ok(!app.proc.done, `the program ended: ${JSON.stringify(app.proc.result)}`);
  const version = await app.invoke('plugin:app|version', {});
  assert.deepEqual(version, { ok: true, value: '0.2.12' });
}

// Why its groups run while no other group does.
const ALONE = 'a close answered within 3 s, the program\'s end within 6 s';

export default [
  group('sql hardening: what SQL from the page can reach', async (t) => {
    const home = t.home('sql-reach');
    const elsewhere = path.join(home.root, 'elsewhere');
    fs.mkdirSync(elsewhere);
    const app = await t.app({ home });
    const db = `sqlite:${home.file('probe.db')}`;
    const sql = sqlCalls(app, db);
    await t.must('the probe database loads', async () => {
      assert.deepEqual(await sql.load(), { ok: true, value: db });
      assert.ok((await sql.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)')).ok);
    });

    await t.check('fts3_tokenizer() hands out no address and takes none; the program lives', async () => {
      const refusal = 'the function fts3_tokenizer() is not allowed';
      const cases = [
        ["SELECT fts3_tokenizer('simple') AS p", []],
        ["SELECT hex(fts3_tokenizer('porter')) AS p", []],
        ["SELECT fts3_tokenizer('evil', x'4141414141414141') AS p", []],
        ["SELECT fts3_tokenizer('evil', ?) AS p", ['AAAAAAAA']],
      ];
      for (const [query, values] of cases) {
        assert.deepEqual(await sql.select(query, values), { ok: false, errorType: 'string', error: refusal }, query);
      }
      // A full-text table over a tokenizer nobody could register.
      const fts = await sql.execute('CREATE VIRTUAL TABLE forged USING fts3(body, tokenize=evil)');
      assert.deepEqual(fts, { ok: false, errorType: 'string', error: 'unknown tokenizer: evil' });
      assert.ok((await sql.execute('CREATE VIRTUAL TABLE docs USING fts4(body)')).ok, 'full-text tables still work');
      await alive(app);
    });

    await t.check('pragmas that point elsewhere are refused; ordinary ones work; nothing lands outside', async () => {
      const refused = [
        [`PRAGMA temp_store_directory = '${elsewhere}'`, 'the pragma temp_store_directory is not allowed: it points SQLite\'s files at another folder'],
        ['PRAGMA temp_store_directory', 'the pragma temp_store_directory is not allowed: it points SQLite\'s files at another folder'],
        [`PRAGMA data_store_directory = '${elsewhere}'`, 'the pragma data_store_directory is not allowed: it points SQLite\'s files at another folder'],
        ['PRAGMA hard_heap_limit = 1', 'the pragma hard_heap_limit is not allowed: it changes a limit of the whole process'],
        ['PRAGMA trusted_schema = ON', 'the pragma trusted_schema is not allowed: the schema stays untrusted'],
        [`ATTACH DATABASE '${path.join(elsewhere, 'x.db')}' AS x`, 'using another database file (ATTACH, VACUUM INTO) is not allowed'],
        [`VACUUM INTO '${path.join(elsewhere, 'copy.db')}'`, 'using another database file (ATTACH, VACUUM INTO) is not allowed'],
      ];
      for (const [query, error] of refused) {
        assert.deepEqual(await sql.execute(query), { ok: false, errorType: 'string', error }, query);
      }
      const ordinary = [
        ['PRAGMA journal_mode', [{ journal_mode: 'wal' }]],
        ['PRAGMA user_version = 7', []],
        ['PRAGMA user_version', [{ user_version: 7 }]],
        ['PRAGMA foreign_keys', [{ foreign_keys: 0 }]],
        ["SELECT name FROM pragma_table_info('t')", [{ name: 'id' }, { name: 'v' }]],
      ];
      for (const [query, rows] of ordinary) {
        assert.deepEqual(await sql.select(query), { ok: true, value: rows }, query);
      }
      // Temporary files (a big temporary table) go where SQLite puts them, not to the folder named.
      assert.ok((await sql.execute('PRAGMA temp_store = FILE')).ok);
      const temp = await sql.execute('CREATE TEMP TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL '
        + 'SELECT x + 1 FROM c LIMIT 20000) SELECT x, randomblob(200) AS b FROM c');
      assert.ok(temp.ok, JSON.stringify(temp));
      assert.deepEqual(filesBelow(elsewhere), []);
      assert.deepEqual(filesBelow(home.root).filter((f) => !/^(data|cache|config|run|elsewhere)(\/|$)/.test(f)), []);
      await alive(app);
    });

    await t.check('the program\'s own files are refused as databases; the catalog still reads', async () => {
      const cases = [
        ['sqlite:catalog.json', 'the application catalog'],
        [`sqlite:${home.file('catalog.json')}`, 'the application catalog'],
        ['sqlite:QtWebEngine/nimbo/Cookies', 'the web view\'s profile'],
        // A folder in its place would keep the session's copy from ever being written or removed.
        ['sqlite:remembered-session.json/x.db', 'the remembered session'],
        [`sqlite:${home.file('remembered-session.json')}`, 'the remembered session'],
        ['sqlite:.remembered-session.json.tmp', 'the remembered session'],
      ];
      for (const [name, what] of cases) {
        assert.deepEqual(await app.invoke('plugin:sql|load', { db: name }), {
          ok: false,
          errorType: 'string',
          error: `invalid database name "${name}": the path names ${what}, one of the program's own files`,
        });
      }
      assert.ok(!fs.existsSync(home.file('catalog.json')), 'a catalog.json was created');
      assert.ok(!fs.existsSync(home.file('remembered-session.json')), 'something was made at the session copy\'s name');
      assert.deepEqual(await app.invoke('remember_session', { token: 't-1', user: '{"id":1}' }), { ok: true, value: null });
      assert.ok(fs.statSync(home.file('remembered-session.json')).isFile(), 'the session copy was not written');
      assert.deepEqual(await app.invoke('forget_remembered_session', {}), { ok: true, value: null });
      assert.ok(!fs.existsSync(home.file('remembered-session.json')), 'the session copy was not removed');
      const catalog = await app.invoke('read_catalog', {});
      assert.ok(catalog.ok, `read_catalog rejected: ${catalog.error}`);
      assert.equal(catalog.value.length, 1);
    });
  }, { alone: ALONE }),

  group('sql hardening: bounded answers', async (t) => {
    const home = t.home('sql-bound');
    const app = await t.app({ home });
    const db = `sqlite:${home.file('bound.db')}`;
    const sql = sqlCalls(app, db);
    await t.must('the database loads', async () => assert.deepEqual(await sql.load(), { ok: true, value: db }));

    await t.check('a huge blob is an error and the process stays small', async () => {
      const before = rssKiB(app.proc.pid);
      const cases = [
        ['SELECT zeroblob(500000000) AS b', 'string or blob too big'],
        ['WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100) SELECT zeroblob(1000000) AS b FROM c',
          'the answer is too large: it would hold more than 2097152 values (cells and blob bytes); select fewer rows or smaller values'],
        ["WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100) SELECT printf('%.*c', 16000000, 'x') AS t FROM c",
          'the answer is too large: it would pass 64 MiB of JSON text; select fewer rows or smaller values'],
      ];
      for (const [query, error] of cases) {
        const began = Date.now();
        assert.deepEqual(await sql.select(query), { ok: false, errorType: 'string', error }, query);
        t.log(`${query.slice(0, 60)}…: answered in ${Date.now() - began} ms, VmRSS ${rssKiB(app.proc.pid)} KiB`);
      }
      const grown = rssKiB(app.proc.pid) - before;
      t.log(`VmRSS ${before} KiB before, grown by ${grown} KiB`);
      assert.ok(grown < 400 * 1024, `the program grew by ${grown} KiB`);
      await alive(app);
    });

    await t.check('a syntax error echoes only the start of a long query', async () => {
      const name = 'q'.repeat(50000);
      const got = await sql.execute(`SELEC${name}`);
      assert.deepEqual(got, { ok: false, errorType: 'string', error: `near "SELEC${name.slice(0, 195)}\u2026": syntax error` });
      const long = await sql.execute(`SELECT 1${' '.repeat(200000)}`);
      assert.deepEqual(long, { ok: false, errorType: 'string', error: 'statement too long' });
    });
  }, { alone: ALONE }),

  group('sql hardening: bounded databases, threads and memory', async (t) => {
    const home = t.home('sql-places');
    const app = await t.app({ home });

    await t.check('past 63 other databases a load is refused with its reason; the local store still opens and works', async () => {
      for (let i = 0; i < 63; i += 1) {
        const db = `sqlite:place-${i}.db`;
        assert.deepEqual(await app.invoke('plugin:sql|load', { db }), { ok: true, value: db });
      }
      assert.deepEqual(await app.invoke('plugin:sql|load', { db: 'sqlite:one-more.db' }), {
        ok: false,
        errorType: 'string',
        error: 'cannot open database sqlite:one-more.db: too many databases are open (at most 64 at once, one of '
          + 'them kept for the program\'s own store); close one first',
      });
      assert.ok(!fs.existsSync(home.file('one-more.db')), 'the refused database was created');

      // The local store as the page opens it: the data folder, joined with its file name.
      const folder = await app.invoke('plugin:path|resolve_directory', { directory: 14 });
      assert.ok(folder.ok, JSON.stringify(folder));
      const joined = await app.invoke('plugin:path|join', { paths: [folder.value, 'nimbo-local.db'] });
      const local = sqlCalls(app, `sqlite:${joined.value}`);
      assert.deepEqual(await local.load(), { ok: true, value: `sqlite:${joined.value}` });
      // The page may have opened it already at its start, with its own tables.
      assert.ok((await local.execute('CREATE TABLE IF NOT EXISTS drafts (channel_id INTEGER PRIMARY KEY NOT NULL, body TEXT NOT NULL, updated_at TEXT NOT NULL)')).ok);
      assert.ok((await local.execute('INSERT INTO drafts (channel_id, body, updated_at) VALUES (?, ?, ?)', [5, 'a draft', 'now'])).ok);
      assert.deepEqual(await local.select('SELECT body FROM drafts'), { ok: true, value: [{ body: 'a draft' }] });
      const shared = threadsNamed(app.proc.pid, 'nimbo-sql');
      t.log(`64 databases open on ${shared} shared threads and the own store's`);
      assert.ok(shared >= 1 && shared <= 4, `${shared} shared SQL threads`);
      assert.equal(threadsNamed(app.proc.pid, 'nimbo-sql-own'), 1);

      // A close frees a place.
      assert.deepEqual(await app.invoke('plugin:sql|close', { db: 'sqlite:place-0.db' }), { ok: true, value: true });
      assert.deepEqual(await app.invoke('plugin:sql|load', { db: 'sqlite:one-more.db' }), { ok: true, value: 'sqlite:one-more.db' });
      await alive(app);
    });

    await t.check('an in-memory database filled past 256 MiB answers out of memory; the program stays small and answers', async () => {
      assert.deepEqual(await app.invoke('plugin:sql|close', {}), { ok: true, value: true });
      const memory = sqlCalls(app, 'sqlite::memory:');
      assert.deepEqual(await memory.load(), { ok: true, value: 'sqlite::memory:' });
      assert.ok((await memory.execute('CREATE TABLE t (b BLOB)')).ok);
      const before = rssKiB(app.proc.pid);
      let stored = 0;
      let refused;
      for (; stored < 48; stored += 1) {
        const got = await memory.execute('INSERT INTO t VALUES (randomblob(16000000))');
        if (!got.ok) {
          refused = got;
          break;
        }
      }
      const grown = rssKiB(app.proc.pid) - before;
      t.log(`${stored} rows of 16 MB stored, then: ${JSON.stringify(refused)}; VmRSS grown by ${grown} KiB`);
      assert.deepEqual(refused, {
        ok: false,
        errorType: 'string',
        error: 'out of memory: the databases may use 256 MiB of memory together; keep less in memory (an in-memory '
          + 'database, temporary tables) or close a database',
      });
      assert.ok(stored >= 8 && stored <= 16, `${stored} rows stored`);
      assert.ok(grown < 512 * 1024, `the program grew by ${grown} KiB`);
      assert.deepEqual(await memory.select('SELECT count(*) AS n FROM t'), { ok: true, value: [{ n: stored }] });
      await alive(app);
      assert.deepEqual(await app.invoke('plugin:sql|close', { db: 'sqlite::memory:' }), { ok: true, value: true });
    });
  }, { alone: ALONE }),

  group('sql hardening: a statement that never ends', async (t) => {
    const home = t.home('sql-endless');
    const app = await t.app({ home });
    const db = `sqlite:${home.file('endless.db')}`;
    const sql = sqlCalls(app, db);
    // Starts the endless statement in the page; its answer lands in window.__endless.
    const startEndless = () => app.page.evaluate((d, q) => {
      window.__endless = window.__NIMBO_SHELL__.invoke('plugin:sql|select', { db: d, query: q, values: [] })
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      return true;
    }, db, ENDLESS);

    await t.must('the database loads', async () => assert.deepEqual(await sql.load(), { ok: true, value: db }));

    await t.check('closing the database interrupts it and answers within seconds', async () => {
      await startEndless();
      await new Promise((resolve) => setTimeout(resolve, 500));
      const began = Date.now();
      const closed = await app.invoke('plugin:sql|close', { db });
      const took = Date.now() - began;
      t.log(`plugin:sql|close answered in ${took} ms`);
      assert.deepEqual(closed, { ok: true, value: true });
      assert.ok(took < 3000, `close took ${took} ms`);
      assert.deepEqual(await app.page.evaluate(() => window.__endless), { ok: false, error: INTERRUPTED });
      // The database opens again and answers.
      assert.deepEqual(await sql.load(), { ok: true, value: db });
      assert.deepEqual(await sql.select('SELECT 1 AS one'), { ok: true, value: [{ one: 1 }] });
    });

    await t.check('closing the window while one runs ends the program within seconds, exit code 0', async () => {
      await startEndless();
      await new Promise((resolve) => setTimeout(resolve, 500));
      const began = Date.now();
      const result = await app.close(scaled(15000));
      const took = Date.now() - began;
      t.log(`the program ended ${took} ms after the window's close`);
      assert.deepEqual(result, { code: 0, signal: null });
      assert.ok(took < 6000, `the program took ${took} ms to end`);
    });
  }, { alone: ALONE }),
];
