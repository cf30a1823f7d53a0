// Starting without what a start usually has: deployment settings that are
// refused (one line each, the program starts with the built value), and no
// home folder at all (the session runs, nothing is kept, nothing is written).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { sleep } from './lib/proc.mjs';
import { SignInScreen, shownName, storage, waitSignedIn } from './lib/signin.mjs';

// Every entry below `root`, as paths relative to it.
function entriesBelow(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      found.push(path.relative(root, full) + (entry.isDirectory() ? '/' : ''));
      if (entry.isDirectory() && !entry.isSymbolicLink()) walk(full);
    }
  };
  walk(root);
  return found.sort();
}

// The lines of standard error that name `variable`.
function linesNaming(app, variable) {
  return app.stderr.split('\n').filter((line) => line.includes(variable));
}

const NO_HOME_LINE = 'nimbo: no home folder (HOME and XDG_DATA_HOME are unset); nothing will be kept after this session';

export default [
  group('start: each refused setting is one line on standard error, and the program starts', async (t) => {
    const files = t.home('start-settings-files');
    const folder = path.join(files.root, 'a-folder');
    const noCertificate = path.join(files.root, 'no-certificate.pem');
    const notExecutable = path.join(files.root, 'runner.sh');
    fs.mkdirSync(folder);
    fs.writeFileSync(noCertificate, 'just text, no certificate\n');
    fs.writeFileSync(notExecutable, '#!/bin/sh\nexit 0\n', { mode: 0o644 });
    const missing = path.join(files.root, 'missing');

    const cases = [
      ['NIMBO_UPDATE_CA_FILE', missing, 'cannot be read: No such file or directory'],
      ['NIMBO_UPDATE_CA_FILE', folder, 'not a regular file'],
      ['NIMBO_UPDATE_CA_FILE', noCertificate, 'holds no PEM certificate'],
      ['NIMBO_INSTALLER_RUNNER', missing, 'cannot be found: No such file or directory'],
      ['NIMBO_INSTALLER_RUNNER', folder, 'not a regular file'],
      ['NIMBO_INSTALLER_RUNNER', 'bin/true', 'not an absolute path'],
      ['NIMBO_INSTALLER_RUNNER', notExecutable, 'not executable'],
      ['NIMBO_UPDATE_MANIFEST_URL', 'http://127.0.0.1:9/public/Nimbo/latest.json', 'the release feed must be fetched over https'],
      // A host with a character no domain holds: the web engine could not fetch from it.
      ['NIMBO_API_BASE_URL', 'http://bad^host:8787', 'not an absolute address (invalid domain character)'],
    ];
    for (const [variable, value, why] of cases) {
      const shown = value.startsWith(files.root) ? path.relative(files.root, value) : value;
      await t.check(`${variable}=${shown}: one line naming it, the sign-in screen shows`, async () => {
        const app = await t.app({ label: `settings-${variable}-${path.basename(value)}`, env: { [variable]: value } });
        await new SignInScreen(app).isShown();
        assert.deepEqual(linesNaming(app, 'NIMBO_'),
          [`nimbo: ${variable} refused: ${why}; the built value stays`]);
        await app.stop();
      });
    }
  }, { timeout: 300000 }),

  group('start: the page fetches from the server address as the shell parsed it', async (t) => {
    const server = await t.community();
    // Spaces around the address and after its slash are no part of it.
    for (const [label, given] of [['spaced', `  ${server.url}  `], ['slash-space', `${server.url}/ `]]) {
      await t.must(`${JSON.stringify(given)}: the page is handed "${server.url}/" and signs in`, async () => {
        const app = await t.app({ home: t.home(`start-address-${label}`), apiBaseUrl: given, label: `address-${label}` });
        assert.deepEqual(linesNaming(app, 'NIMBO_API_BASE_URL'), []);
        assert.equal(await app.page.evaluate(() => window.__NIMBO_SHELL__?.apiBaseUrl), `${server.url}/`);
        const screen = new SignInScreen(app);
        await screen.isShown();
        await screen.signIn('alice', 'alice-password');
        await waitSignedIn(app.page, shownName({ login: 'alice', display_name: 'Алиса Морозова' }));
        await app.stop();
      });
    }
    // ASCII labels that begin with "xn--" are taken as they stand, as the URL
    // Standard's own tests have them; what the web engine then makes of
    // such a host is its own.
    for (const host of ['xn--zn7c.com', 'a.b.c.xn--pokxncvks', 'xn--a.example']) {
      await t.check(`http://${host} in capitals: taken without a line and handed to the page in lower case`, async () => {
        const app = await t.app({ home: t.home(`start-address-${host}`), apiBaseUrl: `http://${host.toUpperCase()}:8787`, label: `address-${host}` });
        assert.deepEqual(linesNaming(app, 'NIMBO_API_BASE_URL'), []);
        assert.equal(await app.page.evaluate(() => window.__NIMBO_SHELL__?.apiBaseUrl), `http://${host}:8787/`);
        await new SignInScreen(app).isShown();
        await app.stop();
      });
    }
  }),

  group('start: without a home folder the session runs and nothing is kept', async (t) => {
    const server = await t.community();
    // The harness's own folders for configuration, cache and runtime files
    // stay set, below this root, so that whatever the program writes shows.
    const home = t.home('start-no-home');
    const before = entriesBelow(home.root);
    const cwd = process.cwd();
    const cwdBefore = fs.readdirSync(cwd).sort();
    const fsRootBefore = fs.readdirSync('/').sort();
    // A variable given as undefined is left out of the program's environment.
    const app = await t.app({
      home, apiBaseUrl: server.url, label: 'no-home', env: { HOME: undefined, XDG_DATA_HOME: undefined },
    });

    await t.check('standard error says once that nothing will be kept', async () => {
      const said = app.stderr.split('\n').filter((line) => line.includes('home folder'));
      assert.deepEqual(said, [NO_HOME_LINE]);
    });

    await t.check('read_catalog answers [] and launch_app starts nothing', async () => {
      assert.deepEqual(await app.invoke('read_catalog', {}), { ok: true, value: [] });
      const launched = await app.invoke('launch_app', { path: '/bin/true' });
      assert.equal(launched.ok, false);
      assert.match(launched.error, /^launch failed: \/bin\/true is not a program of the application catalog$/);
    });

    await t.check('the local store\'s folder and database are refused with a clear text', async () => {
      const dir = await app.invoke('plugin:path|resolve_directory', { directory: 14 });
      assert.deepEqual(dir, {
        ok: false,
        errorType: 'string',
        error: 'the application data folder is unknown: no home folder (HOME and XDG_DATA_HOME are unset); nothing is kept in this session',
      });
      for (const db of ['sqlite:nimbo-local.db', 'sqlite::memory:']) {
        const loaded = await app.invoke('plugin:sql|load', { db });
        assert.equal(loaded.ok, false, `${db} was opened`);
        assert.equal(loaded.error,
          `cannot open database ${db}: there is no application data folder in this session (no home folder), so nothing is stored`);
      }
    });

    await t.check('the remembered session\'s copy is refused with a clear text', async () => {
      const refusal = { ok: false, errorType: 'string', error: 'the application data folder is unknown: the remembered session is not kept' };
      assert.deepEqual(await app.invoke('remembered_session', {}), refusal);
      assert.deepEqual(await app.invoke('remember_session', { token: 't', user: '{}' }), refusal);
      assert.deepEqual(await app.invoke('forget_remembered_session', {}), refusal);
    });

    await t.must('the sign-in screen shows, and signing in with "Запомнить меня" opens the frame', async () => {
      const screen = new SignInScreen(app);
      await screen.isShown();
      await app.screenshot(t.shotName('sign-in'));
      await screen.signIn('alice', 'alice-password', { remember: true });
      await app.page.waitForFunction(() => localStorage.getItem('nimbo_token'), { timeout: scaled(15000) });
      const user = JSON.parse((await storage(app.page)).local.nimbo_user);
      await waitSignedIn(app.page, shownName(user));
      // The page's own attempts at the store failed quietly; nothing else broke.
      await sleep(1500);
      assert.deepEqual(app.pageErrors, []);
      assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12');
      await app.screenshot(t.shotName('signed-in'));
    });

    await t.check('closing the window ends the program with exit code 0, and the line was said once', async () => {
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.equal(app.stderr.split(NO_HOME_LINE).length - 1, 1);
    });

    await t.check('nothing was written below the temporary root, the working folder or the file system root', async () => {
      // The web engine's helpers may still be ending: give them a moment.
      await sleep(1000);
      assert.deepEqual(entriesBelow(home.root), before);
      assert.deepEqual(fs.readdirSync(cwd).sort(), cwdBefore);
      assert.deepEqual(fs.readdirSync('/').sort(), fsRootBefore);
    });
  }, { timeout: 180000 }),
];
