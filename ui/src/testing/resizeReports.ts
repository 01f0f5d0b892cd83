// Size changes in tests: jsdom has no ResizeObserver, so a test installs this one and reports a
// change of size to every observed box when it chooses.
import { vi } from "vitest";

/**
 * Installs a ResizeObserver whose reports the test sends; returns the function that sends one to
 * every box observed so far, or only to those observing `box` when given.
 * `vi.unstubAllGlobals()` takes it away.
 */
export function stubResizeObserver(): (box?: Element) => void {
  const reports: Array<{ box: Element; report: () => void }> = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: () => void) {}
      observe(box: Element) {
        reports.push({ box, report: () => this.report() });
      }
      disconnect() {}
    },
  );
  return (box?: Element) => reports.filter((entry) => !box || entry.box === box).forEach((entry) => entry.report());
}
