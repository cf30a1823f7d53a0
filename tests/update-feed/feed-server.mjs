// A local HTTPS release feed for the real-program tests and the benchmark: a
// CA and a server certificate for 127.0.0.1 made with openssl, a minisign key
// pair made with the minisign program, the feed document, package files,
// redirects, and a log of the requests it served. Nothing leaves the machine.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

function run(program, args, options = {}) {
  return execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// A CA and a certificate for 127.0.0.1 and localhost signed by it.
export function makeCertificates(dir) {
  const f = (name) => path.join(dir, name);
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '2', '-subj', '/CN=Nimbo test release CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  run('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', f('server.key'), '-out', f('server.csr'), '-subj', '/CN=127.0.0.1']);
  fs.writeFileSync(f('server.ext'), [
    'basicConstraints=CA:FALSE',
    'keyUsage=digitalSignature',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
  ].join('\n'));
  run('openssl', ['x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'),
    '-CAcreateserial', '-out', f('server.pem'), '-days', '2', '-extfile', f('server.ext')]);
  return { caFile: f('ca.pem'), key: fs.readFileSync(f('server.key')), cert: fs.readFileSync(f('server.pem')) };
}

// A minisign key pair without a password; sign() gives the feed's form of a
// signature: base64 of the signature file's text.
export function makeSigningKey(dir) {
  const pub = path.join(dir, 'release.pub');
  const sec = path.join(dir, 'release.key');
  run('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec]);
  let n = 0;
  return {
    publicKeyFile: pub,
    // NIMBO_UPDATER_PUBKEY: base64 of the two-line public-key file.
    pubkey: fs.readFileSync(pub).toString('base64'),
    sign(file, { legacy = false, trusted = 'nimbo test package' } = {}) {
      const sig = path.join(dir, `sig-${++n}.minisig`);
      run('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', sec, '-m', file, '-x', sig, '-t', trusted]);
      return { file: sig, base64: fs.readFileSync(sig).toString('base64') };
    },
  };
}

// routes: path -> {status, body (Buffer|string|object), headers} or a function(req, res).
export async function startFeedServer({ dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbo-feed-')) } = {}) {
  const certs = makeCertificates(dir);
  const routes = new Map();
  const requests = [];
  const server = https.createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    requests.push({ method: req.method, path: url.pathname, headers: req.headers });
    const route = routes.get(url.pathname);
    if (!route) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not here');
      return;
    }
    if (typeof route === 'function') {
      route(req, res);
      return;
    }
    const body = route.body === undefined ? ''
      : Buffer.isBuffer(route.body) || typeof route.body === 'string' ? route.body : JSON.stringify(route.body);
    res.writeHead(route.status ?? 200, route.headers ?? {});
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  return {
    dir,
    origin,
    caFile: certs.caFile,
    requests,
    route(pathname, route) { routes.set(pathname, route); },
    // A file served with its length, or in chunks without one.
    file(pathname, file, { chunked = false } = {}) {
      routes.set(pathname, (req, res) => {
        const size = fs.statSync(file).size;
        res.writeHead(200, chunked ? { 'content-type': 'application/octet-stream' }
          : { 'content-type': 'application/octet-stream', 'content-length': size });
        fs.createReadStream(file).pipe(res);
      });
    },
    redirect(pathname, location, status = 302) {
      routes.set(pathname, { status, headers: { location } });
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
