// The linter of the pages' JavaScript (ui/), run by scripts/check-format.sh beside
// Prettier, which owns the layout: these rules are about what the code does.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    rules: {
      eqeqeq: ['error', 'always', {null: 'ignore'}],
      'no-var': 'error',
      'prefer-const': 'error',
      'no-shadow': 'error',
      'no-unused-vars': ['error', {caughtErrors: 'all'}],
    },
  },
  // The page scripts: classic scripts in the browser, each wrapped in its own scope.
  {
    files: ['ui/*.js'],
    languageOptions: {sourceType: 'script', globals: globals.browser},
    rules: {strict: ['error', 'function']},
  },
  // The page tests: modules in Node whose page.evaluate callbacks run in the browser.
  {
    files: ['ui/tests/**/*.mjs'],
    languageOptions: {sourceType: 'module', globals: {...globals.node, ...globals.browser}},
  },
];
