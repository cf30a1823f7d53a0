/// <reference types="vitest/config" />
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { brandFontFiles } from './assets/styles/brandFont.ts';
import { cssPlugins } from './assets/styles/postcss.ts';
import { startScriptCheck } from './assets/startScript.ts';

// The shell's web view is a Chromium 102 engine: scripts and styles are built for it.
const ENGINE = 'chrome102';

// The longest a test, or one of its hooks, may last.
const TEST_TIMEOUT_MS = 30_000;

// The style sheet's web-font address: served from our own files, never fetched.
export const BRAND_FONT_IMPORT = /^\/css2\?family=Orbitron:wght@600;700&display=swap$/;

export default defineConfig({
  plugins: [react(), brandFontFiles(), startScriptCheck()],
  resolve: {
    alias: [{ find: BRAND_FONT_IMPORT, replacement: fileURLToPath(new URL('./assets/styles/brand-font.css', import.meta.url)) }],
  },
  publicDir: 'assets/public',
  css: {
    postcss: { plugins: cssPlugins() },
  },
  build: {
    target: ENGINE,
    cssTarget: ENGINE,
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
  },
  test: {
    // Each test file runs in a worker process of its own, started for it and
    // ended after it: no module, mock, DOM, timer or global of one file can
    // reach another, whatever ran before it and however many workers run.
    // (The vm pools that reuse one process for many files let them meet: with
    // a single worker every file shares one context, so a file's mocks miss
    // the modules a file before it loaded and the DOM's clean-up after each
    // test is hooked to the first file alone.)
    pool: 'forks',
    isolate: true,
    // Vitest keeps a core for its own process by default, which is mostly
    // idle here: on two cores that would leave one of them unused.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./vitest.setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    // Bounds for a loaded or small machine: a test that waits on nothing
    // passes in milliseconds, and one that hangs still ends. One that holds
    // its thread longer than a test may last has its worker stopped
    // (vitest.setup.ts).
    testTimeout: TEST_TIMEOUT_MS,
    hookTimeout: TEST_TIMEOUT_MS,
    provide: { threadHeldLimitMs: TEST_TIMEOUT_MS },
  },
});
