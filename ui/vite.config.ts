import { defineConfig } from "vitest/config";

// The build must emit exactly dist/index.html plus one hashed script and one
// hashed style sheet under dist/assets: the native shell embeds that folder.
export default defineConfig({
  // Relative asset URLs work from the window's private scheme and from the local server alike.
  base: "./",
  publicDir: false,
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
  },
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
  },
});
