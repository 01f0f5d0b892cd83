import { describe, expect, it } from "vitest";
import type { HeldStore, Snapshot, StoreRead } from "../contract/records";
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
  tails: {},
  rows: {},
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
    const next = applyStoreRead(held, change(read))!;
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

  it.each<[string, Partial<StoreRead>, string[] | undefined]>([
    ["from its third message on", { conversations: [{ id: "b", name: "Dos", messages: [{ content: "tres bis" }, { content: "cuatro" }] }], tails: { b: 2 } },
     ["uno", "dos", "tres bis", "cuatro"]],
    ["its name alone, no message given", { conversations: [{ id: "b", name: "Viaje", messages: [] }], tails: { b: 3 } }, ["uno", "dos", "tres"]],
    ["whole, with no tail named", { conversations: [{ id: "b", name: "Dos", messages: [{ content: "solo" }] }] }, ["solo"]],
    ["past the messages held", { conversations: [{ id: "b", name: "Dos", messages: [{ content: "cinco" }] }], tails: { b: 4 } }, undefined],
    ["a chat not held, from a message on", { conversations: [{ id: "z", name: "Otra", messages: [] }], tails: { z: 1 } }, undefined],
  ])("a chat given with its messages %s", (_what, read, messages) => {
    const withMessages: Snapshot = {
      ...held,
      conversations: held.conversations?.map((chat) => (chat.id === "b" ? { ...chat, messages: [{ content: "uno" }, { content: "dos" }, { content: "tres" }] } : chat)),
    };
    const next = applyStoreRead(withMessages, change(read));
    if (!messages) {
      expect(next).toBeUndefined();
      return;
    }
    const chat = next?.conversations?.find((entry) => entry.id === "b");
    expect(chat?.messages?.map((message) => (message as { content: string }).content)).toEqual(messages);
    expect(chat?.name).toBe(read.conversations?.[0]?.name);
    expect(next?.conversations?.[0]).toBe(withMessages.conversations?.[0]);
  });

  // A turn in chat "b": the question saved as it starts, then marked complete with the answer after it.
  const question = (status: "SENDING" | "COMPLETE") => ({ role: "user" as const, content: "¿qué cambió?", status });
  const answer = { role: "assistant" as const, content: "Esto cambió.", status: "COMPLETE" as const };
  it.each<[string, Array<Partial<StoreRead>>]>([
    ["the start and the end read apart", [
      { conversations: [{ id: "b", name: "¿qué cambió?", messages: [question("SENDING")] }], tails: { b: 2 } },
      { conversations: [{ id: "b", name: "¿qué cambió?", messages: [question("COMPLETE"), answer] }], tails: { b: 2 } },
    ]],
    ["one read after both saves", [{ conversations: [{ id: "b", name: "¿qué cambió?", messages: [question("COMPLETE"), answer] }], tails: { b: 2 } }]],
    ["the end read, then a read with nothing new", [
      { conversations: [{ id: "b", name: "¿qué cambió?", messages: [question("COMPLETE"), answer] }], tails: { b: 2 } },
      { revision: 6 },
    ]],
  ])("a turn's reads build the chat a whole read gives: %s", (_what, reads) => {
    const before = [{ content: "uno" }, { content: "dos" }];
    let store: HeldStore | undefined = {
      ...held,
      conversations: held.conversations?.map((chat) => (chat.id === "b" ? { ...chat, messages: before } : chat)),
    };
    for (const read of reads) store = applyStoreRead(store, change(read));
    const whole = applyStoreRead(undefined, change({
      whole: true,
      conversations: [...held.conversations!.filter((chat) => chat.id !== "b"), { id: "b", name: "¿qué cambió?", messages: [...before, question("COMPLETE"), answer] }],
      chat_metadata: held.chat_metadata,
    }))!;
    const chat = (from: HeldStore | undefined) => from?.conversations?.find((entry) => entry.id === "b");
    expect(chat(store)).toEqual(chat(whole));
    expect(store?.conversations?.map((entry) => entry.id)).toEqual(["a", "b", "c"]);
  });

  it("takes a whole read as it is, whatever was held", () => {
    const read = change({ whole: true, conversations: [{ id: "z" }, { id: "y", messages: [] }], rows: { y: { count: 3, last: "fin" } }, chat_metadata: {}, schedules: [], activity: [] });
    expect(applyStoreRead({ ...held, rows: { a: { count: 1, last: null } } }, read)).toEqual({
      version: 6, consent: true, principal: "p", project: "q", retain: true, selected: "b",
      schedules: [], chat_metadata: {}, conversations: [{ id: "z" }, { id: "y", messages: [] }], rows: { y: { count: 3, last: "fin" } }, activity: [],
    });
  });

  // "a" is held as a row; "b" with its messages.
  it.each<[string, Partial<StoreRead>, Record<string, { count: number; last: string | null }>, string[] | undefined]>([
    ["a chat held as a row renamed: its new row", { conversations: [{ id: "a", name: "Uno bis", messages: [] }], rows: { a: { count: 5, last: "cinco" } } },
     { a: { count: 5, last: "cinco" } }, undefined],
    ["a chat held as a row given whole: its messages, no row", { conversations: [{ id: "a", name: "Uno", messages: [{ content: "x" }] }] }, {}, ["x"]],
    ["a chat held with messages given as a row: the row, no messages", { conversations: [{ id: "b", name: "Dos", messages: [] }], rows: { b: { count: 3, last: "tres" } } },
     { a: { count: 4, last: "cuatro" }, b: { count: 3, last: "tres" } }, undefined],
    ["a chat held as a row deleted: its row gone", { removed: ["a"], order: ["b", "c"] }, {}, undefined],
    ["another chat changed: the rows as held", { conversations: [{ id: "c", name: "Tres" }] }, { a: { count: 4, last: "cuatro" } }, undefined],
  ])("%s", (_what, read, rows, messagesOfA) => {
    const withRows: Snapshot = {
      ...held,
      conversations: held.conversations?.map((chat) => (chat.id === "b" ? { ...chat, messages: [{ content: "uno" }] } : { ...chat, messages: [] })),
      rows: { a: { count: 4, last: "cuatro" } },
    };
    const next = applyStoreRead(withRows, change(read))!;
    expect(next.rows).toEqual(rows);
    if (messagesOfA) expect(next.conversations?.find((chat) => chat.id === "a")?.messages?.map((message) => message.content)).toEqual(messagesOfA);
  });

  // On a home of thousands of chats a rename or a pin gives one chat: what the views draw from is
  // then the very objects held but for that chat, so that the list draws one row again.
  it.each<[string, Partial<StoreRead>, { rows: boolean; marks: boolean }]>([
    // Its marks given again as they were: the held marks stay.
    ["a chat renamed", { conversations: [{ id: "b", name: "Viaje", messages: [] }], tails: { b: 0 }, chat_metadata: { b: { pinned: false } } }, { rows: true, marks: true }],
    // Its row given again as it was: the held rows stay.
    ["a chat unpinned", { conversations: [{ id: "a", name: "Uno", messages: [] }], rows: { a: { count: 4, last: "cuatro" } }, chat_metadata: { a: { pinned: false } } },
     { rows: true, marks: false }],
    ["a chat held as a row written to", { conversations: [{ id: "a", name: "Uno", messages: [] }], rows: { a: { count: 6, last: "seis" } }, chat_metadata: { a: { pinned: true } } },
     { rows: false, marks: true }],
    ["nothing but the settings", { selected: "c" }, { rows: true, marks: true }],
  ])("%s keeps what it did not change as held", (_what, read, kept) => {
    const withRows: HeldStore = {
      ...held,
      conversations: held.conversations?.map((chat) => ({ ...chat, messages: chat.id === "b" ? [{ content: "uno" }] : [] })),
      rows: { a: { count: 4, last: "cuatro" }, c: { count: 2, last: "dos" } },
    };
    const next = applyStoreRead(withRows, change(read))!;
    expect(next.rows === withRows.rows).toBe(kept.rows);
    expect(next.chat_metadata === withRows.chat_metadata).toBe(kept.marks);
    expect(next.rows?.["c"]).toBe(withRows.rows?.["c"]);
    expect(next.chat_metadata?.["c"]).toBe(held.chat_metadata?.["c"]);
    const given = new Set(read.conversations?.map((chat) => chat.id));
    next.conversations?.forEach((chat, index) => {
      if (!given.has(chat.id)) expect(chat).toBe(withRows.conversations?.[index]);
    });
    if (!read.conversations) expect(next.conversations).toBe(withRows.conversations);
    // Each chat, row and marks given equal to those held is the held object.
    for (const [id, row] of Object.entries(read.rows ?? {})) {
      if (JSON.stringify(row) === JSON.stringify(withRows.rows?.[id])) expect(next.rows?.[id]).toBe(withRows.rows?.[id]);
    }
    for (const [id, marks] of Object.entries(read.chat_metadata ?? {})) {
      if (JSON.stringify(marks) === JSON.stringify(held.chat_metadata?.[id])) expect(next.chat_metadata?.[id]).toBe(held.chat_metadata?.[id]);
    }
  });

  it("answers the store held itself when a read gives back what it holds", () => {
    const withRows: HeldStore = { ...held, principal: "p", project: "q", version: 6, conversations: held.conversations?.map((chat) => ({ ...chat, messages: [] })), rows: { a: { count: 4, last: "cuatro" } } };
    const read = change({ conversations: [{ id: "a", name: "Uno", messages: [] }], rows: { a: { count: 4, last: "cuatro" } }, chat_metadata: { a: { pinned: true } } });
    expect(applyStoreRead(withRows, read)).toBe(withRows);
    // A chat whose name changed: a new store, the other chats the held ones.
    const renamed = applyStoreRead(withRows, change({ ...read, conversations: [{ id: "a", name: "Uno bis", messages: [] }] }))!;
    expect(renamed).not.toBe(withRows);
    expect(renamed.conversations?.[1]).toBe(withRows.conversations?.[1]);
    expect(renamed.rows).toBe(withRows.rows);
    expect(renamed.chat_metadata).toBe(withRows.chat_metadata);
  });
});
