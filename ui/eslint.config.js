import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

// Syntax-only rules (no type information), so a lint run stays a couple of seconds. Layout is
// Prettier's business; nothing here is about formatting.
export default defineConfig(
  globalIgnores(["dist/", "coverage/", "node_modules/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // Not in ESLint 9's recommended set (ESLint 10 adds them), so named here: the checks are the
      // same whichever of the two majors runs.
      "no-shadow-restricted-names": ["error", { reportGlobalThis: true }],
      "no-unassigned-vars": "error",
      "no-useless-assignment": "error",
      "preserve-caught-error": "error",
      eqeqeq: ["error", "always", { null: "ignore" }],
      "no-console": ["error", { allow: ["warn", "error"] }],
      "prefer-const": "error",
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
    },
  },
  {
    // The page itself runs in the native window's web view or a browser.
    files: ["src/**"],
    languageOptions: { globals: globals.browser },
  },
  {
    // Tests, end-to-end drivers, dev tools and build configs run under Node.
    files: ["tests/**", "e2e/**", "dev/**", "*.config.{js,ts}"],
    languageOptions: { globals: globals.node },
  },
  {
    // Dev tools print their progress on purpose.
    files: ["dev/**"],
    rules: { "no-console": "off" },
  },
);
