import { describe, expect, it } from "vitest";
import { shareData } from "./sharedSnapshot";

const message = (index: number, extra: Record<string, unknown> = {}) => ({ role: index % 2 ? "assistant" : "user", content: `m${index}`, ...extra });
const store = (messages: Record<string, unknown>[], name = "Uno") => ({
  selected: "c1",
  conversations: [
    { id: "c0", name: "Otro", messages: [message(0)] },
    { id: "c1", name, messages },
  ],
});

describe("a new answer of the store shares what did not change with the one held", () => {
  const held = store([message(0), message(1), message(2, { feedback: null })]);

  it.each([
    ["the same data", store([message(0), message(1), message(2, { feedback: null })]), { whole: true, kept: [0, 1, 2] }],
    ["a rating of one message", store([message(0), message(1, { feedback: { vote: "up" } }), message(2, { feedback: null })]), { whole: false, kept: [0, 2] }],
    ["a message added", store([message(0), message(1), message(2, { feedback: null }), message(3)]), { whole: false, kept: [0, 1, 2] }],
    ["the last message cut", store([message(0), message(1)]), { whole: false, kept: [0, 1] }],
    ["a renamed chat", store([message(0), message(1), message(2, { feedback: null })], "Dos"), { whole: false, kept: [0, 1, 2] }],
  ])("%s", (_name, next, { whole, kept }) => {
    const shared = shareData(held, structuredClone(next));
    expect(shared).toEqual(next);
    expect(shared === held).toBe(whole);
    const messages = shared.conversations[1].messages;
    expect(messages.flatMap((item, index) => (item === held.conversations[1].messages[index] ? [index] : []))).toEqual(kept);
    expect(shared.conversations[0]).toBe(held.conversations[0]);
  });

  it("matches the items of a list by their id, wherever they moved", () => {
    const next = structuredClone({ ...held, conversations: [{ id: "c2", messages: [] }, ...held.conversations] });
    const shared = shareData(held, next);
    expect(shared.conversations[1]).toBe(held.conversations[0]);
    expect(shared.conversations[2]).toBe(held.conversations[1]);
  });

  it.each([
    ["one member changed", { a: { pinned: true }, b: { pinned: true }, c: { archived: true } }, ["a", "c"], false],
    ["every member as held", { a: { pinned: true }, b: { pinned: false }, c: { archived: true } }, ["a", "b", "c"], true],
    ["a member gone", { a: { pinned: true }, c: { archived: true } }, ["a", "c"], false],
    ["a member added last", { a: { pinned: true }, b: { pinned: false }, c: { archived: true }, d: {} }, ["a", "b", "c"], false],
  ])("a map of the chats' marks with %s keeps the members that did not change", (_name, next, kept, whole) => {
    const marks = { a: { pinned: true }, b: { pinned: false }, c: { archived: true } };
    const shared = shareData(marks, structuredClone(next));
    expect(shared).toEqual(next);
    expect(Object.keys(shared)).toEqual(Object.keys(next));
    expect(shared === marks).toBe(whole);
    expect(Object.keys(marks).filter((key) => (shared as Record<string, unknown>)[key] === marks[key as keyof typeof marks])).toEqual(kept);
  });

  it("takes nothing from values of another kind", () => {
    expect(shareData({ a: [1] }, { a: { 0: 1 } })).toEqual({ a: { 0: 1 } });
    expect(shareData([{ a: 1 }], { 0: { a: 1 } })).toEqual({ 0: { a: 1 } });
    expect(shareData(undefined, { a: 1 })).toEqual({ a: 1 });
    expect(shareData({ a: null }, { a: 0 })).toEqual({ a: 0 });
  });
});
