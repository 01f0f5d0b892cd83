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

import { useResourceTabs, type ResourceTab } from "../sidePanel/resourceTabs";
import { FILE_CHANGED, FILE_GONE, checkFileTab, linkPath, openResult, readFileTabAgain, rereadUndoneFile } from "./openResult";
import { commandFailed } from "../testing/failures";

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
    bridge.answer = () => Promise.reject(commandFailed("Ruta fuera de la carpeta autorizada"));
    await openResult("c1", { href: "../fuera.txt" }, operations, "/w");
    expect(tabs()[0]).toMatchObject({ title: "../fuera.txt", error: "Ruta fuera de la carpeta autorizada", loading: false });
    expect(bridge.calls[0].args).toEqual({ id: "c1", operation: null, path: "../fuera.txt" });
  });

  it("does nothing without a shown chat", async () => {
    await openResult(undefined, { href: "https://ine.es" }, operations);
    expect(tabs()).toEqual([]);
  });
});

describe("rereadUndoneFile", () => {
  const undone = (before_hash: string | null) =>
    ({ id: "o2", status: "REVERTED", before_hash, proposal: { capability: "write_file", path: "docs/a.md" } }) as const;
  const open = () => {
    const put = useResourceTabs.getState().put;
    put({ id: "shown", chat: "c1", title: "Resumen", kind: "file", path: "docs/a.md", operation: "o2", preview: { kind: "markdown", text: "# Resumen" } });
    put({ id: "by-path", chat: "c1", title: "a.md", kind: "file", path: "docs/a.md", preview: { kind: "text", text: "viejo" } });
    put({ id: "other", chat: "c1", title: "b.md", kind: "file", path: "b.md", preview: { kind: "text", text: "b" } });
    put({ id: "elsewhere", chat: "c2", title: "a.md", kind: "file", path: "docs/a.md", preview: { kind: "text", text: "c2" } });
    put({ id: "report", chat: "c1", title: "Informe", kind: "file", path: "docs/a.md", reportIndex: 1, preview: { kind: "markdown", text: "# Informe" } });
  };
  const byId = (id: string) => tabs().find((tab) => tab.id === id)!;

  it("shows that a file the undone write had created no longer exists", async () => {
    open();
    bridge.answer = () => Promise.reject(commandFailed("Archivo no disponible"));
    await rereadUndoneFile("c1", undone(null));
    for (const id of ["shown", "by-path"]) {
      expect(byId(id)).toMatchObject({ title: "docs/a.md", error: FILE_GONE, preview: undefined, operation: undefined, loading: false });
    }
    expect(bridge.calls).toEqual([
      { cmd: "agent_preview", args: { id: "c1", operation: null, path: "docs/a.md" } },
      { cmd: "agent_preview", args: { id: "c1", operation: null, path: "docs/a.md" } },
    ]);
    expect([byId("other").preview?.text, byId("elsewhere").preview?.text, byId("report").preview?.text]).toEqual(["b", "c2", "# Informe"]);
  });

  it("says only that the file is gone when the file's watch told of its removal first", async () => {
    useResourceTabs.getState().put({ id: "t", chat: "c1", title: "a.md", kind: "file", path: "docs/a.md", operation: "o2", changed: true, preview: { text: "# A", sha256: "11" } });
    bridge.answer = () => Promise.reject(commandFailed("Archivo no disponible"));
    await rereadUndoneFile("c1", undone(null));
    expect(byId("t")).toMatchObject({ error: FILE_GONE, preview: undefined, changed: false });
  });

  it("keeps the undo's read when the open's read of the file answers after it", async () => {
    let answerOpen = (_preview: unknown) => {};
    bridge.answer = () => new Promise((resolve) => (answerOpen = resolve));
    const opening = openResult("c1", { operation: "o2" }, operations);
    const opened = tabs()[0].id;
    bridge.answer = () => Promise.resolve({ title: "a.md", kind: "markdown", text: "# Antes", sha256: "22" });
    await rereadUndoneFile("c1", undone("11"));
    answerOpen({ title: "a.md", kind: "markdown", text: "# Después", sha256: "33" });
    await opening;
    expect(byId(opened)).toMatchObject({ loading: false, error: undefined, preview: { text: "# Antes", sha256: "22" } });
  });

  it("shows the file as it is now once the undone write's earlier content is back", async () => {
    open();
    bridge.answer = () => Promise.resolve({ title: "a.md", kind: "markdown", text: "# Antes", sha256: "22" });
    await rereadUndoneFile("c1", undone("11"));
    expect(byId("shown")).toMatchObject({ title: "a.md", error: undefined, operation: undefined, preview: { text: "# Antes", sha256: "22" } });
    bridge.answer = () => Promise.reject(commandFailed("Selecciona la carpeta del archivo en este chat"));
    await rereadUndoneFile("c1", undone("11"));
    expect(byId("shown")).toMatchObject({ error: "Selecciona la carpeta del archivo en este chat", preview: undefined });
  });
});

describe("a file tab shown again", () => {
  const shown = { title: "resumen.md", kind: "markdown", text: "# Antes", sha256: "11" };
  const now = { title: "resumen.md", kind: "markdown", text: "# Después", sha256: "22" };
  const put = (fields: Partial<ResourceTab> = {}) =>
    useResourceTabs.getState().put({ id: "t", chat: "c1", title: "resumen.md", kind: "file", path: "resumen.md", operation: "o1", preview: shown, ...fields });
  const tab = () => tabs().find((candidate) => candidate.id === "t")!;

  it.each<[string, () => Promise<unknown>, boolean | undefined]>([
    ["holding what the tab shows", () => Promise.resolve(shown), undefined],
    ["holding something else", () => Promise.resolve(now), true],
    ["unreadable", () => Promise.reject(commandFailed("Archivo no disponible")), undefined],
  ])("reads its file as it is now and is said changed only when the file is %s", async (_what, answer, changed) => {
    put();
    bridge.answer = answer;
    await checkFileTab("t");
    expect(bridge.calls).toEqual([{ cmd: "agent_preview", args: { id: "c1", operation: null, path: "resumen.md" } }]);
    expect(tab()).toMatchObject({ preview: shown, operation: "o1" });
    expect(tab().changed).toBe(changed);
  });

  it.each<[string, Partial<ResourceTab>]>([
    ["a stored report", { reportIndex: 2 }],
    ["a text the interface writes", { preview: { ...shown, compose: () => "# Antes" } }],
    ["a preview without digest", { preview: { ...shown, sha256: undefined } }],
    ["a tab still opening", { loading: true }],
    ["a tab already said changed", { changed: true }],
    ["a page", { kind: "browser", path: undefined, preview: undefined }],
  ])("asks nothing for %s", async (_what, fields) => {
    put(fields);
    await checkFileTab("t");
    expect(bridge.calls).toEqual([]);
  });

  it("changes nothing when the tab was read again meanwhile", async () => {
    put();
    let answerCheck = (_preview: unknown) => {};
    bridge.answer = () => new Promise((resolve) => (answerCheck = resolve));
    const checking = checkFileTab("t");
    bridge.answer = () => Promise.resolve(now);
    await openResult("c1", { operation: "o1" }, [{ id: "o1", status: "COMPLETED", proposal: { capability: "write_file", path: "resumen.md" } }]);
    answerCheck(shown);
    await checking;
    expect(tab()).toMatchObject({ preview: now, changed: false });
  });

  it("opened again from its operation, keeps what it showed and is said changed; read again, shows the file as it is", async () => {
    const written: Operation[] = [{ id: "o1", status: "COMPLETED", proposal: { capability: "write_file", path: "resumen.md" } }];
    put();
    bridge.answer = () => Promise.reject(FILE_CHANGED);
    await openResult("c1", { operation: "o1" }, written);
    expect(tab()).toMatchObject({ preview: shown, changed: true, loading: false });
    expect(tab().error).toBeUndefined();

    bridge.calls = [];
    bridge.answer = () => Promise.resolve(now);
    await readFileTabAgain("t");
    expect(bridge.calls).toEqual([{ cmd: "agent_preview", args: { id: "c1", operation: null, path: "resumen.md" } }]);
    expect(tab()).toMatchObject({ preview: now, changed: false, operation: "o1", loading: false });

    // Opened first after the change: nothing to keep, the way to read it as it is all the same.
    useResourceTabs.setState({ tabs: [] });
    bridge.answer = () => Promise.reject(FILE_CHANGED);
    await openResult("c1", { operation: "o1" }, written);
    expect(tabs()[0]).toMatchObject({ changed: true, loading: false });
    expect([tabs()[0].preview, tabs()[0].error]).toEqual([undefined, undefined]);
  });
});
