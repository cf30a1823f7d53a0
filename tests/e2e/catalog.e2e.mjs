// The application catalog as the page reads it: seeded on the first call into
// the data folder, read anew on every call, errors as texts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { memoryKiB, sleep, until } from './lib/proc.mjs';
import { group } from './lib/runner.mjs';

// The built-in catalog, byte for byte (162 bytes, no final line feed).
const BUILT_IN = [
  '[',
  '  {',
  '    "id": "notepad",',
  '    "name": "Notepad",',
  '    "description": "Windows Notepad",',
  '    "icon": "\u{1F4DD}",',
  '    "path": "C:\\\\Windows\\\\System32\\\\notepad.exe"',
  '  }',
  ']',
].join('\n');

const SEEDED = [{
  id: 'notepad',
  name: 'Notepad',
  description: 'Windows Notepad',
  icon: '\u{1F4DD}',
  path: 'C:\\Windows\\System32\\notepad.exe',
}];

const KEYS = ['id', 'name', 'description', 'icon', 'path'];

export default [
  group('catalog: read_catalog from the page', async (t) => {
    const home = t.home('catalog');
    const app = await t.app({ home });
    const file = home.file('catalog.json');
    const read = () => app.invoke('read_catalog', {});

    await t.check('first call seeds catalog.json and answers the seeded entry', async () => {
      assert.ok(!fs.existsSync(file), 'catalog.json exists before the first call');
      const got = await read();
      assert.ok(got.ok, `rejected: ${got.error}`);
      assert.deepEqual(got.value, SEEDED);
      assert.deepEqual(Object.keys(got.value[0]), KEYS, 'key order of the answer');
      const bytes = fs.readFileSync(file);
      assert.equal(bytes.length, 162);
      assert.equal(bytes.toString('utf8'), BUILT_IN);
    });

    await t.check('the seeded Windows program is listed but cannot start here', async () => {
      const got = await app.invoke('launch_app', { path: SEEDED[0].path });
      assert.deepEqual(got, { ok: false, errorType: 'string', error: 'launch failed: program not found' });
    });

    await t.check('the file is read anew on each call; absent members answer null', async () => {
      fs.writeFileSync(file, '[{"id":"a","name":"A","path":"/usr/bin/true","extra":1},["b","B",null,"*","/bin/b"]]');
      const got = await read();
      assert.ok(got.ok, `rejected: ${got.error}`);
      assert.deepEqual(got.value, [
        { id: 'a', name: 'A', description: null, icon: null, path: '/usr/bin/true' },
        { id: 'b', name: 'B', description: null, icon: '*', path: '/bin/b' },
      ]);
      fs.writeFileSync(file, '[]');
      assert.deepEqual((await read()).value, []);
      assert.equal(fs.readFileSync(file, 'utf8'), '[]', 'an empty catalog is not seeded again');
    });

    // File content and the error text of the call (the reader's own cases are
    // covered by its unit tests; these show the text reaching the page).
    const broken = [
      ['', 'parse catalog: EOF while parsing a value at line 1 column 0'],
      ['\u{FEFF}[]', 'parse catalog: expected value at line 1 column 1'],
    ];
    for (const [content, error] of broken) {
      await t.check(`catalog.json ${JSON.stringify(content)} rejects "${error}"`, async () => {
        fs.writeFileSync(file, content);
        const got = await read();
        assert.deepEqual({ ok: got.ok, error: got.error }, { ok: false, error });
        assert.equal(fs.readFileSync(file, 'utf8'), content, 'a broken file is left as it is');
      });
    }
    await t.check('a folder named catalog.json rejects "read catalog: … (os error N)"', async () => {
      fs.rmSync(file);
      fs.mkdirSync(file);
      const got = await read();
      assert.ok(!got.ok, `resolved with ${JSON.stringify(got.value)}`);
      assert.match(got.error, /^read catalog: .+ \(os error \d+\)$/);
    });
  }),

  group('catalog: launch_app starts only the programs of the catalog', async (t) => {
    const home = t.home('launch');
    const app = await t.app({ home });
    const file = home.file('catalog.json');
    const marks = fs.mkdtempSync(path.join(home.root, 'marks-'));
    // Two programs: each leaves a mark when it runs.
    const program = (name) => {
      const where = path.join(marks, `${name}.sh`);
      fs.writeFileSync(where, `#!/bin/sh\n: > "${marks}/${name}.ran"\n`, { mode: 0o755 });
      return where;
    };
    const listed = program('listed');
    const other = program('other');
    const ran = (name) => fs.existsSync(path.join(marks, `${name}.ran`));
    assert.ok((await app.invoke('read_catalog', {})).ok, 'the catalog is seeded');
    fs.writeFileSync(file, JSON.stringify([{ id: 'x', name: 'X', path: listed }]));

    await t.check('a program of the catalog is started', async () => {
      const got = await app.invoke('launch_app', { path: listed });
      assert.deepEqual(got, { ok: true, value: null });
      await until('the listed program ran', () => ran('listed'));
    });
    await t.check('any other path is refused with its reason and nothing is started', async () => {
      for (const refused of [other, 'sh', `${listed}/`, '/bin/sh']) {
        const got = await app.invoke('launch_app', { path: refused });
        assert.deepEqual(got, {
          ok: false, errorType: 'string',
          error: `launch failed: ${refused} is not a program of the application catalog`,
        });
      }
      await sleep(300);
      assert.equal(ran('other'), false);
    });
    await t.check('a 20 MB path is refused with its start only; the program\'s peak memory stays small', async () => {
      // The peak of the program's resident memory, from this point on.
      fs.writeFileSync(`/proc/${app.proc.pid}/clear_refs`, '5');
      const before = memoryKiB(app.proc.pid).rss;
      const got = await app.page.evaluate(async () => {
        try {
          return { ok: true, value: await window.__NIMBO_SHELL__.invoke('launch_app', { path: 'x'.repeat(20 * 1024 * 1024) }) };
        } catch (e) {
          return { ok: false, error: String(e) };
        }
      });
      const peak = memoryKiB(app.proc.pid).peak - before;
      t.log(`VmRSS ${before} KiB before; the peak grew by ${peak} KiB`);
      assert.deepEqual(got, {
        ok: false,
        error: `launch failed: ${'x'.repeat(200)}\u2026 is not a program of the application catalog`,
      });
      // The message itself passes through the web channel and two JSON readers
      // (about 13 times its size); an answer that echoed it whole took more
      // than as much again on its way back. 20 MB keeps the call quick on a
      // busy machine.
      assert.ok(peak < 400 * 1024, `the peak grew by ${peak} KiB`);
      assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12');
    });
    await t.check('the catalog is read at the time of the call', async () => {
      fs.writeFileSync(file, JSON.stringify([{ id: 'y', name: 'Y', path: other }]));
      assert.equal((await app.invoke('launch_app', { path: listed })).ok, false);
      assert.equal((await app.invoke('launch_app', { path: other })).ok, true);
      await until('the other program ran', () => ran('other'));
    });
  }),
];
