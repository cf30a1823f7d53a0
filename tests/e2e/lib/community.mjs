// The local community server, run inside this process (so it can never be left
// behind), with its test controls under "/__test/".
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './nimbo.mjs';
import { freePort } from './proc.mjs';
import { scaled } from './scale.mjs';

const SERVER = path.join(ROOT, 'tests', 'community-server', 'server.mjs');

export class Community {
  static async open() {
    const c = new Community();
    // An address where nothing listens: the server that is down.
    c.deadUrl = `http://127.0.0.1:${await freePort()}`;
    return c;
  }

  async start(options = {}) {
    if (!fs.existsSync(SERVER)) {
      throw new Error(`the local community server is not there: ${path.relative(ROOT, SERVER)} is missing`);
    }
    const { startServer } = await import(pathToFileURL(SERVER).href);
    const server = await startServer({ port: 0, host: '127.0.0.1', ...options });
    return new ServerHandle(server);
  }
}

class ServerHandle {
  constructor(server) {
    this.server = server;
    this.url = String(server.url).replace(/\/$/, '');
  }

  async control(method, route, body) {
    const r = await fetch(`${this.url}/__test/${route}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(scaled(5000)),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`/__test/${route}: HTTP ${r.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  // One scripted answer in place of the real one (see the server's README).
  fault(description) {
    return this.control('POST', 'faults', description);
  }

  // These faults in place of all others, with no moment between them.
  replaceFaults(description) {
    return this.control('PUT', 'faults', description);
  }

  clearFaults() {
    return this.control('DELETE', 'faults');
  }

  // The far end of scripted redirects (a second listener of the server): its
  // address, and the requests that reached it.
  async catcher() {
    return (await this.control('POST', 'catcher')).url;
  }

  async caught() {
    return (await this.control('GET', 'catcher')).requests;
  }

  // The HTTP requests the server has seen (passwords masked), oldest first.
  async requests() {
    const entries = await this.control('GET', 'log');
    return (Array.isArray(entries) ? entries : entries?.entries ?? []).filter((e) => e.kind === 'http');
  }

  async close() {
    await this.server.close();
  }
}
