import '@testing-library/jest-dom/vitest';
import { performance as nodePerformance } from 'node:perf_hooks';
import { configure } from '@testing-library/react';

// A query that waits for something to show (findBy…, waitFor) waits up to
// 10 s: on a loaded machine one render can take longer than the default second.
configure({ asyncUtilTimeout: 10_000 });

// Each test file runs in a context of its own whose `performance` is the DOM's,
// which has no marks; the page's start mark needs the engine's whole timeline.
if (typeof performance.getEntriesByName !== 'function') {
  Object.defineProperty(globalThis, 'performance', { value: nodePerformance, configurable: true, writable: true });
}
