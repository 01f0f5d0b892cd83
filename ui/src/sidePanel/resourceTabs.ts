// The side panel's tabs of every conversation of this window, kept in memory only, and the texts of
// the documents that a turn is writing live.
import { create } from "zustand";
import { invokeSerialized } from "../bridge";
import type { FilePreview as StoredFilePreview } from "../contract/records";
import { translateText as t } from "../i18n";
import { documentTitle } from "../chat/turnText";
import type { RevealMemory } from "../reveal/StreamingReveal";

/**
 * What a file tab shows: a file's text as the back-end answers it. A text the interface writes
 * itself (a summary of records, a local analysis) is kept as `compose`, so that it is written again
 * in the language of the moment each time it is drawn; `text` is a file's content as read.
 */
export type FilePreview = StoredFilePreview & { compose?: () => string };

export type TabKind = "browser" | "image" | "file" | "tasks" | "conversation" | "subagent" | "schedule" | "plugins";

export type ResourceTab = {
  id: string;
  chat: string;
  /** The name of what the tab shows, as given: a file's path, a page's address, a chat's name. */
  title?: string;
  /**
   * The interface's own name for the tab (its Spanish text) while it has no name of its own: looked
   * up in the current language each time the tab is drawn.
   */
  label?: string;
  kind: TabKind;
  url?: string;
  image?: unknown;
  path?: string;
  operation?: string;
  preview?: FilePreview;
  reportIndex?: number;
  liveDocument?: string;
  loading?: boolean;
  error?: string;
  /**
   * The file was found changed on disk since the tab's last read (its `preview`, when it has one,
   * is what the file held then): said beside it with a button that reads the file again.
   */
  changed?: boolean;
  /** With `changed`: the file was found gone from disk, not changed in place. */
  gone?: boolean;
  otherChat?: string;
  subagent?: unknown;
};

type ResourceTabState = {
  tabs: ResourceTab[];
  selected: string;
  secondary: string;
  visible: boolean;
  expanded: boolean;
  overlay: number;
  put: (tab: ResourceTab) => void;
  update: (id: string, fields: Partial<ResourceTab>) => void;
  select: (id: string) => void;
  split: (id: string) => void;
  close: (id: string) => void;
};

export const useResourceTabs = create<ResourceTabState>()((set, get) => ({
  tabs: [],
  selected: "",
  secondary: "",
  visible: false,
  expanded: false,
  overlay: 0,
  put: (tab) =>
    set((state) => ({ tabs: [...state.tabs.filter((other) => other.id !== tab.id), tab], selected: tab.id, visible: true })),
  update: (id, fields) =>
    set((state) => ({ tabs: state.tabs.map((tab) => (tab.id === id ? { ...tab, ...fields } : tab)) })),
  select: (id) => set({ selected: id, visible: true }),
  split: (id) =>
    set((state) => {
      const tab = state.tabs.find((candidate) => candidate.id === id);
      const others = tab ? state.tabs.filter((other) => other.chat === tab.chat && other.id !== id) : [];
      return { secondary: id, selected: others.length > 0 ? others[others.length - 1].id : id, visible: true, expanded: false };
    }),
  close: (id) => {
    const tab = get().tabs.find((candidate) => candidate.id === id);
    if (!tab) return;
    if (tab.kind === "browser") invokeSerialized("browser_action", { id, chat: tab.chat, action: "close" }).catch(() => undefined);
    set((state) => {
      const tabs = state.tabs.filter((other) => other.id !== id);
      const left = tabs.filter((other) => other.chat === tab.chat);
      return {
        tabs,
        secondary: state.secondary === id ? "" : state.secondary,
        selected: state.selected === id ? (left.length > 0 ? left[left.length - 1].id : "") : state.selected,
        visible: left.length > 0,
      };
    });
  },
}));

export type PanelTabKind = "browser" | "plugins" | "schedule";

/** A new tab of one of the panel's own views for `chat`: a blank page, the plug-ins, the scheduled tasks. */
export function panelTab(kind: PanelTabKind, chat: string): ResourceTab {
  if (kind === "browser") return { id: crypto.randomUUID(), chat, label: "Navegador", kind, url: "" };
  if (kind === "plugins") return { id: `plugins-${chat}`, chat, label: "Complementos oficiales", kind };
  return { id: `schedule-${chat}`, chat, label: "Programar tarea", kind };
}

/** The tab's title as drawn now: its own name (a title the back-end gives its own documents in the
 * current language), else the interface's name in the current language. */
export function tabTitle(tab: ResourceTab): string {
  return tab.title ? documentTitle(tab.title) : tab.label ? t(tab.label) : "";
}

/** The name of each kind's "⋯" (its Spanish text): what the tab holds. */
const CONTROLS_BY_KIND: Record<TabKind, string> = {
  browser: "Controles de la página",
  image: "Controles de la imagen",
  file: "Controles del archivo",
  tasks: "Controles de las tareas",
  conversation: "Controles de la conversación",
  subagent: "Controles del subagente",
  schedule: "Controles de las tareas programadas",
  plugins: "Controles de los complementos",
};

/**
 * The name of the tab's "⋯" button (its Spanish text), for what the tab holds: a report (one
 * delivered, or a document being written), a list the interface wrote itself (no name nor path of
 * its own), else its kind.
 */
export function tabControlsLabel(tab: ResourceTab): string {
  if (tab.reportIndex !== undefined || tab.liveDocument) return "Controles del informe";
  if (tab.kind === "file" && !tab.title && !tab.path && !tab.url) return "Controles de la lista";
  return CONTROLS_BY_KIND[tab.kind];
}

/** The text a file tab shows now. */
export function previewText(preview: FilePreview | undefined): string {
  return preview?.compose ? preview.compose() : (preview?.text ?? "");
}

/** The tabs of one conversation, oldest first. */
export function chatTabs(tabs: ResourceTab[], chat: string | undefined): ResourceTab[] {
  return chat ? tabs.filter((tab) => tab.chat === chat) : [];
}

type LiveDocumentState = { documents: Record<string, string> };
export const useLiveDocuments = create<LiveDocumentState>()(() => ({ documents: {} }));

export function setDocument(id: string, text: string): void {
  useLiveDocuments.setState((state) => ({ documents: { ...state.documents, [id]: text } }));
}

export function appendDocument(id: string, text: string): void {
  useLiveDocuments.setState((state) => ({ documents: { ...state.documents, [id]: (state.documents[id] ?? "") + text } }));
}

const documentMemories = new Map<string, RevealMemory>();
/** How much of a live document has been shown, kept for the window's life. */
export function documentRevealMemory(id: string): RevealMemory {
  let memory = documentMemories.get(id);
  if (!memory) documentMemories.set(id, (memory = { text: "" }));
  return memory;
}
