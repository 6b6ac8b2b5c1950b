import { defineConfig } from "vitest/config";

// The build must emit exactly dist/index.html plus one hashed script and one
// hashed style sheet under dist/assets: the native shell embeds that folder.
export default defineConfig({
  // Relative asset URLs work from the window's private scheme and from the local server alike.
  base: "./",
  publicDir: false,
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  // The app's version comes from the CMake project, which passes it in when it builds the page;
  // a build by hand or a test run says "dev".
  define: {
    __KESTRIN_VERSION__: JSON.stringify(process.env.KESTRIN_VERSION || "dev"),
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
