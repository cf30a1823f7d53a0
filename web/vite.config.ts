/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { brandFontFiles } from './assets/styles/brandFont.ts';
import { cssPlugins } from './assets/styles/postcss.ts';
import { startScriptCheck } from './assets/startScript.ts';

// The shell's web view is a Chromium 102 engine: scripts and styles are built for it.
const ENGINE = 'chrome102';

// The community server's address for a page outside the shell (inside, the
// shell hands over its own). Taken from the environment at build time.
const DEFAULT_API_BASE_URL = 'http://127.0.0.1:8787';

export function checkApiBaseUrl(value: string): string {
  if (value === '') return value;
  let url: URL | null = null;
  try {
    url = new URL(value);
  } catch {
    url = null;
  }
  const plain =
    url !== null &&
    (url.protocol === 'http:' || url.protocol === 'https:') &&
    url.host !== '' &&
    url.username === '' &&
    url.password === '' &&
    !value.includes('?') &&
    !value.includes('#');
  if (!plain) {
    throw new Error(
      `NIMBO_API_BASE_URL must be an absolute http: or https: address (host, optional port, ` +
        `optional path) or empty, not ${JSON.stringify(value)}`,
    );
  }
  return value;
}

const apiBaseUrl = checkApiBaseUrl(process.env.NIMBO_API_BASE_URL ?? DEFAULT_API_BASE_URL);

// The style sheet's web-font address: served from our own files, never fetched.
export const BRAND_FONT_IMPORT = /^\/css2\?family=Orbitron:wght@600;700&display=swap$/;

export default defineConfig({
  plugins: [react(), brandFontFiles(), startScriptCheck()],
  resolve: {
    alias: [{ find: BRAND_FONT_IMPORT, replacement: fileURLToPath(new URL('./assets/styles/brand-font.css', import.meta.url)) }],
  },
  publicDir: 'assets/public',
  define: {
    __NIMBO_API_BASE_URL__: JSON.stringify(apiBaseUrl),
  },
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
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./vitest.setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
