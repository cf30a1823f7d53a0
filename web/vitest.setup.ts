import '@testing-library/jest-dom/vitest';
import { performance as nodePerformance } from 'node:perf_hooks';

// Each test file runs in a context of its own whose `performance` is the DOM's,
// which has no marks; the page's start mark needs the engine's whole timeline.
if (typeof performance.getEntriesByName !== 'function') {
  Object.defineProperty(globalThis, 'performance', { value: nodePerformance, configurable: true, writable: true });
}
