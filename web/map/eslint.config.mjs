// Lint of the reference map page: every script of it (its modules, its
// worker, its test views and unit tests), its HTML and its CSS. Run by
// scripts/lint-web.
import { defineConfig } from 'eslint/config';
import js from '@eslint/js';
import css from '@eslint/css';
import html from '@html-eslint/eslint-plugin';
import globals from 'globals';

export default defineConfig([
  { ignores: ['node_modules/**'] },
  {
    files: ['**/*.js'],
    plugins: { js },
    extends: ['js/recommended'],
    languageOptions: {
      ecmaVersion: 2021,
      sourceType: 'module',
      globals: { ...globals.browser }
    },
    rules: {
      'no-var': 'error',
      'prefer-const': 'error',
      eqeqeq: 'error',
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
      // Names from the network are text: markup is never written from code.
      'no-restricted-properties': ['error',
        { property: 'innerHTML', message: 'Write text with textContent.' },
        { property: 'outerHTML', message: 'Write text with textContent.' },
        { property: 'insertAdjacentHTML', message: 'Write text with textContent.' }]
    }
  },
  {
    files: ['js/cluster-worker.js'],
    languageOptions: { globals: { ...globals.worker } }
  },
  {
    // The unit tests run in Node.js (node --test), without a browser.
    files: ['test/unit/**/*.js'],
    languageOptions: { globals: { ...globals.node } }
  },
  {
    files: ['**/*.html'],
    plugins: { html },
    extends: ['html/recommended'],
    language: 'html/html',
    rules: {
      // The page keeps the layout it has always had: no indentation inside
      // head and body, and one line per short element.
      'html/indent': 'off',
      'html/element-newline': 'off',
      'html/attrs-newline': 'off',
      'html/no-inline-styles': 'error',
      'html/require-button-type': 'error'
    }
  },
  {
    files: ['**/*.css'],
    plugins: { css },
    extends: ['css/recommended'],
    language: 'css/css'
  }
]);
