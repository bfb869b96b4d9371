// ESLint over the page's TypeScript (scripts/lint.sh): the recommended rules of ESLint and
// typescript-eslint. Formatting is Prettier's (scripts/format.sh), not ESLint's.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'src/core/protocol.generated.ts'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // A parameter named with a leading underscore is unused on purpose (an override's signature).
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // The build script runs in node.
    files: ['build.mjs'],
    languageOptions: { globals: { process: 'readonly', console: 'readonly' } },
  },
);
