import { shellApiBaseUrl } from '../shell/bridge';

// The community server's address comes from the shell alone: NIMBO_API_BASE_URL
// as the shell checked it at start, serialized as it parsed it (so
// "http://127.0.0.1:8787/"; config/settings.cpp). The page holds no address
// of its own.

/**
 * Default base address of every client, without a trailing "/". The empty
 * text means the page's own origin. Set once at start-up with setApiBaseUrl.
 */
export let apiBaseUrl = '';

/** Stores the address with one trailing "/" removed. */
export function setApiBaseUrl(address: string): void {
  apiBaseUrl = stripTrailingSlash(address);
}

/** The shell's address inside the desktop shell, else the page's own origin. */
export function defaultApiBaseUrl(): string {
  return shellApiBaseUrl() ?? '';
}

export function stripTrailingSlash(address: string): string {
  return address.endsWith('/') ? address.slice(0, -1) : address;
}
