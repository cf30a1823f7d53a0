// A second listener on another local port, for scripted redirects: a fault
// with a "location" sends a call here, and the catcher notes what arrived
// (whether an Authorization header came along, and any body). It lets every
// origin in and allows the Authorization header, as a careless host would, so
// that a client that follows a redirect really does hand it its token.
import http from 'node:http';

export function createCatcher(host) {
  let server = null;
  let url = null;
  let seen = [];

  function answer(req, res, body) {
    const headers = {
      Vary: 'Origin',
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
      'Access-Control-Allow-Headers': 'Content-Type, Authorization',
    };
    if (req.headers['access-control-request-private-network'] === 'true') headers['Access-Control-Allow-Private-Network'] = 'true';
    seen.push({
      method: req.method,
      path: req.url,
      origin: req.headers.origin ?? null,
      authorization: req.headers.authorization !== undefined,
      body: body === '' ? null : body.slice(0, 1024),
    });
    if (req.method === 'OPTIONS') {
      res.writeHead(204, headers);
      res.end();
      return;
    }
    // An answer that every list call would take as an empty list.
    res.writeHead(200, { ...headers, 'Content-Type': 'application/json; charset=utf-8' });
    res.end('[]');
  }

  return {
    /** Starts listening once, on a free port; gives the catcher's address. */
    async start() {
      if (url) return url;
      server = http.createServer((req, res) => {
        let body = '';
        req.setEncoding('utf8');
        req.on('data', (chunk) => { body += chunk; });
        req.on('end', () => answer(req, res, body));
      });
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, host, resolve);
      });
      const { port } = server.address();
      url = `http://${host.includes(':') ? `[${host}]` : host}:${port}`;
      return url;
    },
    url: () => url,
    requests: () => seen.map((r) => ({ ...r })),
    clear: () => { seen = []; },
    close() {
      if (!server) return Promise.resolve();
      const closing = new Promise((resolve) => server.close(() => resolve()));
      server.closeAllConnections();
      server = null;
      url = null;
      return closing;
    },
  };
}
