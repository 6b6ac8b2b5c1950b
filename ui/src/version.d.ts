/** The app's version, written in by the build (vite.config.ts): the CMake project's, or "dev". */
declare const __KESTRIN_VERSION__: string;
