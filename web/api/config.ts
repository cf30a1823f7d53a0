import { shellApiBaseUrl } from '../shell/bridge';

// The web build's community-server address, fixed at build time from the
// environment variable NIMBO_API_BASE_URL (see vite.config.ts).
declare const __NIMBO_API_BASE_URL__: string;

/**
 * Default base address of every client, without a trailing "/". The empty
 * text means the page's own origin. Set once at start-up with setApiBaseUrl.
 */
export let apiBaseUrl = '';

/** Stores the address with one trailing "/" removed. */
export function setApiBaseUrl(address: string): void {
  apiBaseUrl = stripTrailingSlash(address);
}

/** The shell's address inside the desktop shell, else the build's constant. */
export function defaultApiBaseUrl(): string {
  return shellApiBaseUrl() ?? __NIMBO_API_BASE_URL__;
}

export function stripTrailingSlash(address: string): string {
  return address.endsWith('/') ? address.slice(0, -1) : address;
}
