// Size changes in tests: jsdom has no ResizeObserver, so a test installs this one and reports a
// change of size to every observed box when it chooses.
import { vi } from "vitest";

/**
 * Installs a ResizeObserver whose reports the test sends; returns the function that sends one to
 * every box observed so far. `vi.unstubAllGlobals()` takes it away.
 */
export function stubResizeObserver(): () => void {
  const reports: Array<() => void> = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: () => void) {}
      observe() {
        reports.push(() => this.report());
      }
      disconnect() {}
    },
  );
  return () => reports.forEach((report) => report());
}
