// The window's model of the chats: a mirror of the back-end conversation store, one record per
// turn started in this window, the streamed reply text per chat and small per-chat memories.
import { create } from "zustand";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import type { ManageAction, OperationStatus, TurnEventKind } from "../contract/backend";
import type { HeldStore, Snapshot, StoreRead } from "../contract/records";
import { useWorkspaceStore } from "./workspace";
import { shareData } from "./sharedSnapshot";
import { answerOrder } from "./answerOrder";
import { applyStoreRead, sameMembers } from "./storeRead";
import { holdsMessages, withoutClosedMessages } from "./chatRows";
import type { RevealMemory } from "../reveal/StreamingReveal";

export type { ChatMessage, Conversation, HeldStore, Snapshot, StoreRead } from "../contract/records";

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
  /** The run is a new version of the turn at `requestStart`: the messages from there on are no longer shown. */
  replaces?: boolean;
};

export type RunStart = { started: number; requestStart: number };

export function normaliseSnapshot(snapshot: Snapshot, followSelection = false): Snapshot {
  return useChatStore.getState().normalise(snapshot, followSelection);
}

/** For tests: sets the pin as a page's start would. */
export function resetChatPin(pin?: string): void {
  useChatStore.getState().pin(pin);
}

type ChatStoreState = {
  data?: HeldStore;
  error: string;
  pending: boolean;
  stage: string;
  /** The number of the store's save that the held store holds (0: none read yet). */
  revision: number;
  refresh: () => Promise<void>;
  /**
   * Reads what changed in the store after the save the window holds (everything the first time)
   * and lays it over the held store. One read at a time: those asked while one is under way share
   * one read made after it, of what came after the save it brought. A read older than the held
   * store (a change's answer came first) is left. Answers the store held afterwards; rejects as the
   * read does.
   */
  read: () => Promise<HeldStore | undefined>;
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
  /** `confirmed`: the person agreed to what the action takes off the disk (the saved history turned off). */
  manage: (action: ManageAction, id?: string, value?: string, confirmed?: boolean) => Promise<void>;
  /** Asks for a change and answers what changed after the held store, without keeping it yet. */
  change: (action: ManageAction, id?: string, value?: string, confirmed?: boolean) => Promise<StoreRead>;
  /** Shows version `version` of the turn at the person's message `at` of chat `id`, and keeps the store's answer. */
  chooseVersion: (id: string, at: number, version: number) => Promise<void>;
  /** Keeps the answer of a change the person made (a `vertex_manage` read) in the store. */
  keep: (read: StoreRead, followSelection?: boolean) => void;
  /**
   * A snapshot as this window shows it: selecting the chat the window keeps shown (a chat window
   * keeps its own chat) unless the snapshot follows a selection or no longer holds that chat.
   */
  normalise: <Held extends Snapshot>(snapshot: Held, followSelection?: boolean) => Held;
  /** Sets the chat the window keeps shown, as a page's start does. */
  pin: (chat?: string) => void;
  /** Creates a chat, selects it and shows the chat view; answers the new chat's id. */
  newChat: (kind: "chat" | "code") => Promise<string>;
  /** The chat being created, from "Nuevo chat" until its answer: what comes meanwhile goes into it. */
  creating: () => Promise<string> | undefined;
  /**
   * Keeps chat `id` open while a view shows it beside the window's own chat (a side-panel tab) or
   * a step reads it: the next reads give its messages. Answers the function that lets it go.
   */
  show: (id: string) => () => void;
  /** Reads the messages of the window's open chats that it does not hold yet (once per chat at a time). */
  loadOpen: () => void;
};

export const useChatStore = create<ChatStoreState>()((set, get) => {
  // The request of `load` under way, if any, and the request whose answer is the store's latest
  // while the views appearing may take it: the page start's, or a change's. A change the person
  // makes is followed by a `refresh` of its own, never by these shared ones.
  let loading: Promise<void> | undefined;
  let latest: Promise<void> | undefined;
  // The chat this window keeps shown; a chat window starts on its own chat.
  let chatPin: string | undefined = typeof window !== "undefined" ? window.__KAVRO_CHAT__ : undefined;
  let creating: Promise<string> | undefined;
  // The read of `vertex_changes` under way (settled, never rejecting), and the one asked after it.
  let reading: Promise<void> | undefined;
  let following: Promise<HeldStore | undefined> | undefined;
  // The chats shown beside the window's own (side-panel tabs), each with how many views show it.
  const shownBeside = new Map<string, number>();
  // The chats whose messages a read under way asks for.
  const loadingChats = new Set<string>();
  // The chats whose messages the window keeps: its own, the store's selected one, those shown
  // beside, and those whose turn runs in this window (its end reads the chat's messages).
  const openChats = (snapshot: Snapshot | undefined): Set<string> => {
    const open = new Set([...shownBeside.keys(), ...Object.keys(useRunRegistry.getState().runs)]);
    if (chatPin) open.add(chatPin);
    if (snapshot?.selected) open.add(snapshot.selected);
    return open;
  };
  // The chats a read gives with their messages: those open and held (a change comes as its tail),
  // and those open not held yet with `extra` (given whole); every other chat comes as a row.
  const scope = (extra: string[] = []): { open: string[]; load: string[] } => {
    const data = get().data;
    const held = (id: string) => holdsMessages(data, id) && (data?.conversations ?? []).some((conversation) => conversation.id === id);
    const open = [...openChats(data)].filter((id) => held(id) && !extra.includes(id));
    const given = new Set(open);
    const load = [...new Set([...openChats(data), ...extra])].filter((id) => !given.has(id));
    return { open, load };
  };
  // Lays `read` over the held store unless the held one is as new: answers whether it did.
  const absorb = (read: StoreRead, followSelection = false, wholeAsked = false): boolean => {
    const { data, revision } = get();
    // A read of the held save that gives chats is a chat's messages asked for (`load`).
    const loaded = !read.whole && read.revision === revision && read.conversations.length > 0;
    const fresh = data === undefined || read.revision > revision || loaded || (read.whole && read.revision === revision && followSelection);
    if (!fresh) {
      // A newer store is held already; the selection this change made is still followed.
      if (followSelection && data) set({ data: normalise({ ...data, selected: read.selected }, true) });
      return false;
    }
    const laid = applyStoreRead(data, read);
    if (!laid) {
      // A chat's messages could not be laid over those held: the whole store is read instead, once.
      if (!wholeAsked) {
        const { open, load } = scope();
        void invokeCommand("vertex_changes", { open: [], load: [...open, ...load] }).then((whole) => absorb(whole, followSelection, true), () => undefined);
      }
      return false;
    }
    // A read of what changed was laid over the held store keeping what it did not change: only
    // the selection is the window's own. A whole read is shared with the held store first.
    const shown = read.whole || !data ? normalise(laid, followSelection) : withSelection(laid, followSelection, data);
    // The messages of chats no longer open are let go: their rows stay.
    set({ data: withoutClosedMessages(shown, openChats(shown)), revision: read.revision });
    return true;
  };
  const since = (extra: string[] = []): { since?: number; open: string[]; load: string[] } => ({
    ...(get().data === undefined ? {} : { since: get().revision }),
    ...scope(extra),
  });
  // The chat the window keeps shown after `snapshot`: its own while the snapshot holds it, unless
  // the snapshot follows a selection.
  const follow = (snapshot: Snapshot, followSelection: boolean): string | undefined => {
    const known = (snapshot.conversations ?? []).some((conversation) => conversation.id === chatPin);
    if (followSelection || !chatPin || !known) chatPin = snapshot.selected;
    return chatPin;
  };
  const normalise = <Held extends Snapshot>(snapshot: Held, followSelection = false): Held => {
    const selected = follow(snapshot, followSelection);
    // What did not change stays the object the views hold: they draw again only what changed.
    return shareData(get()?.data, { ...snapshot, selected });
  };
  // `laid` (a read laid over `held`) selecting the chat the window keeps shown: `held` itself when
  // that is all it holds.
  const withSelection = (laid: HeldStore, followSelection: boolean, held: HeldStore): HeldStore => {
    const selected = follow(laid, followSelection);
    const shown = laid.selected === selected ? laid : { ...laid, selected };
    return shown !== held && sameMembers(shown, held) ? held : shown;
  };
  return {
    data: undefined,
    revision: 0,
    error: "",
    pending: false,
    stage: "",
    refresh: async () => {
      latest = undefined;
      try {
        await get().read();
      } catch (error) {
        set({ error: failureText(error) });
      }
    },
    read: () => {
      // One read at a time: a read asked while one is under way waits for it and reads what came
      // after the save it brought, so that reads asked together are not answered the same tail twice.
      if (reading) {
        following ??= reading.then(() => {
          following = undefined;
          return get().read();
        });
        return following;
      }
      const request = invokeCommand("vertex_changes", since()).then((read) => {
        absorb(read);
        return get().data;
      });
      // Let go of before the read's own callers go on, so that a read they ask is made at once.
      const done = () => {
        reading = undefined;
      };
      reading = request.then(done, done);
      return request;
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
    change: (action, id = "", value = "", confirmed) =>
      // A chat selected comes with its messages when the window does not hold them.
      invokeCommand("vertex_manage", {
        action,
        id,
        value,
        ...(confirmed === undefined ? {} : { confirmed }),
        ...since(action === "select" && id && !holdsMessages(get().data, id) ? [id] : []),
      }),
    manage: (action, id = "", value = "", confirmed) => {
      const request = get()
        .change(action, id, value, confirmed)
        .then((read) => get().keep(read, ["select", "new", "fork"].includes(action)));
      // A change refused serves no view: the next one asks for the store.
      const shared: Promise<void> = request.catch(() => {
        if (latest === shared) latest = undefined;
      });
      latest = shared;
      return request;
    },
    chooseVersion: async (id, at, version) => {
      get().keep(await invokeCommand("vertex_version", { id, at, version, ...since() }));
    },
    keep: (read, followSelection = false) => {
      latest = Promise.resolve();
      absorb(read, followSelection);
      set({ error: "" });
    },
    normalise,
    pin: (chat) => {
      chatPin = chat;
    },
    newChat: (kind) => {
      const creation = (async () => {
        await get().manage("new", crypto.randomUUID());
        const created = get().data?.selected ?? "";
        if (kind === "code") await get().manage("kind", created, "code");
        useWorkspaceStore.getState().update({ view: "chat" });
        return created;
      })();
      creating = creation;
      const settled = () => {
        if (creating === creation) creating = undefined;
      };
      creation.then(settled, settled);
      return creation;
    },
    creating: () => creating,
    show: (id) => {
      shownBeside.set(id, (shownBeside.get(id) ?? 0) + 1);
      return () => {
        const views = (shownBeside.get(id) ?? 1) - 1;
        if (views > 0) shownBeside.set(id, views);
        else shownBeside.delete(id);
      };
    },
    loadOpen: () => {
      const ask = () => {
        const data = get().data;
        if (!data) return;
        const missing = [...openChats(data)].filter((id) => !holdsMessages(data, id) && !loadingChats.has(id));
        if (missing.length === 0) return;
        for (const id of missing) loadingChats.add(id);
        void get()
          .refresh()
          .finally(() => {
            for (const id of missing) loadingChats.delete(id);
          });
      };
      // A read under way (the views appearing) may bring them already.
      if (loading) void loading.then(ask);
      else ask();
    },
  };
});

type RunRegistryState = { runs: Record<string, RunRecord>; elsewhere: string[] };
export const useRunRegistry = create<RunRegistryState>()(() => ({ runs: {}, elsewhere: [] }));

type StreamTextState = {
  texts: Record<string, string>;
  /**
   * Adds a streamed piece to a chat's text. The pieces that arrive before the next frame change the
   * store once, as that frame begins: a burst of pieces is drawn once, not once per piece.
   */
  append: (chat: string, piece: string) => void;
  /** Sets a chat's text at once from the one it holds, pieces still waiting included. */
  change: (chat: string, f: (text: string) => string) => void;
  /** Forgets a chat's text and the pieces still waiting for it. */
  drop: (chat: string) => void;
  /** How much of a chat's streamed text has been shown, kept for the window's life. */
  memory: (chat: string) => RevealMemory;
};

export const useStreamTextStore = create<StreamTextState>()((set, get) => {
  // Each chat's whole text with the pieces that arrived since the last frame, until that frame.
  const arriving = new Map<string, string>();
  let frame = 0;
  const flush = () => {
    frame = 0;
    if (arriving.size === 0) return;
    const texts = { ...get().texts };
    for (const [chat, text] of arriving) texts[chat] = text;
    arriving.clear();
    set({ texts });
  };
  const held = (chat: string) => arriving.get(chat) ?? get().texts[chat] ?? "";
  const memories = new Map<string, RevealMemory>();
  return {
    texts: {},
    memory: (chat) => {
      let memory = memories.get(chat);
      if (!memory) memories.set(chat, (memory = { text: "" }));
      return memory;
    },
    append: (chat, piece) => {
      arriving.set(chat, held(chat) + piece);
      if (!frame) frame = requestAnimationFrame(flush);
    },
    change: (chat, f) => {
      const text = f(held(chat));
      arriving.delete(chat);
      set((state) => ({ texts: { ...state.texts, [chat]: text } }));
    },
    drop: (chat) => {
      arriving.delete(chat);
      set((state) => {
        if (!(chat in state.texts)) return state;
        const texts = { ...state.texts };
        delete texts[chat];
        return { texts };
      });
    },
  };
});

/** How much of a chat's streamed text has been shown, kept for the window's life. */
export function revealMemory(chat: string): RevealMemory {
  return useStreamTextStore.getState().memory(chat);
}

type ChatMemoryState = {
  /** When each chat's latest turn in this window began, and its first message. */
  runStarts: Record<string, RunStart>;
  /** The composer's text of each chat, kept while another chat is shown. */
  composerTexts: Record<string, string>;
  /** Steering notes a running turn could not take, sent as the chat's next message. */
  undeliveredSteering: Record<string, string[]>;
  /** Chats whose final answer was revealed in full since their latest send. */
  revealedChats: Record<string, true>;
};

/** What the window remembers of each chat for its life, apart from the back-end's store. */
export const useChatMemory = create<ChatMemoryState>()(() => ({ runStarts: {}, composerTexts: {}, undeliveredSteering: {}, revealedChats: {} }));

export const runStart = (chat: string): RunStart | undefined => useChatMemory.getState().runStarts[chat];
export function setRunStart(chat: string, start: RunStart): void {
  useChatMemory.setState((state) => ({ runStarts: { ...state.runStarts, [chat]: start } }));
}

export const composerText = (chat: string): string => useChatMemory.getState().composerTexts[chat] ?? "";
export function keepComposerText(chat: string, text: string): void {
  useChatMemory.setState((state) => ({ composerTexts: { ...state.composerTexts, [chat]: text } }));
}

export function keepUndeliveredSteering(chat: string, text: string): void {
  useChatMemory.setState((state) => ({
    undeliveredSteering: { ...state.undeliveredSteering, [chat]: [...(state.undeliveredSteering[chat] ?? []), text] },
  }));
}
/** The chat's steering notes not delivered, forgotten as they are taken. */
export function takeUndeliveredSteering(chat: string): string[] {
  const notes = useChatMemory.getState().undeliveredSteering[chat] ?? [];
  if (notes.length > 0) {
    useChatMemory.setState((state) => {
      const undeliveredSteering = { ...state.undeliveredSteering };
      delete undeliveredSteering[chat];
      return { undeliveredSteering };
    });
  }
  return notes;
}

/** Whether the chat's final answer was revealed in full since its latest send: it is then shown whole. */
export const finalRevealed = (chat: string): boolean => useChatMemory.getState().revealedChats[chat] === true;
export function markFinalRevealed(chat: string): void {
  if (finalRevealed(chat)) return;
  useChatMemory.setState((state) => ({ revealedChats: { ...state.revealedChats, [chat]: true } }));
}
/** A new send of the chat: its final answer is revealed again. */
export function allowFinalReveal(chat: string): void {
  if (!finalRevealed(chat)) return;
  useChatMemory.setState((state) => {
    const revealedChats = { ...state.revealedChats };
    delete revealedChats[chat];
    return { revealedChats };
  });
}

function messageCount(chat: string): number {
  const conversation = useChatStore.getState().data?.conversations?.find((c) => c.id === chat);
  return conversation?.messages?.length ?? 0;
}

export function startRun(
  chat: string,
  options: { requestStart?: number; stage?: string; optimistic?: string; started?: number; replaces?: boolean } = {},
): void {
  const started = options.started ?? Date.now();
  const requestStart = options.requestStart ?? messageCount(chat);
  setRunStart(chat, { started, requestStart });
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
    ...(options.replaces ? { replaces: true } : {}),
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

// The running-chats poll's answers, in the order asked; a run of this window that ends makes every
// answer asked before its end stale (it would tell the chat as running elsewhere).
const runningOrder = answerOrder();

export function endRun(chat: string): void {
  runningOrder.supersede();
  useRunRegistry.setState((state) => {
    if (!(chat in state.runs)) return state;
    const runs = { ...state.runs };
    delete runs[chat];
    return { runs };
  });
}

export function setStreamText(chat: string, f: (text: string) => string): void {
  useStreamTextStore.getState().change(chat, f);
}

export function appendStreamText(chat: string, piece: string): void {
  useStreamTextStore.getState().append(chat, piece);
}

export async function finishRun(chat: string): Promise<void> {
  try {
    await useChatStore.getState().read();
  } catch {
    // The store held stays; the run still ends.
  }
  endRun(chat);
  useStreamTextStore.getState().drop(chat);
}

/** Creates a chat, selects it and shows the chat view; answers the new chat's id. */
export function newChat(kind: "chat" | "code" = "chat"): Promise<string> {
  return useChatStore.getState().newChat(kind);
}

/**
 * The chat a message or a file goes into: the chat being created if "Nuevo chat" still waits, else
 * the shown chat, else a new one.
 */
export async function ensureChat(): Promise<string> {
  const creating = useChatStore.getState().creating();
  if (creating) return creating;
  const selected = useChatStore.getState().data?.selected;
  if (selected) return selected;
  return newChat();
}

/** One tick of the running-chats poll. */
export async function pollRunning(): Promise<void> {
  const ticket = runningOrder.ask();
  let running: string[] = [];
  try {
    const answer = await invokeCommand("vertex_running");
    if (Array.isArray(answer)) running = answer.filter((id): id is string => typeof id === "string");
  } catch {
    running = [];
  }
  if (!runningOrder.keep(ticket)) return;
  const { runs, elsewhere } = useRunRegistry.getState();
  const next = running.filter((id) => !(id in runs));
  if (elsewhere.some((id) => !next.includes(id))) void useChatStore.getState().refresh();
  if (next.join(",") !== elsewhere.join(",")) useRunRegistry.setState({ elsewhere: next });
}
