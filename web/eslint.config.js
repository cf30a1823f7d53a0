// Lint for the web UI: TypeScript and React hook rules, and the folders'
// import directions. The root folders (api, shell, store) import no feature;
// a feature (auth, hub, messenger, updates) imports the root folders and
// shared/ but never another feature; only frame/ composes the features.
// The test doubles of testing/ are for tests alone: no product file imports
// them, and they import no feature.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const FEATURES = ['auth', 'frame', 'hub', 'messenger', 'updates'];
const TESTS = ['**/*.test.{ts,tsx}', 'testing/**'];
const NO_DOUBLES = into(['testing'], 'product code never imports the test doubles of testing/');

// Import paths that lead into one of the given folders of web/.
function into(folders, message) {
  return {
    regex: `(^|/)(${folders.join('|')})(/|$)`,
    message,
  };
}

// The folders' own rule, for their product files and for their tests; a
// product file is also kept from the test doubles.
function boundary(files, forbidden, message) {
  const rule = (patterns) => ({ 'no-restricted-imports': ['error', { patterns }] });
  const own = forbidden.length > 0 ? [into(forbidden, message)] : [];
  return [
    { files, ignores: TESTS, rules: rule([...own, NO_DOUBLES]) },
    ...(own.length > 0 ? [{ files: files.map((f) => f.replace('**', '**/*.test.{ts,tsx}')), rules: rule(own) }] : []),
  ];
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
  ...boundary(['api/**'], ['store', 'shared', ...FEATURES], 'the server client imports only its own folder and the shell'),
  ...boundary(['shell/**'], ['api', 'store', 'shared', ...FEATURES], 'the page side of the shell imports nothing of the page'),
  ...boundary(['store/**'], ['shared', ...FEATURES], 'the stores import no feature'),
  ...boundary(['shared/**'], FEATURES, 'shared pieces import no feature'),
  ...FEATURES.filter((f) => f !== 'frame').flatMap((feature) =>
    boundary(
      [`${feature}/**`],
      FEATURES.filter((f) => f !== feature),
      'features do not import each other; what two features draw lives in shared/, and only frame/ composes them',
    ),
  ),
  ...boundary(['frame/**', '*.{ts,tsx}'], [], ''),
  {
    files: ['testing/**'],
    rules: { 'no-restricted-imports': ['error', { patterns: [into(FEATURES, 'the test doubles import no feature')] }] },
  },
);
