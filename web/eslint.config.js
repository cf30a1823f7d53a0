// Lint for the web UI: TypeScript and React hook rules, and the folders'
// import directions. The root folders (api, shell, store) import no feature;
// a feature (auth, hub, messenger, updates) imports the root folders and
// shared/ but never another feature; only frame/ composes the features.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const FEATURES = ['auth', 'frame', 'hub', 'messenger', 'updates'];

// Import paths that lead into one of the given folders of web/.
function into(folders, message) {
  return {
    regex: `(^|/)(${folders.join('|')})(/|$)`,
    message,
  };
}

function boundary(files, forbidden, message) {
  return {
    files,
    rules: {
      'no-restricted-imports': ['error', { patterns: [into(forbidden, message)] }],
    },
  };
}

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'coverage/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['**/*.{js,mjs}', '*.config.{ts,js}', 'vitest.setup.ts', 'assets/**/*.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
  boundary(['api/**'], ['store', 'shared', ...FEATURES], 'the server client imports only its own folder and the shell'),
  boundary(['shell/**'], ['api', 'store', 'shared', ...FEATURES], 'the page side of the shell imports nothing of the page'),
  boundary(['store/**'], ['shared', ...FEATURES], 'the stores import no feature'),
  boundary(['shared/**'], FEATURES, 'shared pieces import no feature'),
  ...FEATURES.filter((f) => f !== 'frame').map((feature) =>
    boundary(
      [`${feature}/**`],
      FEATURES.filter((f) => f !== feature),
      'features do not import each other; what two features draw lives in shared/, and only frame/ composes them',
    ),
  ),
);
