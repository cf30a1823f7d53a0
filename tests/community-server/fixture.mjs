// Shared by the server's own tests: a server on a free port for one test,
// closed when the test ends.
import { startServer } from './server.mjs';
import { client, signIn } from './client.mjs';

export async function serve(t, options = {}) {
  const server = await startServer({ port: 0, ...options });
  t.after(() => server.close());
  return server;
}

// A bound client for a seeded user (token made without the password).
export function as(server, login) {
  return client(server.url, server.tokenFor(login));
}

export { signIn };

// A seed small enough to reason about in one test.
export const tinySeed = () => ({
  users: [
    { login: 'ann', password: 'ann-password', display_name: 'Ann' },
    { login: 'ben', password: 'ben-password' },
    { login: 'cat', password: 'cat-password' },
  ],
  groups: [{
    name: 'Room', members: ['ann', 'ben'], auto_join: true,
    channels: [{ name: 'general', type: 'text' }, { name: 'voice', type: 'voice' }, { name: 'side', type: 'text' }],
  }],
});
