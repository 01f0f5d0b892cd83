// The workspace store, persisted under kavro-alpha-v1 as {state, version 1}. Only the fields the
// frame reads are kept here so far; a stored value of the wrong shape falls back to the default.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistedStorage } from "./storage";

export type WorkspaceData = { view: string; inspector: boolean };
type WorkspaceState = WorkspaceData & { update: (change: Partial<WorkspaceData>) => void };

export const useWorkspaceStore = create<WorkspaceState>()(
  persist(
    (set) => ({
      view: "chat",
      inspector: false,
      update: (change) => set(change),
    }),
    {
      name: "kavro-alpha-v1",
      version: 1,
      storage: persistedStorage,
      partialize: (state) => ({ view: state.view, inspector: state.inspector }),
      merge: (stored, current) => {
        const value = (stored ?? {}) as Partial<Record<keyof WorkspaceData, unknown>>;
        return {
          ...current,
          view: typeof value.view === "string" ? value.view : current.view,
          inspector: typeof value.inspector === "boolean" ? value.inspector : current.inspector,
        };
      },
    },
  ),
);
