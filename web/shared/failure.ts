// The one text of a failed call that a view shows.

/** The failure's own message when it is an Error that carries one, else the view's fixed text. */
export function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message !== '' ? failure.message : fallback;
}
