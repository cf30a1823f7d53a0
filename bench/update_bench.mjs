// The update download and signature check against their references, in the
// same run: a 50 MB package from the local HTTPS feed server, fetched by the
// update commands' client and by curl; its signature checked by the update
// commands' check and by `minisign -V`. Figures are throughput ratios
// (ours / reference; 1.0 is as fast, higher is faster), best of a few runs.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startFeedServer, makeSigningKey } from '../tests/update-feed/feed-server.mjs';

const { values } = parseArgs({ options: { tool: { type: 'string' }, size: { type: 'string', default: String(50 * 1024 * 1024) }, runs: { type: 'string', default: '7' } } });
const SIZE = Number(values.size);
const RUNS = Number(values.runs);

function timed(program, args) {
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('exit', (code) => {
      const seconds = Number(process.hrtime.bigint() - began) / 1e9;
      if (code !== 0) reject(new Error(`${program} ${args.join(' ')} ended with ${code}: ${err.trim()}`));
      else resolve(seconds);
    });
  });
}

// Ours and the references take turns, so that a busy moment of the machine
// falls on all of them; the best run of each counts.
async function bestOfEach(...commands) {
  const fastest = commands.map(() => Infinity);
  for (let i = 0; i < RUNS; i += 1) {
    for (const [k, c] of commands.entries()) fastest[k] = Math.min(fastest[k], await timed(...c));
  }
  return fastest;
}

const feed = await startFeedServer();
try {
  const file = path.join(feed.dir, 'package.exe');
  const bytes = crypto.randomBytes(SIZE);
  bytes[0] = 0x4d;
  bytes[1] = 0x5a;
  fs.writeFileSync(file, bytes);
  feed.file('/pkg/package.exe', file);
  const key = makeSigningKey(feed.dir);
  const sig = key.sign(file).file;
  const url = `${feed.origin}/pkg/package.exe`;
  const mb = SIZE / 1e6;

  // Warm both paths once (page cache, TLS set-up of the server).
  await timed(values.tool, ['download', url, feed.caFile]);
  // curl to /dev/null keeps nothing; the update client keeps the package in
  // memory that it takes fresh from the system, as curl writing the file
  // down pays for its pages too: both references are shown.
  const saved = path.join(feed.dir, 'fetched.exe');
  const [ours, curl, curlFile] = await bestOfEach([values.tool, ['download', url, feed.caFile]],
    ['curl', ['-sS', '--fail', '-o', '/dev/null', '--cacert', feed.caFile, url]],
    ['curl', ['-sS', '--fail', '-o', saved, '--cacert', feed.caFile, url]]);
  // Each program's own start-up (the tool loads the HTTP and archive
  // libraries too), measured the same way and taken out of the figures.
  const [toolStart, curlStart] = await bestOfEach([values.tool, ['start']], ['curl', ['-V']]);
  const ourRate = mb / (ours - toolStart);
  const curlRate = mb / (curl - curlStart);
  console.log(`download ${mb.toFixed(0)} MB over HTTPS (start-up taken out): update client ${ourRate.toFixed(0)} MB/s, curl -o /dev/null ${curlRate.toFixed(0)} MB/s, ratio ${(ourRate / curlRate).toFixed(2)} (goal >= 0.90; with start-up ${(curl / ours).toFixed(2)})`);
  const curlFileRate = mb / (curlFile - curlStart);
  console.log(`download ${mb.toFixed(0)} MB over HTTPS (start-up taken out): curl -o FILE ${curlFileRate.toFixed(0)} MB/s, ratio ${(ourRate / curlFileRate).toFixed(2)}`);

  execFileSync('minisign', ['-V', '-q', '-p', key.publicKeyFile, '-m', file, '-x', sig]);
  const [check, minisign] = await bestOfEach([values.tool, ['verify', file, sig, key.publicKeyFile]],
    ['minisign', ['-V', '-q', '-p', key.publicKeyFile, '-m', file, '-x', sig]]);
  const [, minisignStart] = await bestOfEach([values.tool, ['start']], ['minisign', ['-v']]);
  const ms = (s) => `${(s * 1000).toFixed(0)} ms`;
  console.log(`signature check of ${mb.toFixed(0)} MB: update check ${ms(check)} (start-up ${ms(toolStart)}), minisign -V ${ms(minisign)} (start-up ${ms(minisignStart)}), ratio ${(minisign / check).toFixed(2)}, without start-up ${((minisign - minisignStart) / (check - toolStart)).toFixed(2)}`);
} finally {
  await feed.close();
  fs.rmSync(feed.dir, { recursive: true, force: true });
}
