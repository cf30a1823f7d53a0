import { afterEach, describe, expect, it } from 'vitest';
import { apiBaseUrl, defaultApiBaseUrl, setApiBaseUrl } from './config';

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

  it("is the shell's address inside the shell and the page's own origin outside it", () => {
    expect(defaultApiBaseUrl()).toBe('');
    window.__NIMBO_SHELL__ = {
      invoke: async () => null,
      listen: async () => () => undefined,
      windowLabel: 'main',
      apiBaseUrl: 'https://community.test',
    };
    expect(defaultApiBaseUrl()).toBe('https://community.test');
  });
});
