// How the hub's social pages read the server client's answers.

// The settings page still takes the failure text from here.
export { failureText } from '../shared/failure';

/** A list reply; anything that is not an array counts as an empty list. */
export function listOf<T>(reply: unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}
