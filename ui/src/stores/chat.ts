// The window's model of the chats: a mirror of the back-end conversation store, one record per
// turn started in this window, the streamed reply text per chat and small per-chat memories.
import { create } from "zustand";
import { errorText, invokeCommand } from "../bridge";
import type { ManageAction, MessageStatus, OperationStatus, TurnEventKind, TurnVerification } from "../contract/backend";
import { useWorkspaceStore } from "./workspace";

export type ChatMessage = {
  role?: string;
  content?: unknown;
  status?: MessageStatus;
  verification?: TurnVerification;
  presentation?: { chat_summary?: string } | null;
  [key: string]: unknown;
};
export type Conversation = { id: string; name?: string; messages?: ChatMessage[] };
export type Snapshot = {
  conversations?: Conversation[];
  selected?: string;
  consent?: boolean;
  retain?: boolean;
  chat_metadata?: Record<string, Record<string, unknown>>;
  [key: string]: unknown;
};

export type ProcessLine = { text: string; kind?: TurnEventKind; timestamp: number; operation?: string; status?: OperationStatus };
export type RunRecord = {
  chat: string;
  started: number;
  requestStart: number;
  stage: string;
  processEvents: ProcessLine[];
  optimistic?: string;
  media: unknown[];
  plan?: unknown[];
  tokens?: number;
  document?: { id: string; title: string; writing: boolean };
  stopped?: boolean;
};

/** The chat this window keeps shown; a chat window starts on its own chat. */
let chatPin: string | undefined = typeof window !== "undefined" ? window.__KAVRO_CHAT__ : undefined;

export function normaliseSnapshot(snapshot: Snapshot, followSelection = false): Snapshot {
  const known = (snapshot.conversations ?? []).some((conversation) => conversation.id === chatPin);
  if (followSelection || !chatPin || !known) chatPin = snapshot.selected;
  return { ...snapshot, selected: chatPin };
}

/** For tests: sets the pin as a page's start would. */
export function resetChatPin(pin?: string): void {
  chatPin = pin;
}

type ChatStoreState = {
  data?: Snapshot;
  error: string;
  pending: boolean;
  stage: string;
  refresh: () => Promise<void>;
  /**
   * `refresh` for a view that appears: views appearing together (the chat list and the chat view
   * as the window opens) share one request and its answer. The store's latest answer from the
   * page's start (`open`) or from a change the person made (`manage`, `keep`) serves the views that
   * appear while it is under way and after it, until the store asks again: a chat opened from
   * another view is drawn from its selection's answer. Never rejects.
   */
  load: () => Promise<void>;
  /** The page's start: asks for the store while the first views are drawn. */
  open: () => Promise<void>;
  manage: (action: ManageAction, id?: string, value?: string) => Promise<void>;
  /** Keeps the answer of a change the person made (a `vertex_manage` snapshot) as the store. */
  keep: (snapshot: Snapshot, followSelection?: boolean) => void;
};

export const useChatStore = create<ChatStoreState>()((set, get) => {
  // The request of `load` under way, if any, and the request whose answer is the store's latest
  // while the views appearing may take it: the page start's, or a change's. A change the person
  // makes is followed by a `refresh` of its own, never by these shared ones.
  let loading: Promise<void> | undefined;
  let latest: Promise<void> | undefined;
  return {
    data: undefined,
    error: "",
    pending: false,
    stage: "",
    refresh: async () => {
      latest = undefined;
      try {
        const snapshot = await invokeCommand("vertex_snapshot");
        set({ data: normaliseSnapshot(snapshot) });
      } catch (error) {
        set({ error: errorText(error) });
      }
    },
    load: () => {
      // A start that brought nothing is asked again.
      if (latest && get().data) return latest;
      if (!loading) {
        const request = get()
          .refresh()
          .finally(() => {
            if (loading === request) loading = undefined;
          });
        loading = request;
      }
      return loading;
    },
    open: () => {
      const request = get().load();
      latest = request;
      return request;
    },
    manage: (action, id = "", value = "") => {
      const request = invokeCommand("vertex_manage", { action, id, value }).then((snapshot) =>
        get().keep(snapshot, ["select", "new", "fork"].includes(action)),
      );
      // A change refused serves no view: the next one asks for the store.
      const shared: Promise<void> = request.catch(() => {
        if (latest === shared) latest = undefined;
      });
      latest = shared;
      return request;
    },
    keep: (snapshot, followSelection = false) => {
      latest = Promise.resolve();
      set({ data: normaliseSnapshot(snapshot, followSelection), error: "" });
    },
  };
});

type RunRegistryState = { runs: Record<string, RunRecord>; elsewhere: string[] };
export const useRunRegistry = create<RunRegistryState>()(() => ({ runs: {}, elsewhere: [] }));

type StreamTextState = { texts: Record<string, string> };
export const useStreamTextStore = create<StreamTextState>()(() => ({ texts: {} }));

/** How much of a chat's streamed text has been shown, kept for the window's life. */
const revealMemories = new Map<string, { text: string }>();
export function revealMemory(chat: string): { text: string } {
  let memory = revealMemories.get(chat);
  if (!memory) revealMemories.set(chat, (memory = { text: "" }));
  return memory;
}

export const runStarts = new Map<string, { started: number; requestStart: number }>();
export const composerTexts = new Map<string, string>();
export const undeliveredSteering = new Map<string, string[]>();

function messageCount(chat: string): number {
  const conversation = useChatStore.getState().data?.conversations?.find((c) => c.id === chat);
  return conversation?.messages?.length ?? 0;
}

export function startRun(
  chat: string,
  options: { requestStart?: number; stage?: string; optimistic?: string; started?: number } = {},
): void {
  const started = options.started ?? Date.now();
  const requestStart = options.requestStart ?? messageCount(chat);
  runStarts.set(chat, { started, requestStart });
  revealMemory(chat).text = "";
  setStreamText(chat, () => "");
  const record: RunRecord = {
    chat,
    started,
    requestStart,
    stage: options.stage ?? "",
    processEvents: [],
    optimistic: options.optimistic,
    media: [],
  };
  useRunRegistry.setState((state) => ({ runs: { ...state.runs, [chat]: record } }));
}

export function patchRun(chat: string, patch: Partial<RunRecord> | ((run: RunRecord) => Partial<RunRecord>)): void {
  useRunRegistry.setState((state) => {
    const run = state.runs[chat];
    if (!run) return state;
    const change = typeof patch === "function" ? patch(run) : patch;
    return { runs: { ...state.runs, [chat]: { ...run, ...change } } };
  });
}

export function endRun(chat: string): void {
  useRunRegistry.setState((state) => {
    if (!(chat in state.runs)) return state;
    const runs = { ...state.runs };
    delete runs[chat];
    return { runs };
  });
}

export function setStreamText(chat: string, f: (text: string) => string): void {
  useStreamTextStore.setState((state) => ({ texts: { ...state.texts, [chat]: f(state.texts[chat] ?? "") } }));
}

export async function finishRun(chat: string): Promise<void> {
  try {
    const snapshot = await invokeCommand("vertex_snapshot");
    useChatStore.setState({ data: normaliseSnapshot(snapshot) });
  } catch {
    // The last snapshot stays; the run still ends.
  }
  endRun(chat);
  useStreamTextStore.setState((state) => {
    const texts = { ...state.texts };
    delete texts[chat];
    return { texts };
  });
}

/** The chat being created, from "Nuevo chat" until its answer: what comes meanwhile goes into it. */
let creating: Promise<string> | undefined;

/** Creates a chat, selects it and shows the chat view; answers the new chat's id. */
export function newChat(kind: "chat" | "code" = "chat"): Promise<string> {
  const creation = (async () => {
    const store = useChatStore.getState();
    await store.manage("new", crypto.randomUUID());
    const created = useChatStore.getState().data?.selected ?? "";
    if (kind === "code") await store.manage("kind", created, "code");
    useWorkspaceStore.getState().update({ view: "chat" });
    return created;
  })();
  creating = creation;
  const settled = () => {
    if (creating === creation) creating = undefined;
  };
  creation.then(settled, settled);
  return creation;
}

/**
 * The chat a message or a file goes into: the chat being created if "Nuevo chat" still waits, else
 * the shown chat, else a new one.
 */
export async function ensureChat(): Promise<string> {
  if (creating) return creating;
  const selected = useChatStore.getState().data?.selected;
  if (selected) return selected;
  return newChat();
}

/** One tick of the running-chats poll. */
export async function pollRunning(): Promise<void> {
  let running: string[] = [];
  try {
    const answer = await invokeCommand("vertex_running");
    if (Array.isArray(answer)) running = answer.filter((id): id is string => typeof id === "string");
  } catch {
    running = [];
  }
  const { runs, elsewhere } = useRunRegistry.getState();
  const next = running.filter((id) => !(id in runs));
  if (elsewhere.some((id) => !next.includes(id))) void useChatStore.getState().refresh();
  if (next.join(",") !== elsewhere.join(",")) useRunRegistry.setState({ elsewhere: next });
}
