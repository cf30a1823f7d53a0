// The update road in the real program: a local HTTPS release feed with a CA
// and a minisign key made for the run, the check, the download with its
// progress events and signature check, and the install through a runner that
// writes down its arguments; the program then ends with exit code 0. A
// tampered package, a plain-http feed or package, and a runner that cannot
// start are refused, and nothing is launched; a feed nested too deep is an
// error to the page while the program runs on. The first group walks the road
// as the user meets it: signed in, the title bar's ring and the install prompt.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { group, scaled } from './lib/runner.mjs';
import { until, within } from './lib/proc.mjs';
import { SignInScreen } from './lib/signin.mjs';
import { door, environment, FEED_PATH, recordEvents, setUp } from './lib/updates.mjs';
import { zipOf } from '../update-feed/zip.mjs';

const PACKAGE_SIZE = 3 * 1024 * 1024 + 17;

// An "installer": the Windows executable mark, then random bytes.
function writePackage(file, size = PACKAGE_SIZE) {
  const bytes = crypto.randomBytes(size);
  bytes[0] = 0x4d;
  bytes[1] = 0x5a;
  fs.writeFileSync(file, bytes);
  return bytes;
}

// A runner that writes its arguments, each ended by a NUL byte, to a file.
function makeRunner(dir, { executable = true } = {}) {
  const out = path.join(dir, 'runner.args');
  const script = path.join(dir, 'runner.sh');
  fs.writeFileSync(script,
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\0' "$a"; done > '${out}.part' && mv '${out}.part' '${out}'\n`,
    { mode: executable ? 0o755 : 0o644 });
  return { script, out, args: () => fs.readFileSync(out, 'utf8').split('\0').slice(0, -1) };
}

function feedDocument(origin, signature, { version = '0.2.13', url = `${origin}/pkg/nimbo-setup.exe` } = {}) {
  return {
    version: `v${version}`,
    notes: 'Исправления и улучшения',
    pub_date: '2025-03-07T21:30:15.120+03:00',
    // The nsis entry is the one taken; the others are never fetched.
    platforms: {
      'windows-x86_64': { url: `${origin}/pkg/plain.exe`, signature: 'unused' },
      'windows-x86_64-nsis': { url, signature },
      'linux-x86_64-nsis': { url: `${origin}/pkg/linux.exe`, signature: 'unused' },
    },
  };
}

// The title bar's update ring as the user meets it: its accessible name and phase.
const RING = 'button.update-indicator';
const ringState = (app) => app.page.evaluate((sel) => {
  const b = document.querySelector(sel);
  if (!b) return null;
  const phase = [...b.classList].find((c) => c.startsWith('update-indicator--'))?.slice('update-indicator--'.length);
  return { label: b.getAttribute('aria-label'), phase, disabled: b.disabled };
}, RING);

async function waitRing(app, test, what, timeout = scaled(15000)) {
  let last = null;
  try {
    await until(what, async () => { last = await ringState(app); return last && test(last); }, { timeout, every: 50 });
  } catch (e) {
    e.message += ` (the ring: ${JSON.stringify(last)})`;
    throw e;
  }
  return last;
}

async function shootRing(app, t, name) {
  const cluster = await app.page.$('.titlebar-user-cluster');
  const file = path.join(t.outDir, `${t.shotName(name)}.png`);
  await cluster.screenshot({ path: file });
  return file;
}

const untakenEntries = (feed) => feed.requests.filter((r) => r.path === '/pkg/plain.exe' || r.path === '/pkg/linux.exe');

const promptShown = (app) => app.page.evaluate(() => {
  const d = document.querySelector('[role="dialog"][aria-labelledby="update-prompt-title"]');
  return d ? d.innerText.replace(/\s+/g, ' ').trim() : null;
});

// Why its groups run while no other group does.
const ALONE = 'the download\'s percent read while the events of its first part may still be arriving';

export default [
  group('updates: the road through the page: ring, prompt, install', async (t) => {
    const { feed, key } = await setUp(t);
    const good = path.join(feed.dir, 'nimbo-setup.exe');
    const bytes = writePackage(good);
    const tampered = path.join(feed.dir, 'tampered.exe');
    const bad = Buffer.from(bytes);
    bad[100] ^= 1;
    fs.writeFileSync(tampered, bad);
    const feedDoc = feedDocument(feed.origin, key.sign(good).base64);

    // The first feed answer waits at a door, so that "checking" can be seen.
    const feedDoor = door();
    let feedAnswers = 0;
    feed.route(FEED_PATH, async (req, res) => {
      feedAnswers += 1;
      if (feedAnswers === 1) await feedDoor.opened;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(feedDoc));
    });
    feed.file('/pkg/nimbo-setup.exe', tampered);
    const runner = makeRunner(feed.dir);
    const server = await t.community();
    const app = await t.app({ apiBaseUrl: server.url, env: environment(feed, key, runner.script) });

    await t.must('signed in, the ring shows the check at once', async () => {
      await t.display.waitForWindow('Nimbo');
      const screen = new SignInScreen(app);
      await screen.isShown();
      assert.equal(await ringState(app), null, 'no ring before sign-in');
      await screen.signIn('alice', 'alice-password');
      const ring = await waitRing(app, (r) => r.phase === 'checking', 'the ring to show the check');
      assert.deepEqual(ring, { label: 'Проверка обновлений', phase: 'checking', disabled: true });
      await until('the feed request', () => feed.requests.some((r) => r.path === FEED_PATH), { timeout: scaled(5000) });
    });

    await t.must('a tampered package: the ring shows the error, no prompt, nothing is launched', async () => {
      feedDoor.open();
      const ring = await waitRing(app, (r) => r.phase === 'error', 'the ring to show the error');
      assert.deepEqual(ring, { label: 'Ошибка обновления', phase: 'error', disabled: false });
      assert.ok(feed.requests.some((r) => r.path === '/pkg/nimbo-setup.exe'), 'the package was fetched');
      assert.equal(await promptShown(app), null);
      assert.ok(!fs.existsSync(runner.out), 'the runner did not run');
      assert.deepEqual(fs.readdirSync(path.join(feed.dir, 'tmp')), [], 'nothing was written to the temporary folder');
      await shootRing(app, t, 'ring-error');
    });

    // The real package, its second part held at a door: the ring stops part-way.
    const packageDoor = door();
    const half = Math.floor(bytes.length * 0.4);
    feed.route('/pkg/nimbo-setup.exe', async (req, res) => {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes.length });
      res.write(bytes.subarray(0, half));
      await packageDoor.opened;
      res.end(bytes.subarray(half));
    });

    await t.must('a click on the ring tries again: checking, then downloading with its percent', async () => {
      await (await app.page.$(RING)).click();
      // The events of the first 40% may arrive over a while: the ring is read
      // once they have reached 20%, and must then stop at or below 40%.
      const ring = await waitRing(app, (r) => r.phase === 'downloading' && Number(/^Загрузка обновления ([1-9]\d?)%$/.exec(r.label)?.[1]) >= 20,
        'the ring to show the download part-way');
      assert.equal(ring.disabled, true);
      // The label and the figure read at one moment.
      const { label, shown } = await app.page.evaluate((sel) => ({
        label: document.querySelector(sel).getAttribute('aria-label'),
        shown: document.querySelector('.update-indicator-percent').textContent,
      }), RING);
      const percent = Number(label.match(/(\d+)%/)[1]);
      assert.ok(percent >= 20 && percent <= 40, `${percent}% after 40% of the bytes`);
      assert.equal(shown, String(percent));
      await shootRing(app, t, 'ring-downloading');
    });

    await t.must('the download ends: the ring is ready and the install prompt shows the version', async () => {
      packageDoor.open();
      const ring = await waitRing(app, (r) => r.phase === 'ready', 'the ring to show the update ready');
      assert.deepEqual(ring, { label: 'Обновление 0.2.13 готово к установке', phase: 'ready', disabled: false });
      await until('the install prompt', () => promptShown(app), { timeout: scaled(5000) });
      assert.equal(await promptShown(app), 'Обновление готово Версия 0.2.13 загружена и готова к установке. '
        + 'Перезапустить приложение сейчас? Исправления и улучшения Позже Установить');
      await app.screenshot(t.shotName('prompt'));
    });

    await t.check('"Позже" closes the prompt; the ready ring opens it again', async () => {
      await (await app.page.waitForSelector('::-p-aria([name="Позже"][role="button"])', { timeout: scaled(5000) })).click();
      await until('the prompt to close', async () => (await promptShown(app)) === null, { timeout: scaled(5000) });
      await shootRing(app, t, 'ring-ready');
      await (await app.page.$(RING)).click();
      await until('the prompt again', () => promptShown(app), { timeout: scaled(5000) });
    });

    await t.check('"Установить" runs the runner with the installer; the program ends with exit code 0', async () => {
      await app.clickToEnd('::-p-aria([name="Установить"][role="button"])');
      const end = await within(scaled(30000), app.proc.exited, 'the program to end after the install');
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
      await until('the runner to write its arguments', () => fs.existsSync(runner.out), { timeout: scaled(10000), every: 100 });
      const [installer, parameters, ...rest] = runner.args();
      assert.deepEqual(rest, []);
      assert.equal(parameters, '/P /R /UPDATE /ARGS');
      assert.equal(path.basename(installer), 'Nimbo-0.2.13-installer.exe');
      assert.ok(fs.readFileSync(installer).equals(bytes), 'the installer holds the verified package');
    });
  }, { alone: ALONE }),

  group('updates: check, download with progress, install through the runner', async (t) => {
    const { feed, key } = await setUp(t);
    const good = path.join(feed.dir, 'nimbo-setup.exe');
    const bytes = writePackage(good);
    const tampered = path.join(feed.dir, 'tampered.exe');
    const bad = Buffer.from(bytes);
    bad[bad.length - 1] ^= 1;
    fs.writeFileSync(tampered, bad);
    const signature = key.sign(good).base64;
    feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature), headers: { 'content-type': 'application/json' } });
    feed.file('/pkg/nimbo-setup.exe', tampered);
    // Start-up takes only an executable runner; it loses its mode before the first install.
    const runner = makeRunner(feed.dir);

    const app = await t.app({ env: environment(feed, key, runner.script) });
    const events = await recordEvents(app);

    await t.must('updater_configured answers true and the check answers the UpdateInfo', async () => {
      assert.deepEqual(await app.invoke('updater_configured'), { ok: true, value: true });
      const got = await app.invoke('check_for_update');
      assert.deepEqual(got, {
        ok: true,
        value: { version: '0.2.13', currentVersion: '0.2.12', notes: 'Исправления и улучшения', date: '2025-03-07 21:30:15.12 +03:00:00' },
      });
      assert.deepEqual(Object.keys(got.value), ['version', 'currentVersion', 'notes', 'date']);
      const request = feed.requests.find((r) => r.path === FEED_PATH);
      assert.equal(request.method, 'GET');
      assert.equal(request.headers.accept, 'application/json');
      assert.match(request.headers['user-agent'], /^[\w-]+\/[\d.]+$/);
    });

    await t.check('a tampered package: progress for the whole body, then the refusal; nothing is launched', async () => {
      const got = await app.invoke('download_pending_update');
      assert.deepEqual(got, { ok: false, errorType: 'string', error: 'the package signature does not verify with the release key' });
      const seen = await events.take();
      assert.ok(seen.length >= 1, 'progress events were sent');
      assert.ok(seen.every((e) => e.event === 'app-update-download-progress'), 'no finished event');
      assert.equal(seen.at(-1).payload.downloaded, PACKAGE_SIZE);
      assert.deepEqual(await app.invoke('install_pending_update'),
        { ok: false, errorType: 'string', error: 'update not downloaded' });
      assert.ok(!fs.existsSync(runner.out), 'the runner did not run');
      assert.deepEqual(fs.readdirSync(path.join(feed.dir, 'tmp')), [], 'nothing was written to the temporary folder');
    });

    await t.must('the real package: one progress event per chunk, 32-bit percent, then finished', async () => {
      feed.file('/pkg/nimbo-setup.exe', good);
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      const seen = await events.take();
      const progress = seen.filter((e) => e.event === 'app-update-download-progress').map((e) => e.payload);
      assert.ok(progress.length >= 2, `${progress.length} progress events`);
      let last = 0;
      for (const p of progress) {
        assert.deepEqual(Object.keys(p), ['downloaded', 'total', 'percent']);
        assert.equal(p.total, PACKAGE_SIZE);
        assert.ok(p.downloaded > last, 'downloaded grows with each chunk');
        last = p.downloaded;
        // The 32-bit result, written as the shortest text that reads back as it (30.000002, not 30.000001907...).
        const f32 = Math.min(Math.fround(Math.fround(Math.fround(p.downloaded) / Math.fround(p.total)) * 100), 100);
        assert.equal(Math.fround(p.percent), f32);
        assert.ok(String(p.percent).replace(/^0\.0*|\./g, '').length <= 9, `short form: ${p.percent}`);
      }
      assert.equal(last, PACKAGE_SIZE);
      assert.equal(progress.at(-1).percent, 100);
      assert.deepEqual(seen.at(-1), { event: 'app-update-download-finished', payload: null });
      assert.deepEqual(untakenEntries(feed), [], 'only the windows-x86_64-nsis entry is fetched');
      // Held bytes: null at once, without a request.
      const before = feed.requests.length;
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      assert.equal(feed.requests.length, before);
      await app.screenshot(t.shotName('downloaded'));
    });

    await t.must('a runner that cannot start: the window comes back, the error is answered, the update stays', async () => {
      fs.chmodSync(runner.script, 0o644);
      const got = await app.invoke('install_pending_update');
      assert.equal(got.ok, false);
      assert.equal(got.error, `the installer runner \`${runner.script}\` cannot be started: Permission denied (os error 13)`);
      await app.display.waitForWindow('Nimbo', scaled(5000));
      assert.equal(app.proc.done, false, 'the program still runs');
      assert.ok(!fs.existsSync(runner.out));
      assert.deepEqual(fs.readdirSync(path.join(feed.dir, 'tmp')), [], 'the failed attempt left no folder');
    });

    await t.check('the install: the runner gets the installer and the parameter text, exit code 0', async () => {
      fs.chmodSync(runner.script, 0o755);
      await app.send('install_pending_update');
      const end = await within(scaled(30000), app.proc.exited, 'the program to end after the install');
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
      await until('the runner to write its arguments', () => fs.existsSync(runner.out), { timeout: scaled(10000), every: 100 });
      const [installer, parameters, ...rest] = runner.args();
      assert.deepEqual(rest, []);
      assert.equal(parameters, '/P /R /UPDATE /ARGS');
      assert.equal(path.basename(installer), 'Nimbo-0.2.13-installer.exe');
      const folder = path.dirname(installer);
      assert.equal(path.dirname(folder), path.join(feed.dir, 'tmp'));
      assert.match(path.basename(folder), /^Nimbo-0\.2\.13-updater-.{6}$/);
      assert.equal(fs.statSync(folder).mode & 0o777, 0o700, 'the temporary folder is private');
      assert.ok(fs.readFileSync(installer).equals(bytes), 'the installer holds the verified package');
      assert.equal(fs.readdirSync(path.join(feed.dir, 'tmp')).length, 1);
    });
  }, { alone: ALONE }),

  group('updates: a ZIP package with a Windows Installer package inside goes to msiexec', async (t) => {
    const { feed, key } = await setUp(t);
    const msi = Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), crypto.randomBytes(4096)]);
    const archive = path.join(feed.dir, 'nimbo.zip');
    fs.writeFileSync(archive, zipOf([['readme.txt', Buffer.from('Nimbo')], ['Nimbo_0.2.13_x64_en-US.msi', msi]]));
    feed.route(FEED_PATH, { body: feedDocument(feed.origin, key.sign(archive).base64, { url: `${feed.origin}/pkg/nimbo.zip` }) });
    feed.file('/pkg/nimbo.zip', archive);
    const runner = makeRunner(feed.dir);
    const app = await t.app({ env: environment(feed, key, runner.script) });

    await t.check('extracted into the private folder; the runner gets msiexec and its parameter text; exit code 0', async () => {
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      await app.send('install_pending_update');
      const end = await within(scaled(30000), app.proc.exited, 'the program to end after the install');
      assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null });
      await until('the runner to write its arguments', () => fs.existsSync(runner.out), { timeout: scaled(10000), every: 100 });
      const [folder] = fs.readdirSync(path.join(feed.dir, 'tmp'));
      const installer = path.join(feed.dir, 'tmp', folder, 'Nimbo_0.2.13_x64_en-US.msi');
      assert.deepEqual(runner.args(), ['msiexec.exe',
        `/i "${installer}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""`]);
      assert.ok(fs.readFileSync(installer).equals(msi));
      assert.equal(fs.readFileSync(path.join(feed.dir, 'tmp', folder, 'readme.txt'), 'utf8'), 'Nimbo');
    });
  }, { alone: ALONE }),

  group('updates: a feed nested too deep is refused and the program lives on; addresses and dates by their standards', async (t) => {
    const { feed, key } = await setUp(t);
    const good = path.join(feed.dir, 'nimbo-setup.exe');
    writePackage(good, 4096);
    const signature = key.sign(good).base64;
    const runner = makeRunner(feed.dir);
    const app = await t.app({ env: environment(feed, key, runner.script) });

    await t.must('a feed with one member nested 60,000 deep: an error to the page, and the program answers on', async () => {
      const text = JSON.stringify(feedDocument(feed.origin, signature));
      const deep = `${text.slice(0, -1)},"extra":${'['.repeat(60000)}${']'.repeat(60000)}}`;
      assert.ok(deep.length > 120000 && deep.length < 4 << 20);
      feed.route(FEED_PATH, { body: deep, headers: { 'content-type': 'application/json' } });
      assert.deepEqual(await app.invoke('check_for_update'),
        { ok: false, errorType: 'string', error: 'error decoding response body: JSON nested deeper than 128 levels' });
      assert.equal(app.proc.done, false, 'the program still runs');
      assert.deepEqual(await app.invoke('updater_configured'), { ok: true, value: true });
    });

    await t.check('a package address with a space is fetched percent-encoded; a leap-second date is answered', async () => {
      const doc = feedDocument(feed.origin, signature, { url: `${feed.origin}/pkg/Nimbo setup.exe` });
      doc.pub_date = '2016-12-31T23:59:60Z';
      feed.route(FEED_PATH, { body: doc });
      feed.file('/pkg/Nimbo%20setup.exe', good);
      const got = await app.invoke('check_for_update');
      assert.deepEqual(got, {
        ok: true,
        value: { version: '0.2.13', currentVersion: '0.2.12', notes: 'Исправления и улучшения', date: '2016-12-31 23:59:60.0 +00:00:00' },
      });
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });
      assert.ok(feed.requests.some((r) => r.path === '/pkg/Nimbo%20setup.exe'), 'the package was fetched');
      assert.deepEqual(untakenEntries(feed), []);
    });
  }, { alone: ALONE }),

  group('updates: only https is fetched', async (t) => {
    const { feed, key } = await setUp(t);
    const good = path.join(feed.dir, 'nimbo-setup.exe');
    writePackage(good, 1000);
    const signature = key.sign(good, { legacy: true }).base64;
    const plainHits = [];
    const plain = http.createServer((req, res) => { plainHits.push(req.url); res.end('{}'); });
    await new Promise((resolve) => plain.listen(0, '127.0.0.1', resolve));
    t.cleanup(() => new Promise((resolve) => plain.close(resolve)));
    const plainOrigin = `http://127.0.0.1:${plain.address().port}`;
    const runner = makeRunner(feed.dir);

    await t.check('a plain-http feed address is refused at start-up and never fetched', async () => {
      const app = await t.app({ env: environment(feed, key, runner.script, `${plainOrigin}${FEED_PATH}`), label: 'updates-http-feed' });
      const got = await app.invoke('check_for_update');
      assert.equal(got.ok, false);
      assert.deepEqual(plainHits, []);
      assert.match(app.stderr, /NIMBO_UPDATE_MANIFEST_URL refused: the release feed must be fetched over https/);
      await app.stop();
    });

    await t.check('without the test CA the certificate of the feed server is not trusted', async () => {
      const env = environment(feed, key, runner.script);
      delete env.NIMBO_UPDATE_CA_FILE;
      feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature) });
      const untrusting = await t.app({ env, label: 'updates-no-ca' });
      const got = await untrusting.invoke('check_for_update');
      assert.equal(got.ok, false);
      assert.match(got.error, /^error sending request for url \(https:\/\/127\.0\.0\.1:\d+\/public\/Nimbo\/latest\.json\): SSL certificate problem/);
      await untrusting.stop();
    });

    const app = await t.app({ env: environment(feed, key, runner.script) });
    await t.check('a feed redirected to http: fails and reaches nothing', async () => {
      feed.redirect(FEED_PATH, `${plainOrigin}${FEED_PATH}`);
      const got = await app.invoke('check_for_update');
      assert.equal(got.ok, false);
      assert.match(got.error, /^error sending request for url \(https:\/\/127\.0\.0\.1:\d+\/public\/Nimbo\/latest\.json\): /);
      assert.deepEqual(plainHits, []);
    });

    await t.check('a feed naming a plain-http package: the download refuses it without a request', async () => {
      feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature, { url: `${plainOrigin}/pkg/x.exe` }) });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      const got = await app.invoke('download_pending_update');
      assert.deepEqual(got, { ok: false, errorType: 'string', error: `the update package must be fetched over https, not from ${plainOrigin}/pkg/x.exe` });
      assert.deepEqual(plainHits, []);
    });

    await t.check('redirects among https addresses reach the package (legacy signature), statuses as texts', async () => {
      feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature, { url: `${feed.origin}/hop/1` }) });
      for (let i = 1; i < 10; i += 1) feed.redirect(`/hop/${i}`, `${feed.origin}/hop/${i + 1}`);
      feed.redirect('/hop/10', `${feed.origin}/pkg/nimbo-setup.exe`);
      feed.file('/pkg/nimbo-setup.exe', good, { chunked: true });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'), { ok: true, value: null });

      // An eleventh hop is one too many.
      feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature, { url: `${feed.origin}/hop/0` }) });
      feed.redirect('/hop/0', `${feed.origin}/hop/1`);
      assert.equal((await app.invoke('check_for_update')).ok, true);
      const tooFar = await app.invoke('download_pending_update');
      assert.equal(tooFar.ok, false);
      assert.match(tooFar.error, /^error following redirect for url \(https:\/\/127\.0\.0\.1:\d+\/hop\/0\): Maximum \(10\) redirects followed$/);

      feed.route(FEED_PATH, { body: feedDocument(feed.origin, signature, { url: `${feed.origin}/missing.exe` }) });
      assert.equal((await app.invoke('check_for_update')).ok, true);
      assert.deepEqual(await app.invoke('download_pending_update'),
        { ok: false, errorType: 'string', error: '`Download request failed with status: 404 Not Found`' });
      feed.route(FEED_PATH, { status: 204, body: 'ignored' });
      assert.deepEqual(await app.invoke('check_for_update'), { ok: true, value: null });
      assert.deepEqual(await app.invoke('install_pending_update'), { ok: false, errorType: 'string', error: 'no pending update' });
      assert.ok(!fs.existsSync(runner.out), 'nothing was launched');
    });
  }, { alone: ALONE }),
];
