// A remembered sign-in on a full data disk: the data folder on a small tmpfs
// of its own, filled right after the sign-in, before the web engine has
// written its storage (it drops a write that fails and never tries it
// again). Three roads: space back before the program stops, a SIGTERM while
// full, a start while full; each time the user is signed in again once space
// is back, from the session's copy in its own file.
//
// A sign-out on a full data disk: the copy goes (an unlink needs no space)
// while the web engine cannot write the removal, so its storage may keep the
// session on disk; the next start shows the sign-in screen all the same.
//
// Mounting needs root. Without it the group fails at its first check and says
// so: a disk that cannot be filled proves nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { sleep, until, within } from './lib/proc.mjs';
import { SignInScreen, storage, waitSignedIn } from './lib/signin.mjs';

const DISK_SIZE = '24m';
const ATTEMPTS = 3;
const NAME = 'Алиса Морозова';

// Every disk this run mounted, unmounted at any way out of the process too.
const mounted = new Set();
process.on('exit', () => {
  for (const dir of mounted) {
    try { execFileSync('umount', ['-l', dir], { stdio: 'ignore' }); } catch { /* already gone */ }
  }
});

class SmallDisk {
  static mount(dir) {
    if (process.getuid?.() !== 0) throw new Error('a small disk for the data folder needs root (mount -t tmpfs); run the real-program tests as root');
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${DISK_SIZE},mode=0700`, 'tmpfs', dir], { stdio: 'pipe' });
    mounted.add(dir);
    return new SmallDisk(dir);
  }

  constructor(dir) {
    this.dir = dir;
    this.filler = path.join(dir, 'filler');
  }

  // Writes until the disk refuses another byte.
  fill() {
    const fd = fs.openSync(this.filler, 'a');
    const block = Buffer.alloc(1 << 20);
    try {
      for (let size = block.length; size > 0;) {
        try {
          fs.writeSync(fd, block, 0, size);
        } catch (e) {
          if (e.code !== 'ENOSPC') throw e;
          size >>= 1;
        }
      }
    } finally {
      fs.closeSync(fd);
    }
    assert.equal(fs.statfsSync(this.dir).bavail, 0, 'the disk still has free blocks');
  }

  free() {
    fs.rmSync(this.filler, { force: true });
  }

  unmount() {
    if (!mounted.has(this.dir)) return;
    execFileSync('umount', ['-l', this.dir], { stdio: 'pipe' });
    mounted.delete(this.dir);
  }
}

// A status picked from the account menu: the page writes its stored user.
async function pickStatus(app, label) {
  await (await app.page.waitForSelector('::-p-aria(Аккаунт)')).click();
  await (await app.page.waitForSelector(`::-p-aria([name="${label}"][role="menuitemradio"])`)).click();
}

// The files of the web engine's storage that hold the text.
function engineFilesHolding(home, text) {
  const found = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return found(p);
    return e.isFile() && fs.readFileSync(p).includes(text) ? [path.relative(home.dataDir, p)] : [];
  });
  return found(path.join(home.dataDir, 'QtWebEngine'));
}

const COPY_FILE = 'remembered-session.json';

// The token of the session's copy, or null.
function copiedToken(home) {
  try {
    return JSON.parse(fs.readFileSync(home.file(COPY_FILE), 'utf8')).token ?? null;
  } catch {
    return null; // not there (or not written whole yet)
  }
}

// The files of the data folder that name the session's copy, its temporary file included.
function copyFiles(home) {
  return fs.readdirSync(home.dataDir).filter((name) => name.includes('remembered-session'));
}

// Why its groups run while no other group does.
const ALONE = 'it mounts a small disk for the data folder and fills it';

export default [
  group('full data disk: the remembered sign-in survives', async (t) => {
    const server = await t.community();

    // A user of their own on a small disk, signed in with "remember"; the
    // disk is filled as soon as the session's copy is in the local store,
    // which is mostly before the web engine writes its storage, and `end`
    // stops the program. A try where the engine still got the token on disk
    // (first, or into space that the local store freed when it closed) shows
    // nothing, and is made again on a new disk; the last one removes what the
    // engine wrote.
    const lostOnFullDisk = async (name, end) => {
      for (let attempt = 1; attempt <= ATTEMPTS; attempt += 1) {
        const home = t.home(`${name}-${attempt}`);
        const disk = SmallDisk.mount(home.xdgData);
        t.cleanup(() => disk.unmount());
        const app = await t.app({ home, apiBaseUrl: server.url, label: `${name}-${attempt}` });
        await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
        const token = await until('the session copied into the local store', () => copiedToken(home), { timeout: scaled(10000), every: 20 });
        disk.fill();
        try {
          await waitSignedIn(app.page, NAME);
          assert.equal((await storage(app.page)).local.nimbo_token, token);
          await end(app, disk);
        } catch (e) {
          disk.free();
          throw e;
        }
        if (engineFilesHolding(home, token).length === 0) return { home, disk, token };
        if (attempt === ATTEMPTS) {
          // The engine was quicker than the filling every time (a quiet
          // machine): its storage goes as a dropped write leaves it, so the
          // road still starts with nothing in web storage to recover from.
          fs.rmSync(path.join(home.dataDir, 'QtWebEngine', 'nimbo', 'Local Storage'), { recursive: true, force: true });
          assert.deepEqual(engineFilesHolding(home, token), [], 'the web engine\'s storage still holds the token');
          t.log(`${name}: the web engine wrote the token before it ended ${ATTEMPTS} times; its storage removed`);
          return { home, disk, token };
        }
        t.log(`${name}: the web engine wrote the token before it ended; once more`);
        disk.free();
      }
      throw new Error('unreachable');
    };

    const startSignedIn = async (home, token, label) => {
      const app = await t.app({ home, apiBaseUrl: server.url, label });
      await waitSignedIn(app.page, NAME, scaled(20000)).catch(async (e) => {
        await app.screenshot(t.shotName(`${label}-signed-out`)).catch(() => undefined);
        throw new Error(`signed out after the start (${e.message}); web storage: ${JSON.stringify(await storage(app.page))}`);
      });
      await app.screenshot(t.shotName(label));
      assert.equal((await storage(app.page)).local.nimbo_token, token, 'web storage holds the remembered token again');
      return app;
    };

    const terminated = async (app) => {
      await sleep(2000);
      process.kill(app.proc.pid, 'SIGTERM');
      const ended = await within(scaled(20000), app.proc.exited, 'the program to end on SIGTERM');
      assert.deepEqual(ended, { code: 0, signal: null });
      await app.stop();
    };

    await t.must('a disk can be mounted for the data folder', () => {
      const probe = SmallDisk.mount(t.home('probe').xdgData);
      probe.unmount();
    });

    await t.check('full for a few seconds while the page writes, freed before the program stops', async () => {
      const { home, token } = await lostOnFullDisk('freed', async (app, disk) => {
        try {
          await pickStatus(app, 'Не беспокоить');
          await sleep(4000);
        } finally {
          disk.free();
        }
        await sleep(1000);
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });
      const again = await startSignedIn(home, token, 'freed-again');
      const mode = fs.statSync(home.file(COPY_FILE)).mode & 0o777;
      assert.equal(mode, 0o600, `the copy that holds the token is mode ${mode.toString(8)}`);
      await again.close();
    }, { timeout: 150000 });

    await t.check('stopped by SIGTERM while the disk is full', async () => {
      const { home, disk, token } = await lostOnFullDisk('sigterm', terminated);
      disk.free();
      await (await startSignedIn(home, token, 'sigterm-again')).close();
    }, { timeout: 150000 });

    await t.check('started while the disk is full, then again once space is back', async () => {
      const { home, disk, token } = await lostOnFullDisk('start-full', terminated);
      try {
        // The copy can be read on a full disk: the session is there at once.
        const full = await startSignedIn(home, token, 'start-full-full');
        await sleep(2000);
        assert.deepEqual(await full.close(), { code: 0, signal: null });
      } finally {
        disk.free();
      }
      await (await startSignedIn(home, token, 'start-full-freed')).close();
    }, { timeout: 180000 });
  }, { timeout: 540000, alone: ALONE }),

  group('full data disk: a sign-out holds', async (t) => {
    const server = await t.community();
    const logOut = async (app) => {
      await (await app.page.waitForSelector('::-p-aria([name="Выйти"][role="button"])', { timeout: scaled(10000) })).click();
      await new SignInScreen(app).isShown();
    };

    // A user signed in with "remember" on a small disk, the program closed so
    // that web storage and the copy are both on disk, and started again; then
    // the disk is filled, the user signs out with "Выйти" and `end` stops the
    // program while the disk is still full. The engine's web storage as it
    // was before the sign-out is kept aside in `saved`.
    const signedOutOnFullDisk = async (name, end) => {
      const home = t.home(name);
      const saved = path.join(t.home(`${name}-saved`).root, 'Local Storage');
      const disk = SmallDisk.mount(home.xdgData);
      t.cleanup(() => disk.unmount());
      let app = await t.app({ home, apiBaseUrl: server.url, label: name });
      await new SignInScreen(app).signIn('alice', 'alice-password', { remember: true });
      await waitSignedIn(app.page, NAME);
      const token = (await storage(app.page)).local.nimbo_token;
      assert.ok(token, 'signed in with a token in web storage');
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.notDeepEqual(engineFilesHolding(home, token), [], 'the web engine wrote the session to disk');
      assert.equal(copiedToken(home), token);
      fs.cpSync(path.join(home.dataDir, 'QtWebEngine', 'nimbo', 'Local Storage'), saved, { recursive: true });

      app = await t.app({ home, apiBaseUrl: server.url, label: `${name}-signed-in` });
      await waitSignedIn(app.page, NAME, scaled(20000));
      disk.fill();
      try {
        await logOut(app);
        await app.screenshot(t.shotName(`${name}-signed-out`));
        // An unlink needs no space: the copy is gone while the disk is full.
        assert.deepEqual(copyFiles(home), [], 'the copy of the session is still on disk after "Выйти"');
        await end(app);
      } finally {
        disk.free();
      }
      assert.deepEqual(copyFiles(home), []);
      return { home, token, saved };
    };

    // The next start shows the sign-in screen and stays there; the token is
    // gone from web storage and the copy stays gone.
    const startSignedOut = async (home, token, label) => {
      const app = await t.app({ home, apiBaseUrl: server.url, label });
      await new SignInScreen(app).isShown(scaled(20000)).catch(async (e) => {
        await app.screenshot(t.shotName(`${label}-not-signed-out`)).catch(() => undefined);
        throw new Error(`no sign-in screen after the start (${e.message}); web storage: ${JSON.stringify(await storage(app.page))}`);
      });
      await sleep(3000);
      assert.ok(!(await app.bodyText()).includes(NAME), 'the signed-out user\'s name is shown');
      await new SignInScreen(app).isShown(scaled(1000));
      await app.screenshot(t.shotName(label));
      const stored = await storage(app.page);
      assert.equal(stored.local.nimbo_token ?? stored.session.nimbo_token, undefined, `web storage: ${JSON.stringify(stored)}`);
      assert.ok(!JSON.stringify(stored).includes(token));
      assert.deepEqual(copyFiles(home), []);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    };

    await t.check('signed out while the disk is full, the program closed, then space back and a start: the sign-in screen', async () => {
      const { home, token } = await signedOutOnFullDisk('out-closed', async (app) => {
        await sleep(4000); // the engine tries to write the removal meanwhile
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });
      await startSignedOut(home, token, 'out-closed-again');
    }, { timeout: 180000 });

    await t.check('signed out while the disk is full, stopped by SIGTERM, then space back and a start: the sign-in screen', async () => {
      const { home, token, saved } = await signedOutOnFullDisk('out-sigterm', async (app) => {
        await sleep(2000);
        process.kill(app.proc.pid, 'SIGTERM');
        assert.deepEqual(await within(scaled(20000), app.proc.exited, 'the program to end on SIGTERM'), { code: 0, signal: null });
        await app.stop();
      });
      // The worst the engine can leave: its storage as it was before the
      // sign-out, the session in it, as when the removal was never written.
      const storageDir = path.join(home.dataDir, 'QtWebEngine', 'nimbo', 'Local Storage');
      fs.rmSync(storageDir, { recursive: true, force: true });
      fs.cpSync(saved, storageDir, { recursive: true });
      assert.notDeepEqual(engineFilesHolding(home, token), []);
      await startSignedOut(home, token, 'out-sigterm-again');
    }, { timeout: 180000 });
  }, { timeout: 420000, alone: ALONE }),
];
