import { describe, expect, it } from "vitest";
import { isCtrlLetter } from "./shortcutKeys";

const press = (key: string, code: string, held: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "isComposing", boolean>> = {}) => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  isComposing: false,
  ...held,
});

describe("Ctrl and a letter", () => {
  it.each([
    ["Ctrl+K", press("k", "KeyK", { ctrlKey: true }), true],
    ["Ctrl+K with Caps Lock", press("K", "KeyK", { ctrlKey: true }), true],
    ["Ctrl+K on a Cyrillic layout", press("л", "KeyK", { ctrlKey: true }), true],
    ["K alone", press("k", "KeyK"), false],
    ["Ctrl+Shift+K", press("K", "KeyK", { ctrlKey: true, shiftKey: true }), false],
    ["Ctrl+Alt+K", press("k", "KeyK", { ctrlKey: true, altKey: true }), false],
    ["Ctrl+K while composing", press("k", "KeyK", { ctrlKey: true, isComposing: true }), false],
    ["Ctrl+F", press("f", "KeyF", { ctrlKey: true }), false],
  ])("%s is Ctrl+K: %s", (_name, event, expected) => {
    expect(isCtrlLetter(event, "k")).toBe(expected);
  });
});
