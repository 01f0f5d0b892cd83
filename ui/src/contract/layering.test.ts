import { describe, expect, it } from "vitest";

// The bridge and the contract sit below every store and view: they import nothing above them, so
// no store or view is ever reached back from the bridge.
const sources = import.meta.glob(["../bridge.ts", "./*.ts", "!./*.test.ts", "!./*.test-d.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

const ALLOWED: Record<string, RegExp> = {
  "../bridge.ts": /^\.\/(contract\/[\w]+|i18n)$/,
};

function relativeImports(source: string): string[] {
  return [...source.matchAll(/(?:import|export)\s[^;]*?from\s+["'](\.[^"']+)["']/gs)].map((match) => match[1]);
}

describe("the bridge and the contract", () => {
  it("import only from the contract", () => {
    const files = Object.keys(sources);
    expect(files).toContain("../bridge.ts");
    expect(files).toContain("./records.ts");
    const outside = files.flatMap((file) =>
      relativeImports(sources[file])
        .filter((target) => !(ALLOWED[file] ?? /^\.\/[\w]+$/).test(target))
        .map((target) => `${file} → ${target}`),
    );
    expect(outside).toEqual([]);
  });
});
