// What the update road's checks share: the local HTTPS feed with its signing
// key for one group, the program's environment over them, the page's record
// of the update events, and a door that holds a route until the test opens it.
import fs from 'node:fs';
import path from 'node:path';
import { startFeedServer, makeSigningKey } from '../../update-feed/feed-server.mjs';

export const FEED_PATH = '/public/Nimbo/latest.json';

// The feed server of one group, its minisign key and the program's empty
// temporary folder; all go with the group.
export async function setUp(t) {
  const feed = await startFeedServer();
  t.cleanup(() => feed.close());
  t.cleanup(() => fs.rmSync(feed.dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(feed.dir, 'tmp'));
  return { feed, key: makeSigningKey(feed.dir) };
}

// The program's update settings over the feed, the key and a runner; its
// temporary folder is the feed folder's "tmp".
export function environment(feed, key, runner, manifest = `${feed.origin}${FEED_PATH}`) {
  return {
    NIMBO_UPDATE_MANIFEST_URL: manifest,
    NIMBO_UPDATER_PUBKEY: key.pubkey,
    NIMBO_UPDATE_CA_FILE: feed.caFile,
    NIMBO_INSTALLER_RUNNER: runner,
    TMPDIR: path.join(feed.dir, 'tmp'),
  };
}

// The page keeps every update event it receives.
export async function recordEvents(app) {
  await app.page.evaluate(async () => {
    window.__updateEvents = [];
    for (const name of ['app-update-download-progress', 'app-update-download-finished']) {
      await window.__NIMBO_SHELL__.listen(name, (e) => window.__updateEvents.push({ event: e.event, payload: e.payload }));
    }
  });
  return { take: () => app.page.evaluate(() => window.__updateEvents.splice(0)) };
}

// A door a route waits at until the test opens it.
export function door() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { opened, open };
}
