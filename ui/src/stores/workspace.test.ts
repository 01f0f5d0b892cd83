import { beforeEach, describe, expect, it, vi } from "vitest";

async function loadStore() {
  vi.resetModules();
  return import("./workspace");
}
const stored = () => JSON.parse(window.localStorage.getItem("kavro-alpha-v1")!);

describe("WorkspaceStore", () => {
  beforeEach(() => window.localStorage.clear());

  it("ignores a stored record of another version", async () => {
    window.localStorage.setItem("kavro-alpha-v1", JSON.stringify({ state: { view: "flows", workspaces: [{ id: "w", name: "W" }] }, version: 0 }));
    const { useWorkspaceStore } = await loadStore();
    expect(useWorkspaceStore.getState().workspaces).toEqual([]);
    expect(useWorkspaceStore.getState().view).toBe("chat");
  });

  it("merges a stored record over the defaults, resetting the layout once", async () => {
    window.localStorage.setItem(
      "kavro-alpha-v1",
      JSON.stringify({ state: { view: "flows", inspector: true, workspaces: [{ id: "w", name: "W" }], projects: "roto" }, version: 1 }),
    );
    const { useWorkspaceStore } = await loadStore();
    expect(useWorkspaceStore.getState()).toMatchObject({ view: "chat", inspector: false, r5Layout: true, workspaces: [{ id: "w", name: "W" }], projects: [] });
    expect(stored().state.r5Layout).toBe(true);
  });

  it("keeps the newest 2,000 events", async () => {
    const { useWorkspaceStore, MAX_EVENTS } = await loadStore();
    // A full list of earlier events (newest first), stored at once: each event is saved with the
    // whole record, so adding 2,000 of them one by one only measures the storage.
    const earlier = Array.from({ length: MAX_EVENTS }, (_, i) => ({
      id: `e${i}`, workspaceId: "w", timestamp: "", action: `a${MAX_EVENTS - i}`, status: "COMPLETED" as const, cost: "UNKNOWN",
    }));
    useWorkspaceStore.getState().update({ events: earlier });
    useWorkspaceStore.getState().event(`a${MAX_EVENTS + 1}`, undefined, undefined, "w");
    const events = useWorkspaceStore.getState().events;
    expect(events.length).toBe(MAX_EVENTS);
    expect(events[0]).toMatchObject({ action: `a${MAX_EVENTS + 1}`, status: "COMPLETED", cost: "UNKNOWN", workspaceId: "w" });
    expect(events[MAX_EVENTS - 1].action).toBe("a2");
    expect(stored().state.events).toHaveLength(MAX_EVENTS);
  });

  it("stores a session that is not retained without its name and messages", async () => {
    const { useWorkspaceStore } = await loadStore();
    const session = { id: "s", workspaceId: "w", name: "Privada", retain: false, messages: [{ id: "m1", role: "user" as const, content: "hola" }] };
    useWorkspaceStore.getState().update({ sessions: [session] });
    expect(useWorkspaceStore.getState().sessions[0]).toEqual(session);
    expect(stored().state.sessions[0]).toEqual({ ...session, name: "KAVRO", messages: [] });
  });

  it("takes over another window's records, keeps its own view, and does not echo an equal write", async () => {
    const { useWorkspaceStore, adoptStoredRecords } = await loadStore();
    useWorkspaceStore.getState().update({ view: "workbench" });
    const other = { state: { view: "flows", workspaces: [{ id: "w2", name: "Otra ventana" }], flows: [] }, version: 1 };
    adoptStoredRecords(JSON.stringify(other));
    expect(useWorkspaceStore.getState().workspaces).toEqual([{ id: "w2", name: "Otra ventana" }]);
    expect(useWorkspaceStore.getState().view).toBe("workbench");
    expect(stored().state.workspaces).toEqual([{ id: "w2", name: "Otra ventana" }]);
    const write = vi.spyOn(Storage.prototype, "setItem");
    adoptStoredRecords(JSON.stringify(other));
    adoptStoredRecords("{not json");
    adoptStoredRecords(JSON.stringify({ state: { workspaces: [] }, version: 0 }));
    expect(write).not.toHaveBeenCalled();
    write.mockRestore();
  });
});
