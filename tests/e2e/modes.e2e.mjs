// Started at umask 000 with no data folder and no cache folder yet: every
// folder and file the program (with its web engine, Qt and the graphics
// stack) makes is the user's alone, the folders it makes above its data
// folder included, and a program it starts for the user gets umask 000 back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { IDENTIFIER, Nimbo, programPath } from './lib/nimbo.mjs';
import { until } from './lib/proc.mjs';
import { SignInScreen, waitSignedIn } from './lib/signin.mjs';

// Every entry below `root` (symbolic links aside) with its permission bits.
function modesBelow(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const st = fs.lstatSync(full);
      if (st.isSymbolicLink()) continue;
      found.push([path.relative(root, full), st.mode & 0o7777]);
      if (st.isDirectory()) walk(full);
    }
  };
  walk(root);
  return found;
}

const octal = (mode) => mode.toString(8).padStart(4, '0');

export default [
  group('modes: at umask 000 with no data folder, what the program makes is the user\'s alone', async (t) => {
    const server = await t.community();
    const home = t.home('modes');
    // Below the root, nothing of these is there yet: the program makes them all.
    const fresh = path.join(home.root, 'fresh');
    const xdgData = path.join(fresh, 'local', 'share');
    const xdgCache = path.join(home.root, 'fresh-cache', 'cache');
    const dataDir = path.join(xdgData, IDENTIFIER);
    const wrapper = path.join(home.root, 'umask-000.sh');
    fs.writeFileSync(wrapper, `#!/bin/sh\numask 000\nexec '${programPath()}' "$@"\n`, { mode: 0o755 });

    const app = await Nimbo.start({
      display: t.display, guard: t.guard, home, apiBaseUrl: server.url, outDir: t.outDir, label: 'modes',
      env: { XDG_DATA_HOME: xdgData, XDG_CACHE_HOME: xdgCache }, program: wrapper,
    });
    t.cleanup(() => app.stop());

    await t.check('the program started at umask 000 works at 0077', async () => {
      const status = fs.readFileSync(`/proc/${app.proc.child.pid}/status`, 'utf8');
      assert.match(status, /^Umask:\s+0077$/m);
    });

    await t.must('signed in with "remember": the session is in web storage and in the local store', async () => {
      await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
      await waitSignedIn(app.page, 'Алиса Морозова');
      await until('the local store', () => fs.existsSync(path.join(dataDir, 'nimbo-local.db')), { timeout: scaled(15000) });
    });

    await t.check('a program of the catalog starts with umask 000, as the user started the program', async () => {
      const said = path.join(home.root, 'probe-umask');
      const probe = path.join(home.root, 'probe.sh');
      fs.writeFileSync(probe, `#!/bin/sh\numask > '${said}.part' && mv '${said}.part' '${said}'\n`, { mode: 0o755 });
      // The program seeds the catalog file itself; the probe goes into it (the file keeps its mode).
      assert.equal((await app.invoke('read_catalog', {})).ok, true);
      fs.writeFileSync(path.join(dataDir, 'catalog.json'), JSON.stringify([{ id: 'probe', name: 'Probe', path: probe }]));
      const launched = await app.invoke('launch_app', { path: probe });
      assert.equal(launched.ok, true, launched.error);
      await until('the probe', () => fs.existsSync(said), { timeout: scaled(15000) });
      assert.equal(fs.readFileSync(said, 'utf8'), '0000\n');
    });

    await t.check('after the run every folder it made is 0700, and nothing below its folders is open to others', async () => {
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      const made = [fresh, path.join(fresh, 'local'), xdgData, dataDir, path.dirname(xdgCache), xdgCache];
      assert.deepEqual(made.map((dir) => [path.relative(home.root, dir), octal(fs.statSync(dir).mode & 0o7777)]),
        made.map((dir) => [path.relative(home.root, dir), '0700']));
      const open = [];
      let seen = 0;
      for (const root of [fresh, path.dirname(xdgCache), path.join(home.root, 'config'), path.join(home.root, 'run')]) {
        for (const [name, mode] of modesBelow(root)) {
          seen += 1;
          if ((mode & 0o077) !== 0) open.push(`${path.relative(home.root, path.join(root, name))} ${octal(mode)}`);
        }
      }
      assert.deepEqual(open, [], `of ${seen} entries these are open to others`);
      // The web engine's storage, the local store and the shader caches were all there to be looked at.
      assert.ok(fs.existsSync(path.join(dataDir, 'QtWebEngine', 'nimbo', 'Local Storage')));
      assert.ok(fs.readdirSync(xdgCache).some((name) => name.startsWith('qtshadercache')), `the cache folder holds ${fs.readdirSync(xdgCache)}`);
    });
  }, { timeout: 180000 }),
];
