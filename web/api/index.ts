export * from './types';
export { apiBaseUrl, setApiBaseUrl, defaultApiBaseUrl } from './config';
export {
  ApiClient,
  createApiClient,
  isHtmlBody,
  htmlResponseError,
  parseJsonText,
  HTML_RESPONSE_MESSAGE,
  INVALID_JSON_MESSAGE,
  UNEXPECTED_ANSWER_MESSAGE,
  REDIRECT_RESPONSE_MESSAGE,
  ANSWER_TOO_LARGE_MESSAGE,
  MAX_ANSWER_BYTES,
} from './client';
export { ApiFailure, apiError, failureKind, failureStatus, isRefusedToken, type FailureKind } from './failure';
export type { ApiClientOptions } from './client';
export { socketUrl } from './socket';
export { parseChannelMessage, parseUser } from './shape';
