import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage, HeldStore, Snapshot } from "../stores/chat";
import {
  DEFAULT_SORTS,
  EMPTY_HISTORY,
  aliasBadge,
  chatSections,
  listedChats,
  nextChatSections,
  readAlias,
  readSidebarSorts,
  readSidebarWidth,
  recordVisit,
  stepVisit,
  type SidebarSorts,
} from "./sidebarRules";

const message = (content = "hola"): ChatMessage => ({ role: "user", content });

function snapshot(chats: Array<{ id: string; name?: string; project?: string; messages?: number; meta?: Record<string, unknown> }>): Snapshot {
  return {
    selected: chats[0]?.id,
    conversations: chats.map((chat) => ({
      id: chat.id,
      name: chat.name ?? chat.id,
      project: chat.project,
      messages: Array.from({ length: chat.messages ?? 1 }, () => message()),
    })),
    chat_metadata: Object.fromEntries(chats.map((chat) => [chat.id, chat.meta ?? {}])),
  };
}

const ids = (list: Array<{ conversation: { id: string } }>) => list.map((chat) => chat.conversation.id);

describe("stored values", () => {
  it.each([
    [null, DEFAULT_SORTS],
    ["{not json", DEFAULT_SORTS],
    ["[1,2]", DEFAULT_SORTS],
    ['{"pinned":"name","archived":"sideways"}', { ...DEFAULT_SORTS, pinned: "name" }],
  ])("sorts stored as %s", (text, expected) => {
    expect(readSidebarSorts(text)).toEqual(expected);
  });

  it.each([
    [null, 244],
    ["", 244],
    ["0", 244],
    ["wide", 244],
    ["150", 200],
    ["999", 420],
    ["310", 310],
  ])("width stored as %j starts at %d", (text, width) => {
    expect(readSidebarWidth(text)).toBe(width);
  });

  it.each([
    [null, "TA"],
    ["", "TA"],
    ["é", "É"],
    ["ana maría", "AN"],
  ])("alias %j shows badge %s", (text, badge) => {
    expect(aliasBadge(readAlias(text))).toBe(badge);
  });
});

describe("chatSections", () => {
  const projects = [
    { id: "p1", name: "Zeta" },
    { id: "p2", name: "alfa" },
  ];
  const sorts: SidebarSorts = { ...DEFAULT_SORTS };

  it("places each listed chat by its metadata, and never a chat without messages", () => {
    const data = snapshot([
      { id: "empty", messages: 0, meta: { pinned: true, archived: true } },
      { id: "plain", meta: { updated: 5 } },
      { id: "pinned-in-project", project: "p1", meta: { pinned: true, updated: 9 } },
      { id: "in-project", project: "p1", meta: { updated: 3 } },
      { id: "lost-project", project: "gone", meta: { pinned: true, updated: 4 } },
      { id: "lost-unpinned", project: "gone" },
      { id: "archived", project: "p2", meta: { archived: true, pinned: true } },
    ]);
    const sections = chatSections(data, projects, undefined, sorts);
    expect(sections.projects.map((entry) => [entry.project.id, ids(entry.chats)])).toEqual([
      ["p2", []],
      ["p1", ["in-project", "pinned-in-project"]],
    ]);
    expect(ids(sections.pinned)).toEqual(["pinned-in-project", "lost-project"]);
    expect(ids(sections.recent)).toEqual(["plain"]);
    expect(ids(sections.archived)).toEqual(["archived"]);
  });

  it("while a search is shown, keeps in every section only the chats the back-end found by name, archived ones too", () => {
    const data = snapshot([
      { id: "a", name: "informe trimestral" },
      { id: "b", name: "Otra cosa" },
      { id: "c", name: "informe viejo", meta: { archived: true } },
      { id: "d", name: "archivado sin coincidencia", meta: { archived: true } },
      { id: "e", name: "informe fijado", project: "p1", meta: { pinned: true } },
    ]);
    // The page matches no name itself: a name without the words that the answer lists is kept.
    const sections = chatSections(data, projects, new Set(["a", "c", "e", "b", "gone"]), sorts);
    expect(ids(sections.recent)).toEqual(["b", "a"]);
    expect(ids(sections.archived)).toEqual(["c"]);
    expect(ids(sections.pinned)).toEqual(["e"]);
    expect(sections.projects.map((entry) => ids(entry.chats))).toEqual([[], ["e"]]);
    const none = chatSections(data, projects, new Set(), sorts);
    expect([none.recent, none.pinned, none.archived, ...none.projects.map((entry) => entry.chats)].flat()).toEqual([]);
    // No search: every listed chat, in its section.
    expect(ids(chatSections(data, projects, undefined, sorts).archived)).toEqual(["d", "c"]);
  });

  it.each([
    ["recent", ["stamped-new", "stamped-old", "second", "first"]],
    ["oldest", ["first", "second", "stamped-old", "stamped-new"]],
    ["name", ["first", "second", "stamped-new", "stamped-old"]],
  ] as const)("orders recent chats by %s; unstamped chats are older than stamped ones", (choice, expected) => {
    const data = snapshot([
      { id: "first", name: "a" },
      { id: "second", name: "b" },
      { id: "stamped-old", name: "d", meta: { updated: 1000 } },
      { id: "stamped-new", name: "c", meta: { updated: 2000 } },
    ]);
    expect(ids(chatSections(data, [], undefined, { ...sorts, recent: choice }).recent)).toEqual(expected);
  });

  it.each([
    ["name", ["p2", "p1"]],
    ["oldest", ["p1", "p2"]],
    ["recent", ["p2", "p1"]],
  ] as const)("orders projects by %s", (choice, expected) => {
    expect(chatSections(snapshot([]), projects, undefined, { ...sorts, projects: choice }).projects.map((entry) => entry.project.id)).toEqual(expected);
  });
});

// A home of 3,000 chats: one in 97 pinned, one in 23 archived, one in 50 in a project, the dates
// in threes (ties), names repeating every 700 chats.
const HOME = 3000;
function home(): Snapshot {
  return snapshot(
    Array.from({ length: HOME }, (_, n) => ({
      id: `c${n}`,
      name: `Chat ${n % 700}`,
      project: n % 50 === 7 ? "p1" : undefined,
      meta: { updated: 1000 + Math.floor(n / 3), pinned: n % 97 === 5, archived: n % 23 === 3 },
    })),
  );
}
const marked = (data: Snapshot, id: string, marks: Record<string, unknown>): Snapshot => ({
  ...data,
  chat_metadata: { ...data.chat_metadata, [id]: { ...data.chat_metadata?.[id], ...marks } },
});
const changedChat = (data: Snapshot, id: string, fields: Record<string, unknown>): Snapshot => ({
  ...data,
  conversations: data.conversations?.map((chat) => (chat.id === id ? { ...chat, ...fields } : chat)),
});

describe("the sections after a change to a few chats of thousands", () => {
  const projects = [{ id: "p1", name: "Proyecto" }];
  const byName: SidebarSorts = { projects: "name", pinned: "name", recent: "name", archived: "name" };
  const oldest: SidebarSorts = { projects: "oldest", pinned: "oldest", recent: "oldest", archived: "oldest" };
  const sectionIds = (sections: ReturnType<typeof chatSections>) => ({
    projects: sections.projects.map((entry) => [entry.project.id, ids(entry.chats)]),
    pinned: ids(sections.pinned),
    recent: ids(sections.recent),
    archived: ids(sections.archived),
  });

  // Each change, the sorts, and the section whose list must stay the one made before (none: made again).
  it.each<[string, (data: Snapshot) => Snapshot, SidebarSorts, "archived" | "pinned" | "recent" | undefined]>([
    ["the newest chat pinned", (data) => marked(data, "c2999", { pinned: true }), DEFAULT_SORTS, "archived"],
    ["a pinned chat unpinned", (data) => marked(data, "c5", { pinned: false }), DEFAULT_SORTS, "archived"],
    ["an old chat written to: its date takes it to the top", (data) => marked(data, "c10", { updated: 99_999 }), DEFAULT_SORTS, "pinned"],
    ["a chat given another's date: placed among its ties by its place in the store", (data) => marked(data, "c10", { updated: 1500 }), DEFAULT_SORTS, "pinned"],
    ["a chat archived", (data) => marked(data, "c100", { archived: true }), DEFAULT_SORTS, "pinned"],
    ["a chat taken out of the archive", (data) => marked(data, "c26", { archived: false }), oldest, "pinned"],
    ["a chat moved into a project", (data) => changedChat(data, "c100", { project: "p1" }), DEFAULT_SORTS, "archived"],
    ["a chat renamed, the sections by name", (data) => changedChat(data, "c1200", { name: "Chat 333" }), byName, "pinned"],
    ["a pinned chat renamed, the sections by name", (data) => changedChat(data, "c102", { name: "Aaa" }), byName, "archived"],
    ["a chat sent to the Papelera", (data) => marked(data, "c2999", { deleted_at: 5 }), DEFAULT_SORTS, "archived"],
    ["a chat's marks given again as they were", (data) => marked(data, "c2999", {}), oldest, "pinned"],
    ["two chats changed at once", (data) => marked(marked(data, "c1", { pinned: true }), "c2998", { updated: 1 }), DEFAULT_SORTS, "archived"],
    ["a chat added", (data) => ({ ...data, conversations: [...(data.conversations ?? []), { id: "new", name: "Nuevo", messages: [message()] }] }), DEFAULT_SORTS, undefined],
    ["every chat's date moved", (data) => ({ ...data, chat_metadata: Object.fromEntries(Object.entries(data.chat_metadata ?? {}).map(([id, marks]) => [id, { ...marks, updated: 5 }])) }), DEFAULT_SORTS, undefined],
  ])("%s: the sections as made whole", (_what, change, sorts, kept) => {
    const before = home();
    const made = nextChatSections(undefined, before, projects, undefined, sorts, "es");
    const after = change(before);
    const next = nextChatSections(made, after, projects, undefined, sorts, "es");
    expect(sectionIds(next.sections)).toEqual(sectionIds(chatSections(after, projects, undefined, sorts, "es")));
    if (kept) expect(next.sections[kept]).toBe(made.sections[kept]);
  });

  it("follows a search's chats found, and makes the sections again when the search or the sorts change", () => {
    const data = home();
    const found = new Set(["c5", "c10", "c2999", "c26"]);
    const made = nextChatSections(undefined, data, projects, found, DEFAULT_SORTS, "es");
    const pinned = nextChatSections(made, marked(data, "c10", { pinned: true }), projects, found, DEFAULT_SORTS, "es");
    expect(ids(pinned.sections.pinned)).toEqual(["c10", "c5"]);
    expect(ids(pinned.sections.recent)).toEqual(["c2999"]);
    // A chat not found stays out wherever it goes.
    expect(ids(nextChatSections(made, marked(data, "c11", { pinned: true }), projects, found, DEFAULT_SORTS, "es").sections.pinned)).toEqual(["c5"]);
    const sorted = nextChatSections(pinned, marked(data, "c10", { pinned: true }), projects, found, oldest, "es");
    expect(ids(sorted.sections.recent)).toEqual(["c2999"]);
    expect(ids(nextChatSections(sorted, data, projects, undefined, oldest, "es").sections.recent).slice(0, 3)).toEqual(["c0", "c1", "c2"]);
  });

  afterEach(() => vi.restoreAllMocks());

  it("puts a chat renamed among 3,000 sorted by name in its place with a few comparisons, not by sorting them all", () => {
    const real = Object.getOwnPropertyDescriptor(Intl.Collator.prototype, "compare")!.get!;
    let compared = 0;
    vi.spyOn(Intl.Collator.prototype, "compare", "get").mockImplementation(function (this: Intl.Collator) {
      const compare = real.call(this) as (a: string, b: string) => number;
      return (a: string, b: string) => {
        compared += 1;
        return compare(a, b);
      };
    });
    const data = home();
    const made = nextChatSections(undefined, data, projects, undefined, byName, "es");
    const whole = compared;
    compared = 0;
    const next = nextChatSections(made, changedChat(data, "c1200", { name: "Chat 333 bis" }), projects, undefined, byName, "es");
    expect(ids(next.sections.recent).indexOf("c1200")).toBe(ids(next.sections.recent).lastIndexOf("c2433") + 1);
    expect(compared).toBeLessThan(40);
    // Sorting them all takes more than one comparison a chat.
    expect(whole).toBeGreaterThan(HOME);
  });
});

describe("visit history", () => {
  it("drops the forward entries when a new chat is chosen after going back", () => {
    let history = EMPTY_HISTORY;
    for (const id of ["a", "b", "c"]) history = recordVisit(history, id);
    expect(history).toEqual({ visits: ["a", "b", "c"], cursor: 2 });
    const back = stepVisit(history, -1)!;
    expect(back.target).toBe("b");
    const again = stepVisit(back.history, -1)!;
    expect(again.target).toBe("a");
    // The selection the step causes is the entry under the cursor: nothing is added.
    expect(recordVisit(again.history, "a")).toBe(again.history);
    expect(recordVisit(again.history, "d")).toEqual({ visits: ["a", "d"], cursor: 1 });
    expect(stepVisit(again.history, -1)).toBeUndefined();
    expect(recordVisit(history, "")).toBe(history);
  });
});

it("a chat held as its row is listed by the row's count and shows its row's last text", () => {
  // "held" has its messages; "row" and "empty" are held without them, as a read gives chats not open.
  const held = snapshot([{ id: "held" }, { id: "row", messages: 0 }, { id: "empty", messages: 0 }]);
  const listed = listedChats({ ...held, rows: { row: { count: 12, last: "la última" }, empty: { count: 0, last: null } } });
  expect(listed.map((chat) => [chat.conversation.id, chat.row])).toEqual([
    ["held", { count: 1, last: "hola" }],
    ["row", { count: 12, last: "la última" }],
  ]);
});

// A change to one chat of a long list makes its listed form again and no other: the rows drawn
// from the others are handed the same objects and are not drawn again.
it.each<[string, (held: HeldStore) => HeldStore, string[]]>([
  ["a chat renamed", (held) => ({ ...held, conversations: held.conversations?.map((chat) => (chat.id === "b" ? { ...chat, name: "Viaje" } : chat)) }), ["b"]],
  ["a chat pinned", (held) => ({ ...held, chat_metadata: { ...held.chat_metadata, c: { pinned: true } } }), ["c"]],
  ["a chat's row changed", (held) => ({ ...held, rows: { ...held.rows, a: { count: 3, last: "tres" } } }), ["a"]],
  ["a chat deleted before the others", (held) => ({ ...held, conversations: held.conversations?.slice(1) }), ["b", "c"]],
  ["the same store read again", (held) => ({ ...held }), []],
])("%s: the other chats keep their listed form", (_what, change, made) => {
  const held: HeldStore = { ...snapshot([{ id: "a", messages: 0 }, { id: "b" }, { id: "c" }]), rows: { a: { count: 2, last: "dos" } } };
  const before = listedChats(held);
  expect(listedChats(held)).toBe(before);
  const after = listedChats(change(held));
  const madeAgain = after.filter((chat) => !before.includes(chat)).map((chat) => chat.conversation.id);
  expect(madeAgain).toEqual(made);
  expect(after.map((chat) => [chat.conversation.id, chat.position])).toEqual(after.map((chat, index) => [chat.conversation.id, index]));
});
