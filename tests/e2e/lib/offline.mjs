// Keeps the web engine on this machine. Two fences:
//  - name resolution: every host name but localhost fails (--host-resolver-rules);
//  - a proxy of our own on 127.0.0.1 for every address that is not loopback: it
//    refuses each request and notes where it was meant to go, so that an
//    attempt to leave shows in the output instead of on the network.
// Loopback addresses bypass the proxy, so the local community server is reached
// directly.
import net from 'node:net';

export class OutsideGuard {
  static async open() {
    const guard = new OutsideGuard();
    await new Promise((resolve, reject) => {
      guard.server.once('error', reject);
      guard.server.listen(0, '127.0.0.1', resolve);
    });
    guard.port = guard.server.address().port;
    return guard;
  }

  constructor() {
    this.attempts = [];
    this.sockets = new Set();
    this.server = net.createServer((socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
      socket.on('error', () => {});
      socket.setTimeout(5000, () => socket.destroy());
      let head = '';
      socket.on('data', (chunk) => {
        head += chunk.toString('latin1');
        const end = head.indexOf('\r\n');
        if (end < 0 && head.length < 4096) return;
        // "CONNECT fonts.example:443 HTTP/1.1" or "GET http://host/path HTTP/1.1"
        const [method, target] = head.slice(0, end < 0 ? 200 : end).split(' ');
        this.attempts.push({ method, target });
        socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      });
    });
  }

  // The engine's switches for both fences (QTWEBENGINE_CHROMIUM_FLAGS).
  chromiumFlags() {
    return [
      '--host-resolver-rules="MAP * ~NOTFOUND , EXCLUDE 127.0.0.1, EXCLUDE localhost"',
      `--proxy-server=http://127.0.0.1:${this.port}`,
      '--disable-background-networking',
      '--disable-component-update',
      '--no-pings',
    ].join(' ');
  }

  // Where the engine tried to go, one line per distinct host.
  hosts() {
    const names = this.attempts.map(({ method, target }) => {
      if (method === 'CONNECT') return target;
      try { return new URL(target).host; } catch { return String(target); }
    });
    return [...new Set(names)];
  }

  async close() {
    for (const s of this.sockets) s.destroy();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
