// The application catalog as the page reads it: seeded on the first call into
// the data folder, read anew on every call, errors as texts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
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
];
