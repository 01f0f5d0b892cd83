import { describe, expect, it } from "vitest";
import type { Snapshot, StoreRead } from "../contract/records";
import { applyStoreRead } from "./storeRead";

const held: Snapshot = {
  selected: "b",
  consent: true,
  retain: true,
  activity: [{ event: "new" }],
  conversations: [{ id: "a", name: "Uno" }, { id: "b", name: "Dos" }, { id: "c", name: "Tres" }],
  chat_metadata: { a: { pinned: true }, b: { pinned: false }, c: { archived: true } },
};

const change = (read: Partial<StoreRead>): StoreRead => ({
  revision: 5,
  whole: false,
  version: 6,
  consent: true,
  principal: "p",
  project: "q",
  retain: true,
  selected: "b",
  conversations: [],
  chat_metadata: {},
  removed: [],
  order: null,
  schedules: null,
  activity: null,
  ...read,
});

describe("a read of the store laid over the store held", () => {
  it.each<[string, Partial<StoreRead>, string[], Record<string, unknown>]>([
    ["a chat renamed", { conversations: [{ id: "b", name: "Viaje" }], chat_metadata: { b: { pinned: false } } }, ["a:Uno", "b:Viaje", "c:Tres"],
     { a: { pinned: true }, b: { pinned: false }, c: { archived: true } }],
    ["a chat pinned", { conversations: [{ id: "c", name: "Tres" }], chat_metadata: { c: { archived: true, pinned: true } } }, ["a:Uno", "b:Dos", "c:Tres"],
     { a: { pinned: true }, b: { pinned: false }, c: { archived: true, pinned: true } }],
    ["a chat deleted, the order given", { removed: ["a"], order: ["b", "c"] }, ["b:Dos", "c:Tres"], { b: { pinned: false }, c: { archived: true } }],
    ["a chat added at the end", { conversations: [{ id: "d", name: "Nueva" }], chat_metadata: { d: { pinned: false } }, order: ["a", "b", "c", "d"] },
     ["a:Uno", "b:Dos", "c:Tres", "d:Nueva"], { a: { pinned: true }, b: { pinned: false }, c: { archived: true }, d: { pinned: false } }],
    ["a chat added, no order given", { conversations: [{ id: "d", name: "Nueva" }] }, ["a:Uno", "b:Dos", "c:Tres", "d:Nueva"],
     { a: { pinned: true }, b: { pinned: false }, c: { archived: true } }],
    ["a chat's marks gone with its change", { conversations: [{ id: "a", name: "Uno" }] }, ["a:Uno", "b:Dos", "c:Tres"], { b: { pinned: false }, c: { archived: true } }],
    ["nothing but the settings", { selected: "c", consent: false }, ["a:Uno", "b:Dos", "c:Tres"], { a: { pinned: true }, b: { pinned: false }, c: { archived: true } }],
  ])("%s", (_what, read, chats, marks) => {
    const next = applyStoreRead(held, change(read));
    expect(next.conversations?.map((chat) => `${chat.id}:${chat.name}`)).toEqual(chats);
    expect(next.chat_metadata).toEqual(marks);
    expect(next.selected).toBe(read.selected ?? "b");
    // What a change read does not give stays as held.
    expect(next.activity).toBe(held.activity);
    for (const chat of next.conversations ?? []) {
      const before = held.conversations?.find((entry) => entry.id === chat.id);
      if (!read.conversations?.some((entry) => entry.id === chat.id)) expect(chat).toBe(before);
    }
  });

  it("takes a whole read as it is, whatever was held", () => {
    const read = change({ whole: true, conversations: [{ id: "z" }], chat_metadata: {}, schedules: [], activity: [] });
    expect(applyStoreRead(held, read)).toEqual({
      version: 6, consent: true, principal: "p", project: "q", retain: true, selected: "b",
      schedules: [], chat_metadata: {}, conversations: [{ id: "z" }], activity: [],
    });
  });
});
