// The update commands' bounds in the real program, against the local HTTPS
// feed: a package that announces far more than it sends keeps the program's
// memory small; a download asked for while one runs does not fetch the
// package a second time; a ZIP package with too many entries, one that only
// a reader going front to back can read (which could show the unpack an
// entry it did not check) and one whose LZMA entry asks for a dictionary of
// 4 GiB are refused before anything is unpacked or started, and one whose
// installer holds fewer bytes than its headers declare leaves nothing and
// starts nothing, whether that shows before the unpack or during it, as do
// an empty installer whose CRC is not 0 and two entries that name one file; an install
// stopped during its unpack leaves no folder behind (SIGTERM cleans on the
// way out, and what a hard kill left goes at the next start's first check);
// a feed of keys chosen to share one hash is read in good time;
// a package address of megabytes is quoted only by its start in the
// download's error.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { objectOfOneHash } from './lib/collide.mjs';
import { group, scaled } from './lib/runner.mjs';
import { memoryKiB, until, within } from './lib/proc.mjs';
import { door, environment, FEED_PATH, recordEvents, setUp } from './lib/updates.mjs';
import { descriptorLookAlike, lzmaBody, streamedZipOf, zipOf } from '../update-feed/zip.mjs';

const PACKAGE_PATH = '/pkg/nimbo-setup.exe';
const MiB = 1024 * 1024;

function feedDocument(origin, signature, url = `${origin}${PACKAGE_PATH}`) {
  return {
    version: '0.2.13',
    pub_date: '2025-03-07T21:30:15Z',
    platforms: { 'windows-x86_64-nsis': { url, signature } },
  };
}

// The program's resident memory now and at its peak, in bytes.
function memoryOf(pid) {
  const { rss, peak } = memoryKiB(pid);
  return { rss: rss * 1024, peak: peak * 1024 };
}

const packageRequests = (feed) => feed.requests.filter((r) => r.path === PACKAGE_PATH).length;

export default [
  group('updates limits: announced length, one download at a time', async (t) => {
    const { feed, key } = await setUp(t);
    const file = path.join(feed.dir, 'nimbo-setup.exe');
    const bytes = crypto.randomBytes(3 * MiB);
    bytes[0] = 0x4d;
    bytes[1] = 0x5a;
    fs.writeFileSync(file, bytes);
    feed.route(FEED_PATH, { body: feedDocument(feed.origin, key.sign(file).base64) });
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const app = await t.app({ env: environment(feed, key, runner) });
    const events = await recordEvents(app);

    await t.check('400 MB announced, 1 MiB sent and the rest held: the program stays small', async () => {
      const held = door();
      feed.route(PACKAGE_PATH, async (req, res) => {
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 400_000_000 });
        res.write(bytes.subarray(0, MiB));
        await held.opened;
        res.destroy();
      });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      const before = memoryOf(app.proc.pid);
      const download = app.invoke('download_pending_update');
      let seen = [];
      await until('1 MiB to arrive', async () => {
        seen = seen.concat(await events.take());
        return seen.at(-1)?.payload?.downloaded === MiB;
      }, { timeout: scaled(20000) });
      assert.equal(seen.at(-1).payload.total, 400_000_000);
      const during = memoryOf(app.proc.pid);
      t.log(`resident memory: ${(before.rss / MiB).toFixed(0)} MiB before, ${(during.rss / MiB).toFixed(0)} MiB during; `
        + `peak ${(before.peak / MiB).toFixed(0)} MiB before, ${(during.peak / MiB).toFixed(0)} MiB during`);
      assert.ok(during.peak - before.peak < 64 * MiB,
        `the peak grew by ${((during.peak - before.peak) / MiB).toFixed(0)} MiB for 1 MiB received`);
      held.open();
      const got = await download;
      assert.equal(got.ok, false);
      assert.match(got.error, /^error reading a body from connection for url \(https:\/\/127\.0\.0\.1:\d+\/pkg\/nimbo-setup\.exe\): /);
      assert.equal(app.proc.done, false, 'the program still runs');
    });

    await t.check('a check and a second download while one runs: one transfer, both answered, one finished event', async () => {
      const held = door();
      const half = Math.floor(bytes.length * 0.4);
      feed.route(PACKAGE_PATH, async (req, res) => {
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes.length });
        res.write(bytes.subarray(0, half));
        await held.opened;
        res.end(bytes.subarray(half));
      });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      await events.take();
      const requestsBefore = packageRequests(feed);
      const first = app.invoke('download_pending_update');
      await until('the first part to arrive', async () => (await app.page.evaluate(
        () => window.__updateEvents.some((e) => e.payload?.downloaded > 0))), { timeout: scaled(20000) });
      // A check meanwhile finds the update again, and the page asks for it.
      assert.equal((await app.invoke('check_for_update')).ok, true);
      const second = app.invoke('download_pending_update');
      // A command that answers at once, asked after the second download: that one has been handed on by now.
      assert.deepEqual(await app.invoke('updater_configured'), { ok: true, value: true });
      held.open();
      assert.deepEqual(await first, { ok: true, value: null });
      assert.deepEqual(await second, { ok: true, value: null });
      assert.equal(packageRequests(feed) - requestsBefore, 1, 'the package was fetched once');
      const seen = await events.take();
      assert.equal(seen.filter((e) => e.event === 'app-update-download-finished').length, 1);
      assert.equal(seen.filter((e) => e.event === 'app-update-download-progress').at(-1).payload.downloaded, bytes.length);
    });
  }),

  group('updates limits: a ZIP package with too many entries', async (t) => {
    const { feed, key } = await setUp(t);
    const files = [['Nimbo-setup.exe', Buffer.from('MZ')]];
    for (let i = 0; i < 10_000; i += 1) files.push([`f${i}`, Buffer.alloc(0)]);
    const archive = path.join(feed.dir, 'nimbo.zip');
    fs.writeFileSync(archive, zipOf(files));
    feed.route(FEED_PATH, { body: feedDocument(feed.origin, key.sign(archive).base64, `${feed.origin}/pkg/nimbo.zip`) });
    feed.file('/pkg/nimbo.zip', archive);
    const ran = path.join(feed.dir, 'runner.ran');
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, `#!/bin/sh\ntouch '${ran}'\n`, { mode: 0o755 });
    const app = await t.app({ env: environment(feed, key, runner) });

    await t.check('the install answers the limit, starts nothing and leaves nothing in the temporary folder', async () => {
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      assert.deepEqual(await app.invoke('install_pending_update'),
        { ok: false, errorType: 'string', error: 'the archive holds more than the limit of 10000 entries' });
      assert.deepEqual(fs.readdirSync(path.join(feed.dir, 'tmp')), []);
      assert.ok(!fs.existsSync(ran), 'the runner did not run');
      assert.equal(app.proc.done, false, 'the program still runs');
      await app.display.waitForWindow('Nimbo', scaled(5000));
    });
  }),

  group('updates limits: ZIP packages the unpack cannot check ahead', async (t) => {
    const { feed, key } = await setUp(t);
    const ran = path.join(feed.dir, 'runner.ran');
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, `#!/bin/sh\ntouch '${ran}'\n`, { mode: 0o755 });
    const app = await t.app({ env: environment(feed, key, runner) });
    const cases = [
      ['read front to back, an installer behind a data descriptor look-alike',
        streamedZipOf([['readme.txt', Buffer.concat([Buffer.from('Nimbo'), descriptorLookAlike])],
          ['Nimbo-setup.exe', Buffer.from('MZ hidden')]]),
        'the archive cannot be read: it has no central directory, or a damaged one'],
      ['an LZMA entry that asks for a dictionary of 4 GiB',
        zipOf([['Nimbo-setup.exe', Buffer.alloc(1000), { method: 14, body: lzmaBody(0xffffffff) }]]),
        'the archive entry `Nimbo-setup.exe` needs an LZMA dictionary of 4294967295 bytes, '
          + 'more than the limit of 67108864 bytes'],
      ['a stored installer whose headers declare 400 bytes and that holds none',
        zipOf([['setup.exe', Buffer.alloc(400), { method: 0, body: Buffer.alloc(0) }]]),
        'the archive entry `setup.exe` unpacks to 0 of the 400 bytes it declares'],
      ['a deflated installer that unpacks to a third of the bytes its headers declare',
        zipOf([['Nimbo-setup.exe', Buffer.alloc(900_000), { method: 8, body: zlib.deflateRawSync(Buffer.alloc(300_000)) }]]),
        'the archive entry `Nimbo-setup.exe` unpacks to 300000 of the 900000 bytes it declares'],
      ['an empty stored installer whose headers tell a CRC that is not 0',
        zipOf([['Nimbo-setup.exe', Buffer.alloc(0), { method: 0, body: Buffer.alloc(0), crc: 0xdeadbeef }]]),
        'ZIP bad CRC: 0x0 should be 0xdeadbeef'],
      ['two installers that name one file',
        zipOf([['Nimbo-setup.exe', Buffer.from('MZ one')], ['./Nimbo-setup.exe', Buffer.from('MZ two')]]),
        'the archive entry `./Nimbo-setup.exe` names the same file as `Nimbo-setup.exe`'],
    ];
    for (const [index, [name, bytes, error]] of cases.entries()) {
      await t.check(`${name}: the install answers why, starts nothing and leaves nothing in the temporary folder`, async () => {
        const archive = path.join(feed.dir, `nimbo-${index}.zip`);
        fs.writeFileSync(archive, bytes);
        const url = `${feed.origin}/pkg/nimbo-${index}.zip`;
        feed.route(FEED_PATH, { body: feedDocument(feed.origin, key.sign(archive).base64, url) });
        feed.file(`/pkg/nimbo-${index}.zip`, archive);
        assert.equal((await app.invoke('check_for_update')).ok, true);
        assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
        const got = await app.invoke('install_pending_update');
        t.log(`${name} (${bytes.length} bytes): ${got.error}`);
        assert.deepEqual(got, { ok: false, errorType: 'string', error });
        assert.deepEqual(fs.readdirSync(path.join(feed.dir, 'tmp')), []);
        assert.ok(!fs.existsSync(ran), 'the runner did not run');
        assert.equal(app.proc.done, false, 'the program still runs');
      });
    }
    await app.display.waitForWindow('Nimbo', scaled(5000));
  }),

  group('updates limits: a feed of keys chosen to share one hash', async (t) => {
    const { feed, key } = await setUp(t);
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const app = await t.app({ env: environment(feed, key, runner) });

    await t.check('125,000 keys of one standard-library hash in a feed member: the check answers in good time', async () => {
      const body = { ...feedDocument(feed.origin, 'unused'), mirrors: await objectOfOneHash(125_000) };
      assert.ok(JSON.stringify(body).length < 4 * MiB, 'the feed fits its bound');
      feed.route(FEED_PATH, { body });
      // Read into an index of that hash, these keys would cost the check most of a minute.
      const began = Date.now();
      const got = await within(20000, app.invoke('check_for_update'), 'the check');
      t.log(`the check answered after ${Date.now() - began} ms`);
      assert.equal(got.ok, true, JSON.stringify(got).slice(0, 300));
      assert.equal(got.value?.version, '0.2.13', JSON.stringify(got.value).slice(0, 300));
      assert.equal((await app.invoke('plugin:app|version')).value, '0.2.12', 'the program answers at once after it');
    }, { timeout: 60000 });
  }),

  group('updates limits: package addresses of megabytes', async (t) => {
    const { feed, key } = await setUp(t);
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const app = await t.app({ env: environment(feed, key, runner) });
    const cases = [
      ['a path of 3,000,000 characters', `${feed.origin}/pkg/${'p'.repeat(3_000_000)}`],
      ['a javascript: address of 3,000,000 characters', `javascript:${'j'.repeat(3_000_000)}`],
      ['a host of 2 MB', `https://${'h'.repeat(2_000_000)}.test/x`],
    ];
    for (const [name, url] of cases) {
      await t.check(`${name}: the download error quotes only its start`, async () => {
        feed.route(FEED_PATH, { body: feedDocument(feed.origin, 'unused', url) });
        assert.equal((await app.invoke('check_for_update')).ok, true);
        const got = await app.invoke('download_pending_update');
        assert.equal(got.ok, false);
        t.log(`${name}: ${got.error.slice(0, 120)}… (${got.error.length} characters)`);
        assert.ok(got.error.length < 1000, `the error holds ${got.error.length} characters`);
      }, { timeout: 60000 });
    }
  }),

  group('updates limits: an install stopped during its unpack', async (t) => {
    const { feed, key } = await setUp(t);
    // Six files of 100 MiB that deflate to a package of under a megabyte, the installer last.
    const zeros = Buffer.alloc(100 * MiB);
    const files = [1, 2, 3, 4, 5, 6].map((n) => [`data-${n}.bin`, zeros]);
    files.push(['Nimbo-setup.exe', Buffer.from('MZ')]);
    const archive = path.join(feed.dir, 'nimbo.zip');
    fs.writeFileSync(archive, zipOf(files, { deflate: true }));
    feed.route(FEED_PATH, { body: feedDocument(feed.origin, key.sign(archive).base64, `${feed.origin}/pkg/nimbo.zip`) });
    feed.file('/pkg/nimbo.zip', archive);
    const ran = path.join(feed.dir, 'runner.ran');
    const runner = path.join(feed.dir, 'runner.sh');
    fs.writeFileSync(runner, `#!/bin/sh\ntouch '${ran}'\n`, { mode: 0o755 });
    const tmp = path.join(feed.dir, 'tmp');
    const env = environment(feed, key, runner);
    const folders = () => fs.readdirSync(tmp).filter((n) => n.startsWith('Nimbo-0.2.13-updater-'));

    // Starts the install and gives the folder once the unpack has written some of its first file.
    const installUnderWay = async (app) => {
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      app.invoke('install_pending_update').catch(() => {});
      const folder = await until('the unpack to begin', () => {
        const [name] = folders();
        if (!name) return null;
        const first = path.join(tmp, name, 'data-1.bin');
        return fs.existsSync(first) && fs.statSync(first).size > 0 ? path.join(tmp, name) : null;
      }, { timeout: scaled(20000), every: 5 });
      const written = fs.readdirSync(folder);
      t.log(`at the stop the folder held ${written.join(', ')}`);
      assert.ok(!written.includes('Nimbo-setup.exe'), 'the unpack was still under way');
      return folder;
    };

    await t.check('SIGTERM during the unpack: exit code 0, no folder left, nothing started', async () => {
      const app = await t.app({ env, label: 'unpack-term' });
      await installUnderWay(app);
      process.kill(app.proc.pid, 'SIGTERM');
      const end = await within(scaled(30000), app.proc.exited, 'the program to end after SIGTERM');
      assert.deepEqual(end, { code: 0, signal: null });
      assert.deepEqual(fs.readdirSync(tmp), []);
      assert.ok(!fs.existsSync(ran), 'the runner did not run');
    }, { timeout: 90000 });

    await t.check('killed during the unpack: the next start\'s first check removes what was left', async () => {
      const killed = await t.app({ env, label: 'unpack-kill' });
      const folder = await installUnderWay(killed);
      process.kill(-killed.proc.pid, 'SIGKILL');
      await within(scaled(10000), killed.proc.exited, 'the program to end after SIGKILL');
      assert.ok(fs.existsSync(folder), 'a hard kill cannot clean');
      const app = await t.app({ env, label: 'unpack-next' });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(fs.readdirSync(tmp), []);
      assert.ok(!fs.existsSync(ran), 'the runner did not run');
    }, { timeout: 90000 });
  }, { timeout: 240000 }),
];
