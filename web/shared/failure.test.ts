// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { failureText } from './failure';

describe('failureText', () => {
  it.each<[string, unknown, string]>([
    ['an error with a message', new Error('Invalid credentials'), 'Invalid credentials'],
    ['an HTTP status text', new Error('HTTP 418'), 'HTTP 418'],
    ['a refused connection', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['an error without a message', new Error(''), 'fixed'],
    ['a bare text (the shell rejects with those)', 'a bare text', 'fixed'],
    ['an object with a message that is no error', { message: 'no' }, 'fixed'],
    ['nothing', undefined, 'fixed'],
  ])('%s', (_name, failure, shown) => {
    expect(failureText(failure, 'fixed')).toBe(shown);
  });
});
