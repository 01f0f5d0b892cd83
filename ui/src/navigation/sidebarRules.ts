// The chat list's rules: stored values, the sections, their sort orders, the visit history and
// where floating menus go. Pure functions; the views call them on every render.
import type { Conversation, HeldStore, Snapshot } from "../stores/chat";
import type { ChatRow } from "../contract/records";
import { chatRow } from "../stores/chatRows";
import type { Project } from "../stores/workspace";

export const SORTS_KEY = "kavro-sidebar-sorts-v2";
export const WIDTH_KEY = "kavro-sidebar-width";
export const COLLAPSED_KEY = "kavro-sidebar-collapsed";
export const ALIAS_KEY = "kavro-alias";

export const MIN_WIDTH = 200;
export const MAX_WIDTH = 420;
export const DEFAULT_WIDTH = 244;
export const WIDTH_STEP = 12;
export const ALIAS_LIMIT = 40;
export const DEFAULT_ALIAS = "TARNOSK";

export type SortChoice = "recent" | "oldest" | "name";
export type SectionName = "projects" | "pinned" | "recent" | "archived";
export type SidebarSorts = Record<SectionName, SortChoice>;

export const DEFAULT_SORTS: SidebarSorts = { projects: "name", pinned: "recent", recent: "recent", archived: "recent" };
export const SORT_CHOICES: readonly SortChoice[] = ["recent", "oldest", "name"];

/** Defaults merged under the stored object; text that is not a JSON object gives the defaults. */
export function readSidebarSorts(text: string | null): SidebarSorts {
  if (!text) return { ...DEFAULT_SORTS };
  try {
    const stored: unknown = JSON.parse(text);
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_SORTS };
    const merged = { ...DEFAULT_SORTS };
    for (const section of Object.keys(DEFAULT_SORTS) as SectionName[]) {
      const choice = (stored as Record<string, unknown>)[section];
      if (SORT_CHOICES.includes(choice as SortChoice)) merged[section] = choice as SortChoice;
    }
    return merged;
  } catch {
    return { ...DEFAULT_SORTS };
  }
}

export function clampSidebarWidth(width: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width));
}

/** The stored width: 0, empty or not a number gives the default; then clamped. */
export function readSidebarWidth(text: string | null): number {
  const width = Number(text ?? "");
  return clampSidebarWidth(!text || !Number.isFinite(width) || width === 0 ? DEFAULT_WIDTH : width);
}

export function readAlias(text: string | null): string {
  return text ? text : DEFAULT_ALIAS;
}

/** The alias badge: its first two characters upper-cased. */
export function aliasBadge(alias: string): string {
  return Array.from(alias).slice(0, 2).join("").toLocaleUpperCase();
}

/** `deletedAt`: when the chat went to the Papelera (absent while it is outside). */
export type ChatMeta = { pinned: boolean; archived: boolean; updated?: number; kind: string; deletedAt?: number };

export function chatMeta(snapshot: Snapshot | undefined, id: string): ChatMeta {
  const entry = snapshot?.chat_metadata?.[id] ?? {};
  const updated = typeof entry.updated === "number" && Number.isFinite(entry.updated) ? entry.updated : undefined;
  return {
    pinned: entry.pinned === true,
    archived: entry.archived === true,
    updated,
    kind: entry.kind === "code" ? "code" : "chat",
    ...(typeof entry.deleted_at === "number" ? { deletedAt: entry.deleted_at } : {}),
  };
}

/** A chat as the list shows it: its conversation, row, metadata, project and place among listed chats. */
export type ListedChat = { conversation: Conversation; row: ChatRow; meta: ChatMeta; project?: string; position: number };

// What the list made of a chat the last time, by the chat's object: a change to one chat among
// thousands makes that one again, and the rows of the others stay the objects they were.
type MadeChat = { listed: ListedChat; row: ChatRow | undefined; marks: unknown };
const madeChats = new WeakMap<Conversation, MadeChat>();
const listedOf = new WeakMap<HeldStore, ListedChat[]>();

/** The conversations that have at least one message, in the snapshot's order. */
export function listedChats(snapshot: HeldStore | undefined): ListedChat[] {
  if (!snapshot) return [];
  const known = listedOf.get(snapshot);
  if (known) return known;
  const listed: ListedChat[] = [];
  for (const conversation of snapshot.conversations ?? []) {
    // A row the window holds, or none when it is made from the chat's messages (the same chat, the same row).
    const held = snapshot.rows?.[conversation.id];
    const marks = snapshot.chat_metadata?.[conversation.id];
    const made = madeChats.get(conversation);
    if (made && made.row === held && made.marks === marks && made.listed.position === listed.length) {
      listed.push(made.listed);
      continue;
    }
    const row = held ?? chatRow(snapshot, conversation);
    if (row.count === 0) continue;
    const project = (conversation as { project?: unknown }).project;
    const chat: ListedChat = {
      conversation,
      row,
      meta: chatMeta(snapshot, conversation.id),
      project: typeof project === "string" && project ? project : undefined,
      position: listed.length,
    };
    madeChats.set(conversation, { listed: chat, row: held, marks });
    listed.push(chat);
  }
  listedOf.set(snapshot, listed);
  return listed;
}

/** Its metadata `updated` when present and non-zero, else its position among the listed chats. */
export function sortTime(chat: ListedChat): number {
  return chat.meta.updated ? chat.meta.updated : chat.position;
}

export function sortChats(chats: ListedChat[], choice: SortChoice, locale?: string): ListedChat[] {
  const sorted = [...chats];
  if (choice === "name") {
    const collator = new Intl.Collator(locale);
    sorted.sort((a, b) => collator.compare(a.conversation.name ?? "", b.conversation.name ?? ""));
  } else if (choice === "oldest") sorted.sort((a, b) => sortTime(a) - sortTime(b));
  else sorted.sort((a, b) => sortTime(b) - sortTime(a));
  return sorted;
}

export function sortProjects<P extends Pick<Project, "name">>(projects: P[], choice: SortChoice, locale?: string): P[] {
  if (choice === "name") {
    const collator = new Intl.Collator(locale);
    return [...projects].sort((a, b) => collator.compare(a.name, b.name));
  }
  return choice === "oldest" ? [...projects] : [...projects].reverse();
}

export type ChatSections = {
  projects: Array<{ project: Pick<Project, "id" | "name">; chats: ListedChat[] }>;
  pinned: ListedChat[];
  recent: ListedChat[];
  archived: ListedChat[];
};

/**
 * The four sections, each sorted by its choice. While a search is shown, `found` holds the chats
 * whose names the back-end found the words in, and every section, the archived one too, keeps only
 * those.
 */
export function chatSections(
  snapshot: Snapshot | undefined,
  projects: Array<Pick<Project, "id" | "name">>,
  found: ReadonlySet<string> | undefined,
  sorts: SidebarSorts,
  locale?: string,
): ChatSections {
  const outside = listedChats(snapshot).filter((chat) => chat.meta.deletedAt === undefined);
  const listed = found ? outside.filter((chat) => found.has(chat.conversation.id)) : outside;
  const visible = listed.filter((chat) => !chat.meta.archived);
  return {
    projects: sortProjects(projects, sorts.projects, locale).map((project) => ({
      project,
      chats: sortChats(
        visible.filter((chat) => chat.project === project.id),
        sorts.projects,
        locale,
      ),
    })),
    pinned: sortChats(
      visible.filter((chat) => chat.meta.pinned),
      sorts.pinned,
      locale,
    ),
    recent: sortChats(
      visible.filter((chat) => !chat.meta.pinned && !chat.project),
      sorts.recent,
      locale,
    ),
    archived: sortChats(
      listed.filter((chat) => chat.meta.archived),
      sorts.archived,
      locale,
    ),
  };
}

/** What a change of the list's chats is worked out from: the chats, what chose them, and the sections made. */
export type SectionsMade = {
  listed: ListedChat[];
  projects: Array<Pick<Project, "id" | "name">>;
  found: ReadonlySet<string> | undefined;
  sorts: SidebarSorts;
  locale: string | undefined;
  sections: ChatSections;
};

// From this many chats changed at once, the sections are made again whole.
const FEW_CHANGED = 32;

type Place = "pinned" | "recent" | "archived" | { project: string };

/** The sections that list `chat` (a project's and "pinned" both, for a pinned chat of a project). */
function placesOf(chat: ListedChat, found: ReadonlySet<string> | undefined): Place[] {
  if (chat.meta.deletedAt !== undefined || (found && !found.has(chat.conversation.id))) return [];
  if (chat.meta.archived) return ["archived"];
  const places: Place[] = [];
  if (chat.project) places.push({ project: chat.project });
  if (chat.meta.pinned) places.push("pinned");
  if (!chat.meta.pinned && !chat.project) places.push("recent");
  return places;
}

/** The order of a section sorted by `choice`: sortChats' order, its ties in the chats' order in the store. */
function orderOf(choice: SortChoice, locale?: string): (a: ListedChat, b: ListedChat) => number {
  const collator = choice === "name" ? new Intl.Collator(locale) : undefined;
  const first = collator
    ? (a: ListedChat, b: ListedChat) => collator.compare(a.conversation.name ?? "", b.conversation.name ?? "")
    : choice === "oldest"
      ? (a: ListedChat, b: ListedChat) => sortTime(a) - sortTime(b)
      : (a: ListedChat, b: ListedChat) => sortTime(b) - sortTime(a);
  return (a, b) => first(a, b) || a.position - b.position;
}

/** `chats` (in `order`) with `out` taken out and `into` put in its place by that order. */
function moved(chats: ListedChat[], out: ListedChat[], into: ListedChat[], order: (a: ListedChat, b: ListedChat) => number): ListedChat[] {
  const next = out.length > 0 ? chats.filter((chat) => !out.includes(chat)) : [...chats];
  for (const chat of into) {
    let low = 0;
    let high = next.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (order(next[middle], chat) <= 0) low = middle + 1;
      else high = middle;
    }
    next.splice(low, 0, chat);
  }
  return next;
}

/**
 * chatSections for `snapshot`, worked out from `before` (what the list made last) when only a few
 * chats changed since and nothing else that chooses or sorts them: those chats alone leave their
 * sections and go into their new places, and a section none of them is in stays the same list.
 * A pin among thousands of chats then moves one row instead of sorting every chat again.
 */
export function nextChatSections(
  before: SectionsMade | undefined,
  snapshot: Snapshot | undefined,
  projects: Array<Pick<Project, "id" | "name">>,
  found: ReadonlySet<string> | undefined,
  sorts: SidebarSorts,
  locale?: string,
): SectionsMade {
  const listed = listedChats(snapshot);
  const made = (sections: ChatSections): SectionsMade => ({ listed, projects, found, sorts, locale, sections });
  if (!before || before.projects !== projects || before.found !== found || before.sorts !== sorts || before.locale !== locale) {
    return made(chatSections(snapshot, projects, found, sorts, locale));
  }
  if (before.listed === listed) return before;
  if (before.listed.length !== listed.length) return made(chatSections(snapshot, projects, found, sorts, locale));
  const changed: number[] = [];
  for (let at = 0; at < listed.length; at += 1) {
    if (listed[at] === before.listed[at]) continue;
    // A chat in another place of the store moves the order of ties: the whole is made again.
    if (listed[at].conversation.id !== before.listed[at].conversation.id || changed.length === FEW_CHANGED) {
      return made(chatSections(snapshot, projects, found, sorts, locale));
    }
    changed.push(at);
  }
  // Each section's chats to take out and to put in.
  const outOf = new Map<string, ListedChat[]>();
  const into = new Map<string, ListedChat[]>();
  const add = (map: Map<string, ListedChat[]>, place: Place, chat: ListedChat) => {
    const key = typeof place === "string" ? place : `project:${place.project}`;
    map.set(key, [...(map.get(key) ?? []), chat]);
  };
  for (const at of changed) {
    for (const place of placesOf(before.listed[at], found)) add(outOf, place, before.listed[at]);
    for (const place of placesOf(listed[at], found)) add(into, place, listed[at]);
  }
  const section = (key: string, chats: ListedChat[], choice: SortChoice) => {
    const out = outOf.get(key) ?? [];
    const put = into.get(key) ?? [];
    return out.length === 0 && put.length === 0 ? chats : moved(chats, out, put, orderOf(choice, locale));
  };
  const old = before.sections;
  return made({
    projects: old.projects.map((entry) => {
      const chats = section(`project:${entry.project.id}`, entry.chats, sorts.projects);
      return chats === entry.chats ? entry : { ...entry, chats };
    }),
    pinned: section("pinned", old.pinned, sorts.pinned),
    recent: section("recent", old.recent, sorts.recent),
    archived: section("archived", old.archived, sorts.archived),
  });
}

/** The chats in the Papelera, the last one deleted first. */
export function trashedChats(snapshot: Snapshot | undefined): ListedChat[] {
  return listedChats(snapshot)
    .filter((chat) => chat.meta.deletedAt !== undefined)
    .sort((a, b) => (b.meta.deletedAt ?? 0) - (a.meta.deletedAt ?? 0) || b.position - a.position);
}

/** The menu bar's visits: chat ids in visiting order and the cursor into them. */
export type VisitHistory = { visits: string[]; cursor: number };
export const EMPTY_HISTORY: VisitHistory = { visits: [], cursor: -1 };

/** A new selection: the entries after the cursor are dropped and the id is appended. */
export function recordVisit(history: VisitHistory, selected: string | undefined): VisitHistory {
  if (!selected || history.visits[history.cursor] === selected) return history;
  const visits = [...history.visits.slice(0, history.cursor + 1), selected];
  return { visits, cursor: visits.length - 1 };
}

/** Back (-1) or forward (+1): the entry to select, or nothing when the target lies outside. */
export function stepVisit(history: VisitHistory, step: -1 | 1): { history: VisitHistory; target: string } | undefined {
  const cursor = history.cursor + step;
  if (cursor < 0 || cursor >= history.visits.length) return undefined;
  return { history: { ...history, cursor }, target: history.visits[cursor] };
}

export type MenuPoint = { left: number; top: number };
type Box = { top: number; right: number };

export function hoverCardPlacement(row: Box, width: number, height: number): MenuPoint {
  return { left: Math.min(row.right + 8, width - 360), top: Math.min(row.top, height - 140) };
}

export const MODAL_SELECTOR = '[aria-modal="true"], .modal-backdrop, .image-viewer-backdrop';

export function countOpenModals(root: ParentNode): number {
  return root.querySelectorAll(MODAL_SELECTOR).length;
}
