import { describe, expect, it } from "vitest";
import type { ChatMessage, HeldStore } from "../contract/records";
import { chatRow, holdsMessages, rowOf, withoutClosedMessages } from "./chatRows";

const said = (content: unknown): ChatMessage => ({ role: "assistant", content });

describe("a chat's row", () => {
  it.each([
    ["no messages", [], { count: 0, last: null }],
    ["a short last message", [said("uno"), said("dos")], { count: 2, last: "dos" }],
    ["a last message over 160 characters, cut by characters", [said("ñ" + "x".repeat(200))], { count: 1, last: "ñ" + "x".repeat(159) }],
    ["characters outside the basic plane count as one", [said("😀".repeat(170))], { count: 1, last: "😀".repeat(160) }],
    ["an empty last text", [said("hola"), said("")], { count: 2, last: null }],
    ["a last message without text", [said({ parts: [] })], { count: 1, last: null }],
  ])("%s", (_what, messages, row) => {
    expect(rowOf({ id: "x", messages })).toEqual(row);
  });

  it("is read from the store's rows for a chat held without messages, else from its messages", () => {
    const store: HeldStore = {
      conversations: [{ id: "a", messages: [said("hola")] }, { id: "b", messages: [] }, { id: "c", messages: [] }],
      rows: { b: { count: 4, last: "adiós" }, c: { count: 0, last: null } },
    };
    expect(chatRow(store, store.conversations![0])).toEqual({ count: 1, last: "hola" });
    expect(chatRow(store, store.conversations![1])).toEqual({ count: 4, last: "adiós" });
    // A chat of no messages holds them all; one of four held as a row does not.
    expect(["a", "b", "c"].map((id) => holdsMessages(store, id))).toEqual([true, false, true]);
  });
});

describe("the messages of chats no longer open", () => {
  const store: HeldStore = {
    conversations: [{ id: "a", messages: [said("uno")] }, { id: "b", messages: [said("dos"), said("tres")] }, { id: "c", messages: [] }],
    rows: { d: { count: 3, last: "x" } },
  };

  it("are let go, each chat keeping its row", () => {
    const kept = withoutClosedMessages(store, new Set(["a"]));
    expect(kept.conversations?.map((chat) => chat.messages?.length)).toEqual([1, 0, 0]);
    expect(kept.rows).toEqual({ d: { count: 3, last: "x" }, b: { count: 2, last: "tres" } });
    // The chat kept open and the empty one stay the objects the views hold.
    expect(kept.conversations?.[0]).toBe(store.conversations?.[0]);
    expect(kept.conversations?.[2]).toBe(store.conversations?.[2]);
  });

  it("leave the store as it is when every chat with messages is open", () => {
    expect(withoutClosedMessages(store, new Set(["a", "b"]))).toBe(store);
  });
});
