import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ serialized: [] as SeenCall[] }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeSerialized: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.serialized.push({ cmd, args });
    return Promise.reject(commandFailed("Pestaña cerrada"));
  }),
}));

import { appendDocument, setDocument, useLiveDocuments, useResourceTabs, type ResourceTab } from "./resourceTabs";
import { commandFailed } from "../testing/failures";

const tab = (id: string, chat = "c1", kind: ResourceTab["kind"] = "file"): ResourceTab => ({ id, chat, title: id.toUpperCase(), kind });
const state = () => useResourceTabs.getState();
const ids = () => state().tabs.map((entry) => entry.id);

beforeEach(() => {
  bridge.serialized = [];
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: true });
});

describe("resource tabs", () => {
  it("puts a tab at the end, selected and shown; an existing id moves to the end with its new fields", () => {
    state().put(tab("a"));
    state().put(tab("b"));
    state().put({ ...tab("a"), title: "Nuevo" });
    expect(ids()).toEqual(["b", "a"]);
    expect(state().tabs[1].title).toBe("Nuevo");
    expect(state()).toMatchObject({ selected: "a", visible: true });
    state().update("b", { loading: true });
    expect(state().tabs[0]).toMatchObject({ id: "b", loading: true, title: "B" });
  });

  it("closing the selected tab selects the newest of its chat; the last one hides the panel", () => {
    state().put(tab("a"));
    state().put(tab("x", "c2"));
    state().put(tab("b"));
    state().put(tab("c"));
    state().close("c");
    expect(state()).toMatchObject({ selected: "b", visible: true });
    state().close("a");
    expect(state().selected).toBe("b");
    state().close("b");
    expect(state()).toMatchObject({ selected: "", visible: false });
    expect(ids()).toEqual(["x"]);
  });

  it("splits a tab into the second panel and selects the last other tab of its chat", () => {
    state().put(tab("a"));
    state().put(tab("b"));
    state().put(tab("x", "c2"));
    state().split("a");
    expect(state()).toMatchObject({ secondary: "a", selected: "b", visible: true, expanded: false });
    state().close("a");
    expect(state().secondary).toBe("");
    state().split("x");
    expect(state()).toMatchObject({ secondary: "x", selected: "x" });
  });

  it("asks the shell to close a browser tab's page, and closes the tab even when that fails", async () => {
    state().put(tab("web", "c1", "browser"));
    state().close("web");
    expect(bridge.serialized).toEqual([{ cmd: "browser_action", args: { id: "web", chat: "c1", action: "close" } }]);
    expect(ids()).toEqual([]);
  });
});

describe("live documents", () => {
  it("appends to a document and starts it over", () => {
    setDocument("d1", "");
    appendDocument("d1", "# Informe");
    appendDocument("d1", "\n\nTexto");
    expect(useLiveDocuments.getState().documents.d1).toBe("# Informe\n\nTexto");
    setDocument("d1", "");
    expect(useLiveDocuments.getState().documents.d1).toBe("");
  });
});
