/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { brandImages } from "./build/brandImages.ts";
import { glyphFonts } from "./build/glyphFonts.ts";

// The interface is served from the shell's own scheme under a strict policy: no inline script,
// no source maps shipped, every asset beside the page.
export default defineConfig({
  plugins: [react(), brandImages(), glyphFonts()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // Served from the embedded table, never over a network: one script is the fastest start.
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // Limits, not waits: tests run beside the whole suite, on machines of two busy cores. No test
    // or hook needs more than a tenth of them alone.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
