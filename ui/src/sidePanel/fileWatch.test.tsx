import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  preview: (() => Promise.reject(commandFailed("Archivo no disponible"))) as () => Promise<unknown>,
  told: [] as Array<(payload: unknown) => void>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "agent_preview") return bridge.preview();
    if (cmd === "agent_preview_watch") return Promise.resolve(args.paths);
    return Promise.reject(NOT_BUILT);
  }),
  invokeSerialized: (await import("../testing/fakeInvoke")).fakeInvoke(() => Promise.resolve(null)),
  subscribeFileChanges: (handler: (payload: unknown) => void) => {
    bridge.told.push(handler);
    return () => {
      bridge.told = bridge.told.filter((other) => other !== handler);
    };
  },
}));

import { ResourcePanel } from "./ResourcePanel";
import { panelTab, useResourceTabs, type ResourceTab } from "./resourceTabs";
import { commandFailed, NOT_BUILT } from "../testing/failures";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { loadTexts } from "../texts";

const draw = (text: string) => <div className="md">{text}</div>;
const file = (id: string, path: string, fields: Partial<ResourceTab> = {}): ResourceTab => ({
  id,
  chat: "c1",
  title: path,
  path,
  kind: "file",
  preview: { kind: "markdown", text: `# ${path}`, sha256: `sha-${id}` },
  ...fields,
});
const watches = () => bridge.calls.filter((call) => call.cmd === "agent_preview_watch").map((call) => call.args);
const reads = () => bridge.calls.filter((call) => call.cmd === "agent_preview").map((call) => call.args.path);
const tab = (id: string) => useResourceTabs.getState().tabs.find((entry) => entry.id === id)!;
const tell = async (payload: unknown) => {
  await act(async () => {
    for (const handler of bridge.told) handler(payload);
    await Promise.resolve();
  });
};

beforeEach(() => {
  bridge.calls = [];
  bridge.told = [];
  bridge.preview = () => Promise.reject(commandFailed("Archivo no disponible"));
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
});

describe("the files of the tabs in view", () => {
  it("are watched while shown, each list replacing the last, and no longer once the panel goes", () => {
    const tabs = useResourceTabs.getState();
    tabs.put(file("a", "notas.md"));
    tabs.put(file("b", "docs/informe.md"));
    tabs.put(file("report", "/home/ana/.kavro/reports/r.md", { reportIndex: 0 }));
    tabs.put(file("live", "borrador.md", { liveDocument: "d1" }));
    tabs.put(panelTab("browser", "c1"));
    tabs.put(file("x", "otro.md", { chat: "c2" }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const steps: Array<[string, () => void, Array<Record<string, unknown>>]> = [
      ["a browser tab in view", () => undefined, []],
      ["a file tab shown", () => tabs.select("a"), [{ id: "c1", paths: ["notas.md"] }]],
      ["the same tab drawn again", () => view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />), []],
      ["a second file beside it", () => (tabs.split("b"), tabs.select("a")), [{ id: "c1", paths: ["docs/informe.md", "notas.md"] }]],
      ["the panel hidden", () => useResourceTabs.setState({ visible: false }), [{ id: "c1", paths: [] }]],
      ["a stored report shown", () => useResourceTabs.setState({ secondary: "", selected: "report", visible: true }), []],
      ["a live document shown", () => tabs.select("live"), []],
      ["a file tab shown again", () => tabs.select("b"), [{ id: "c1", paths: ["docs/informe.md"] }]],
      ["the tab closed", () => tabs.close("b"), [{ id: "c1", paths: [] }]],
      ["another chat's file tab", () => view.rerender(<ResourcePanel chat="c2" renderMarkdown={draw} />), [{ id: "c2", paths: ["otro.md"] }]],
      ["the panel gone", () => view.unmount(), [{ id: "c2", paths: [] }]],
    ];
    for (const [what, step, sent] of steps) {
      bridge.calls = [];
      act(step);
      expect(watches(), what).toEqual(sent);
    }
  });

  it("read their file again when it changes on disk and say it changed; a failed read after a change says so too", async () => {
    const tabs = useResourceTabs.getState();
    tabs.put(file("a", "notas.md"));
    tabs.put(file("old", "notas.md", { chat: "c2" }));
    tabs.put(file("b", "docs/informe.md"));
    tabs.split("a");
    render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    expect(bridge.told).toHaveLength(1);
    bridge.calls = [];

    // Told for files no tab of the chat shows, or in a form that is no change: nothing is read.
    for (const payload of [{ chat: "c1", path: "otro.md" }, { chat: "c3", path: "notas.md" }, { chat: "c1" }, "notas.md", null]) {
      await tell(payload);
    }
    expect(reads()).toEqual([]);

    // The same content read back is no change.
    bridge.preview = () => Promise.resolve({ kind: "markdown", text: "# notas.md", sha256: "sha-a" });
    await tell({ chat: "c1", path: "notas.md" });
    expect(reads()).toEqual(["notas.md"]);
    expect(tab("a").changed).toBeFalsy();

    bridge.preview = () => Promise.resolve({ kind: "markdown", text: "# Cambiado", sha256: "otro" });
    await tell({ chat: "c1", path: "notas.md" });
    expect(tab("a")).toMatchObject({ changed: true, preview: { text: "# notas.md" } });
    expect(tab("old").changed).toBeFalsy();

    // Removed: the read fails, and the tab says its file changed.
    bridge.preview = () => Promise.reject(commandFailed("PATH_UNAVAILABLE"));
    await tell({ chat: "c1", path: "docs/informe.md" });
    expect(tab("b")).toMatchObject({ changed: true, preview: { text: "# docs/informe.md" } });
  });

  it.each([
    ["es", "told by the watch", "El archivo ya no existe.", "Actualizar"],
    ["en", "told by the watch", "The file no longer exists.", "Reload"],
    ["pt-BR", "told by the watch", "O arquivo não existe mais.", "Atualizar"],
    ["es", "found as the tab is shown again", "El archivo ya no existe.", "Actualizar"],
    ["pt-BR", "found as the tab is shown again", "O arquivo não existe mais.", "Atualizar"],
  ] as [Locale, string, string, string][])("in %s say a file removed under its shown tab is gone, %s, and again once read", async (locale, how, gone, refresh) => {
    loadTexts();
    setCatalogueLanguage(locale);
    try {
      const tabs = useResourceTabs.getState();
      tabs.put(file("a", "notas.md"));
      tabs.put(file("b", "resumen.md"));
      const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      bridge.preview = () => Promise.reject(commandFailed("El archivo ya no existe."));
      if (how === "told by the watch") await tell({ chat: "c1", path: "resumen.md" });
      else {
        act(() => tabs.select("a"));
        await act(async () => void tabs.select("b"));
      }
      const said = () => view.container.querySelector(".resource-changed span")?.textContent;
      expect(said()).toBe(gone);
      expect(view.container.querySelector(".resource-body .md")!.textContent).toBe("# resumen.md");
      await act(async () => void fireEvent.click(view.getByRole("button", { name: refresh })));
      expect(said()).toBeUndefined();
      expect(view.getByRole("alert").textContent).toBe(gone);
    } finally {
      setCatalogueLanguage("es");
    }
  });
});
