/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { brandFontFiles } from './assets/styles/brandFont.ts';
import { cssPlugins } from './assets/styles/postcss.ts';
import { startScriptCheck } from './assets/startScript.ts';

// The shell's web view is a Chromium 102 engine: scripts and styles are built for it.
const ENGINE = 'chrome102';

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
    // Each file runs in a fresh context of its own inside a reused worker
    // process, so the DOM library and the runner load once per worker, not
    // once per file (that load was about 2 s of each file's time).
    pool: 'vmForks',
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./vitest.setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    // Bounds for a loaded or small machine: a test that waits on nothing
    // passes in milliseconds, and one that hangs still ends.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
