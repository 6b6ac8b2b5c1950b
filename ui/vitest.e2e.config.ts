import { defineConfig } from "vitest/config";

// The end-to-end tests: real Chromium against the real `kestrin serve`. One file, its tests in
// order on one page; kept apart from the fast unit tests of `npm test`.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    sequence: { concurrent: false },
    testTimeout: 90_000,
    hookTimeout: 90_000,
    expect: { poll: { timeout: 15_000 } },
  },
});
