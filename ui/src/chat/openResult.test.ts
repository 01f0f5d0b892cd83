import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Operation } from "../activity/lines";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  answer: (): Promise<unknown> => Promise.resolve({ title: "a.md", kind: "markdown", text: "# A", sha256: "11" }),
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return bridge.answer();
  }),
}));

import { useResourceTabs } from "../panel/resourceTabs";
import { linkPath, openResult } from "./openResult";

const operations: Operation[] = [
  { id: "o1", status: "COMPLETED", proposal: { capability: "write_file", path: "docs/a.md" } },
  { id: "o2", status: "COMPLETED", proposal: { capability: "write_file", path: "docs/a.md" } },
  { id: "o3", status: "FAILED", proposal: { capability: "write_file", path: "b.md" } },
];
const tabs = () => useResourceTabs.getState().tabs;

beforeEach(() => {
  bridge.calls = [];
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false });
});

describe("linkPath", () => {
  it.each([
    ["file:///home/ana/proyecto/docs/a%20b.md", "/home/ana/proyecto", "docs/a b.md"],
    ["C:\\datos\\x.csv", null, "C:/datos/x.csv"],
    ["file:///home/ana/Proyecto/docs/a.md", "/home/ana/proyecto", "/home/ana/Proyecto/docs/a.md"],
    ["/home/ana/proyecto-2/a.md", "/home/ana/proyecto", "/home/ana/proyecto-2/a.md"],
    ["%E0%A4%A.md", null, "%E0%A4%A.md"],
  ])("%s in %s is %s", (href, root, path) => {
    expect(linkPath(href, root)).toBe(path);
  });
});

describe("openResult", () => {
  it("opens a web page once per address", async () => {
    await openResult("c1", { href: "https://ine.es/a" }, operations);
    await openResult("c1", { href: "https://ine.es/a" }, operations);
    expect(tabs()).toHaveLength(1);
    expect(tabs()[0]).toMatchObject({ chat: "c1", kind: "browser", url: "https://ine.es/a", title: "https://ine.es/a" });
    expect(bridge.calls).toEqual([]);
  });

  it("previews a file by its latest completed operation and reuses that tab", async () => {
    await openResult("c1", { href: "file:///w/docs/a.md" }, operations, "/w");
    expect(bridge.calls).toEqual([{ cmd: "agent_preview", args: { id: "c1", operation: "o2", path: "docs/a.md" } }]);
    expect(tabs()).toEqual([
      expect.objectContaining({ kind: "file", operation: "o2", path: "docs/a.md", title: "a.md", loading: false, preview: expect.objectContaining({ sha256: "11" }) }),
    ]);
    await openResult("c1", { operation: "o2" }, operations, "/w");
    expect(tabs()).toHaveLength(1);
  });

  it("shows a preview's refusal inside its tab", async () => {
    bridge.answer = () => Promise.reject("Ruta fuera de la carpeta autorizada");
    await openResult("c1", { href: "../fuera.txt" }, operations, "/w");
    expect(tabs()[0]).toMatchObject({ title: "../fuera.txt", error: "Ruta fuera de la carpeta autorizada", loading: false });
    expect(bridge.calls[0].args).toEqual({ id: "c1", operation: null, path: "../fuera.txt" });
  });

  it("does nothing without a shown chat", async () => {
    await openResult(undefined, { href: "https://ine.es" }, operations);
    expect(tabs()).toEqual([]);
  });
});
