// The workspace store, persisted under kavro-alpha-v1 as {state, version 1}: the current view and
// the records of the workspace views. Each window keeps its own copy; the records that another
// window writes are taken over when its write is announced, so no window's write drops them.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistedStorage } from "./storage";
import type { CancelStatus } from "../contract/backend";

/** A workspace; `path` is the folder last authorised for it, kept so it can be authorised again. */
export type Workspace = { id: string; name: string; path?: string };
export type Project = { id: string; workspaceId: string; name: string; description: string };
export type SessionMessage = {
  id: string;
  role: "user" | "assistant";
  content: string;
  model?: string;
  verification?: string;
  traceId?: number | string;
};
export type Session = { id: string; workspaceId: string; projectId?: string; name: string; retain: boolean; messages: SessionMessage[] };
export type Blueprint = { id: string; workspaceId: string; projectId?: string; objective: string; context: string; plan: unknown; status: "DRAFT" };
export type FlowNode = {
  id: string;
  type: string;
  label: string;
  dependencies: string[];
  proposal?: { capability: string; path: string; text: string; query: string };
};
/** A flow; `controls` is absent until controls are set or imported. */
export type Flow = { id: string; workspaceId: string; name: string; controls?: unknown[]; nodes: FlowNode[] };
/**
 * How an entry of the console's activity log ended: the page's own outcomes, a flow check's, and
 * the back-end's answers it records (a request asked to stop, an answer as generated).
 */
export type ActivityStatus =
  | "COMPLETED"
  | "FAILED"
  | "RUNNING"
  | "INVALID"
  | "STRUCTURE_VALID"
  | "GENERATED_UNVERIFIED"
  | CancelStatus;
export type ActivityEvent = {
  id: string;
  workspaceId: string;
  timestamp: string;
  action: string;
  status: ActivityStatus;
  cost: string;
  [key: string]: unknown;
};

export type WorkspaceData = {
  workspaces: Workspace[];
  projects: Project[];
  sessions: Session[];
  blueprints: Blueprint[];
  flows: Flow[];
  events: ActivityEvent[];
  activeWorkspace: string;
  activeProject: string;
  activeSession: string;
  view: string;
  inspector: boolean;
  r5Layout?: boolean;
};
type WorkspaceState = WorkspaceData & {
  update: (change: Partial<WorkspaceData>) => void;
  event: (action: string, status?: ActivityStatus, details?: Record<string, unknown>, workspaceId?: string) => void;
};

export const STORE_KEY = "kavro-alpha-v1";
export const MAX_EVENTS = 2000;
const RECORD_FIELDS = ["workspaces", "projects", "sessions", "blueprints", "flows", "events"] as const;

const defaults: WorkspaceData = {
  workspaces: [],
  projects: [],
  sessions: [],
  blueprints: [],
  flows: [],
  events: [],
  activeWorkspace: "",
  activeProject: "",
  activeSession: "",
  view: "chat",
  inspector: false,
};

function localIsoTime(date = new Date()): string {
  const offset = -date.getTimezoneOffset();
  const pad = (n: number, width = 2) => String(Math.floor(Math.abs(n))).padStart(width, "0");
  const sign = offset >= 0 ? "+" : "-";
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}:` +
    `${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}${sign}${pad(offset / 60)}:${pad(offset % 60)}`
  );
}

/** The persisted form: sessions that are not retained keep neither their name nor their messages. */
export function persistedState(state: WorkspaceData): WorkspaceData {
  const data = Object.fromEntries(Object.keys(defaults).concat("r5Layout").map((key) => [key, state[key as keyof WorkspaceData]])) as WorkspaceData;
  return { ...data, sessions: state.sessions.map((session) => (session.retain ? session : { ...session, name: "KAVRO", messages: [] })) };
}

export const useWorkspaceStore = create<WorkspaceState>()(
  persist(
    (set, get) => ({
      ...defaults,
      update: (change) => set(change),
      event: (action, status = "COMPLETED", details = {}, workspaceId) => {
        const record: ActivityEvent = {
          id: crypto.randomUUID(),
          workspaceId: workspaceId ?? get().activeWorkspace,
          timestamp: localIsoTime(),
          action,
          status,
          cost: "UNKNOWN",
          ...details,
        };
        set({ events: [record, ...get().events].slice(0, MAX_EVENTS) });
      },
    }),
    {
      name: STORE_KEY,
      version: 1,
      storage: persistedStorage,
      partialize: (state) => persistedState(state),
      // A record of another version is ignored; the defaults stay.
      migrate: () => ({ ...defaults }),
      merge: (stored, current) => {
        const value = (stored && typeof stored === "object" ? stored : {}) as Partial<Record<keyof WorkspaceData, unknown>>;
        const merged: Record<string, unknown> = { ...current };
        for (const key of Object.keys(defaults) as Array<keyof WorkspaceData>) {
          const fallback = defaults[key];
          const given = value[key];
          if (given === undefined) continue;
          if (Array.isArray(fallback) ? Array.isArray(given) : typeof given === typeof fallback) merged[key] = given;
        }
        if (value.r5Layout === true) merged.r5Layout = true;
        return merged as WorkspaceState;
      },
      onRehydrateStorage: () => (state) => {
        if (state && state.r5Layout !== true) state.update({ view: "chat", inspector: false, r5Layout: true });
      },
    },
  ),
);

/** Takes over the records another window wrote; this window's view and selections stay its own. */
export function adoptStoredRecords(text: string | null): void {
  if (!text) return;
  let stored: { state?: Partial<WorkspaceData>; version?: number };
  try {
    stored = JSON.parse(text);
  } catch {
    return;
  }
  if (stored?.version !== 1 || !stored.state || typeof stored.state !== "object") return;
  const change: Partial<WorkspaceData> = {};
  const current = useWorkspaceStore.getState();
  for (const field of RECORD_FIELDS) {
    const records = stored.state[field];
    if (!Array.isArray(records)) continue;
    if (field === "sessions") {
      // A session that is not retained is stored without its content; keep what this window holds.
      change.sessions = (records as Session[]).map((session) => {
        const held = current.sessions.find((own) => own.id === session.id);
        return !session.retain && held && !held.retain ? held : session;
      });
    } else {
      (change as Record<string, unknown>)[field] = records;
    }
  }
  // Only a real difference is applied: applying writes the store back, and an equal write
  // announces nothing to the other windows, so two windows never echo each other.
  const differs = (Object.keys(change) as Array<keyof WorkspaceData>).some(
    (field) => JSON.stringify(change[field]) !== JSON.stringify(current[field]),
  );
  if (differs) useWorkspaceStore.setState(change);
}

if (typeof window !== "undefined") {
  window.addEventListener("storage", (event) => {
    if (event.key === STORE_KEY) adoptStoredRecords(event.newValue);
  });
}
