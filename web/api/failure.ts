// A failed server call, as the client hands it over: an Error whose message is
// the text a view shows, and which carries what kind of failure it is (and, for
// a failed status, the status). Each is made where that is decided: the
// exchange (no answer, an answer past its bound), the client's reading of the
// answer (a redirect, an HTML page, a failed status, a body that is not JSON)
// and the shape check (an answer that does not fit its record). Whoever tells
// failures apart reads the kind, never the text.

/** What went wrong with a call. */
export type FailureKind =
  /** No answer came: the server is down or out of reach (the web view's own text). */
  | 'unreachable'
  /** The server answered with a status that is not 2xx (its `error`, or "HTTP " and the status). */
  | 'status'
  /** An HTML page came back in place of the API. */
  | 'html'
  /** A 2xx answer whose body is not JSON. */
  | 'notJson'
  /** A JSON answer that does not fit the call's record. */
  | 'shape'
  /** An answer longer than the client reads. */
  | 'tooLarge'
  /** The server sent the call elsewhere; it is not followed. */
  | 'redirect';

export const HTML_RESPONSE_MESSAGE = 'API недоступен — проверьте, что backend запущен';
export const INVALID_JSON_MESSAGE = 'Сервер вернул неверный ответ (ожидался JSON)';
export const UNEXPECTED_ANSWER_MESSAGE = 'Сервер вернул неожиданный ответ';
/** The failure of a call whose answer is longer than the client reads (exchange.ts: MAX_ANSWER_BYTES). */
export const ANSWER_TOO_LARGE_MESSAGE = 'Ответ сервера слишком большой (макс. 16 МБ)';
/**
 * The failure of a call that the server answered with a redirect to an
 * address: the call does not follow it, to the server's own origin neither.
 */
export const REDIRECT_RESPONSE_MESSAGE = 'Сервер перенаправил запрос на другой адрес — проверьте адрес сервера';

/**
 * A failed call. Its kind and status are read through getters, so that the
 * failure compares and prints as the plain Error with its text that a view
 * shows.
 */
export class ApiFailure extends Error {
  readonly #kind: FailureKind;
  readonly #status: number | null;

  constructor(kind: FailureKind, message: string, status: number | null = null, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.#kind = kind;
    this.#status = status;
  }

  get kind(): FailureKind {
    return this.#kind;
  }

  /** The HTTP status of a failed status; null for every other kind. */
  get status(): number | null {
    return this.#status;
  }
}

/** A failed answer of the server: the text to show and the HTTP status. */
export function apiError(message: string, status: number): ApiFailure {
  return new ApiFailure('status', message, status);
}

/**
 * A call that got no answer, from what the web view rejected it with: its
 * text and its name stay the web view's own ("TypeError: Failed to fetch"),
 * and the web view's error is the cause.
 */
export function unreachableError(cause: unknown): ApiFailure {
  if (cause instanceof ApiFailure) return cause;
  const failure = new ApiFailure('unreachable', cause instanceof Error ? cause.message : '', null, cause);
  if (cause instanceof Error) Object.defineProperty(failure, 'name', { value: cause.name, configurable: true, writable: true });
  return failure;
}

export function htmlResponseError(): ApiFailure {
  return new ApiFailure('html', HTML_RESPONSE_MESSAGE);
}

export function invalidJsonError(): ApiFailure {
  return new ApiFailure('notJson', INVALID_JSON_MESSAGE);
}

export function unexpectedAnswerError(): ApiFailure {
  return new ApiFailure('shape', UNEXPECTED_ANSWER_MESSAGE);
}

export function answerTooLargeError(): ApiFailure {
  return new ApiFailure('tooLarge', ANSWER_TOO_LARGE_MESSAGE);
}

export function redirectError(): ApiFailure {
  return new ApiFailure('redirect', REDIRECT_RESPONSE_MESSAGE);
}

/** The kind of a failed call; null for anything that is no failure of the client. */
export function failureKind(failure: unknown): FailureKind | null {
  return failure instanceof ApiFailure ? failure.kind : null;
}

/** The HTTP status of a failed status, or null for every other failure. */
export function failureStatus(failure: unknown): number | null {
  return failure instanceof ApiFailure ? failure.status : null;
}

/** True when the server refused the session's token (401 or 403). */
export function isRefusedToken(failure: unknown): boolean {
  const status = failureStatus(failure);
  return status === 401 || status === 403;
}
