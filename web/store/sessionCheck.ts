// A part of the page that meets a sign of a session the server may no longer
// accept (a channel socket refused at its handshake, say) asks the root to
// check the session again. The root listens and runs its start check; a token
// refused then ends the session as at start.

type Listener = () => void;

const listeners = new Set<Listener>();

/** Asks whoever listens (the root) to check the session with the server again. */
export function requestSessionCheck(): void {
  for (const listener of [...listeners]) listener();
}

/** Calls `listener` on every request; the answer ends the subscription. */
export function onSessionCheckRequested(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
