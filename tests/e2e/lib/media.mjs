// The local media server for a group of voice tests, run inside this process
// beside the group's community server, the two sharing one API key and secret
// so that the community server's room tokens are good there. The program of
// a voice test gets the engine's fake microphone and may reach a media server
// on loopback.
import fs from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { ROOT } from './nimbo.mjs';
import { freePort } from './proc.mjs';

const SERVER = path.join(ROOT, 'tests', 'media-server', 'server.mjs');
const require = createRequire(new URL('../../../web/package.json', import.meta.url));

// The engine's switches for voice: a fake capture device that needs no
// prompt, and WebRTC to a peer on loopback (else the engine never connects
// to a media server on this machine).
export const VOICE_FLAGS = [
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection',
];

// Starts the media server and a community server whose voice tokens name it.
// Gives {media, community, apiKey, deadUrl}: media is the server of
// tests/media-server (see its README: url, addParticipant, setSpeaking,
// setMuted, removeParticipant, state, waitFor, log, close); deadUrl a media
// server address where nothing listens. Both end with the group.
export async function startVoice(t, { community = {}, media = {} } = {}) {
  if (!fs.existsSync(SERVER)) {
    throw new Error(`the local media server is not there: ${path.relative(ROOT, SERVER)} is missing`);
  }
  const { startMediaServer } = await import(pathToFileURL(SERVER).href);
  const apiKey = 'nimbo-e2e';
  const apiSecret = randomBytes(32).toString('hex');
  const double = await startMediaServer({ port: 0, host: '127.0.0.1', apiKey, apiSecret, ...media });
  // Its log goes beside the program's, for a look after a failure.
  const logFile = path.join(t.outDir, `${t.shotName('media-server')}.log.json`);
  t.cleanup(async () => {
    fs.writeFileSync(logFile, `${JSON.stringify(double.log(), null, 1)}\n`);
    await double.close();
  });
  const server = await t.community({
    livekitUrl: double.url, livekitApiKey: apiKey, livekitApiSecret: apiSecret, ...community,
  });
  return { media: double, community: server, apiKey, deadUrl: `ws://127.0.0.1:${await freePort()}` };
}

// Starts the program with the voice switches (t.app's options otherwise).
export function voiceApp(t, options = {}) {
  return t.app({ ...options, chromiumFlags: [...VOICE_FLAGS, ...(options.chromiumFlags ?? [])] });
}

// Puts the media client library (its UMD build) into the page as
// window.LivekitClient, for checks that drive a room from the page itself.
// Gives the library's version.
export async function loadMediaClient(page) {
  const file = require.resolve('livekit-client'); // the UMD build
  const source = fs.readFileSync(file, 'utf8');
  await page.evaluate(`(function () { ${source}\n}).call(window);`);
  return page.evaluate(() => window.LivekitClient?.version ?? null);
}
