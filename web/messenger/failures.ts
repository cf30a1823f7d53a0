import { HTML_RESPONSE_MESSAGE, failureStatus } from '../api/client';

/**
 * True when the failure says that the server could not be reached, as opposed
 * to a server that answered and refused: the request never got an answer (the
 * web view rejects the fetch itself with a TypeError), an HTML page came back
 * in place of the API, or the server failed with a 5xx status.
 */
export function serverUnreachable(failure: unknown): boolean {
  const status = failureStatus(failure);
  if (status !== null) return status >= 500;
  if (failure instanceof TypeError) return true;
  return failure instanceof Error && failure.message === HTML_RESPONSE_MESSAGE;
}
