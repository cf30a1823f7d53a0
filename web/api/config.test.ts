import { afterEach, describe, expect, it } from 'vitest';
import { apiBaseUrl, defaultApiBaseUrl, setApiBaseUrl } from './config';

declare const __NIMBO_API_BASE_URL__: string;

afterEach(() => {
  delete window.__NIMBO_SHELL__;
});

describe('base address', () => {
  it.each([
    ['http://127.0.0.1:8787/', 'http://127.0.0.1:8787'],
    ['https://host/prefix//', 'https://host/prefix/'],
    ['https://host/prefix', 'https://host/prefix'],
    ['', ''],
  ])('setApiBaseUrl(%j) stores %j', (given, stored) => {
    setApiBaseUrl(given);
    expect(apiBaseUrl).toBe(stored);
  });

  it("defaults to the build's constant outside the shell, to the shell's address inside", () => {
    expect(defaultApiBaseUrl()).toBe(__NIMBO_API_BASE_URL__);
    window.__NIMBO_SHELL__ = {
      invoke: async () => null,
      listen: async () => () => undefined,
      windowLabel: 'main',
      apiBaseUrl: 'https://community.test',
    };
    expect(defaultApiBaseUrl()).toBe('https://community.test');
  });
});
