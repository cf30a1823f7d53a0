import { failureKind, failureStatus } from '../api/client';

/**
 * True when the failure says that the server could not be reached, as opposed
 * to a server that answered and refused: the request never got an answer, an
 * HTML page came back in place of the API, or the server failed with a 5xx
 * status.
 */
export function serverUnreachable(failure: unknown): boolean {
  switch (failureKind(failure)) {
    case 'unreachable':
    case 'html':
      return true;
    case 'status':
      return (failureStatus(failure) ?? 0) >= 500;
    default:
      return false;
  }
}
