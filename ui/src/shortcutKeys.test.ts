import { describe, expect, it } from "vitest";
import { textRendering } from "./i18n";
import { loadTexts } from "./texts";
import { EDITING_KEYS, LIST_KEYS, PANEL_KEYS, SHORTCUTS, ariaKeys, isShortcut, isTextField, shortcutOf } from "./shortcutKeys";

type Held = Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "isComposing", boolean>>;

const press = (key: string, code: string, held: Held = {}) => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  isComposing: false,
  ...held,
});

describe("the shortcut a key press is", () => {
  it.each([
    ["Ctrl+K", press("k", "KeyK", { ctrlKey: true }), "search"],
    ["Ctrl+K with Caps Lock", press("K", "KeyK", { ctrlKey: true }), "search"],
    ["Ctrl+K on a Cyrillic layout", press("л", "KeyK", { ctrlKey: true }), "search"],
    ["K alone", press("k", "KeyK"), undefined],
    ["Ctrl+Shift+K", press("K", "KeyK", { ctrlKey: true, shiftKey: true }), undefined],
    ["Ctrl+Alt+K", press("k", "KeyK", { ctrlKey: true, altKey: true }), undefined],
    ["Ctrl+K while composing", press("k", "KeyK", { ctrlKey: true, isComposing: true }), undefined],
    ["Ctrl+F", press("f", "KeyF", { ctrlKey: true }), "find"],
    ["Ctrl+N", press("n", "KeyN", { ctrlKey: true }), "newChat"],
    ["Ctrl+comma", press(",", "Comma", { ctrlKey: true }), "settings"],
    ["Ctrl+slash", press("/", "Slash", { ctrlKey: true }), "shortcuts"],
    ["Alt+Up", press("ArrowUp", "ArrowUp", { altKey: true }), "previousInList"],
    ["Alt+Down", press("ArrowDown", "ArrowDown", { altKey: true }), "nextInList"],
    ["Alt+Left", press("ArrowLeft", "ArrowLeft", { altKey: true }), "back"],
    ["Alt+Right", press("ArrowRight", "ArrowRight", { altKey: true }), "forward"],
    ["Up alone", press("ArrowUp", "ArrowUp"), undefined],
    ["Ctrl+Left, a word back in a field", press("ArrowLeft", "ArrowLeft", { ctrlKey: true }), undefined],
    ["Alt+Shift+Up", press("ArrowUp", "ArrowUp", { altKey: true, shiftKey: true }), undefined],
    ["F2", press("F2", "F2"), "rename"],
    ["Ctrl+F2", press("F2", "F2", { ctrlKey: true }), undefined],
    ["Super+N", press("n", "KeyN", { metaKey: true }), undefined],
  ])("%s", (_name, event, expected) => {
    expect(shortcutOf(event)?.id).toBe(expected);
    if (expected === "search") expect(isShortcut(event, "search")).toBe(true);
  });

  // The engine's own keys in a text field: none of them may be taken by a shortcut.
  it.each([
    ["select all", press("a", "KeyA", { ctrlKey: true })],
    ["copy", press("c", "KeyC", { ctrlKey: true })],
    ["paste", press("v", "KeyV", { ctrlKey: true })],
    ["cut", press("x", "KeyX", { ctrlKey: true })],
    ["undo", press("z", "KeyZ", { ctrlKey: true })],
    ["redo", press("Z", "KeyZ", { ctrlKey: true, shiftKey: true })],
    ["redo, the other way", press("y", "KeyY", { ctrlKey: true })],
    ["a word forward", press("ArrowRight", "ArrowRight", { ctrlKey: true })],
    ["select a word back", press("ArrowLeft", "ArrowLeft", { ctrlKey: true, shiftKey: true })],
    ["delete a word back", press("Backspace", "Backspace", { ctrlKey: true })],
    ["to the line's start", press("Home", "Home")],
    ["to the text's end", press("End", "End", { ctrlKey: true })],
    ["a new line", press("Enter", "Enter", { shiftKey: true })],
    ["Ctrl+Z on a Cyrillic layout", press("я", "KeyZ", { ctrlKey: true })],
  ])("leaves the engine's %s to the field", (_name, event) => {
    expect(shortcutOf(event)).toBeUndefined();
  });

  it("gives each shortcut its own keys", () => {
    const keys = SHORTCUTS.map((shortcut) => shortcut.keys);
    expect(new Set(keys).size).toBe(keys.length);
    for (const shortcut of SHORTCUTS) {
      const [first] = SHORTCUTS.filter((other) => JSON.stringify(other.chord) === JSON.stringify(shortcut.chord));
      expect(first.id).toBe(shortcut.id);
    }
  });
});

describe("the texts of the shortcuts", () => {
  it("has an English and a Portuguese form for every label and key name the list shows", () => {
    loadTexts();
    const shown = [...SHORTCUTS, ...LIST_KEYS, ...PANEL_KEYS, ...Object.values(EDITING_KEYS)];
    const texts = [...new Set(shown.flatMap((row) => [row.label, row.keys]).filter((text) => /[a-zñáéíóú]{2}/i.test(text) && !/^(Ctrl|Alt|F\d|Esc)/.test(text)))];
    texts.push(...shown.filter((row) => /Mayús/.test(row.keys)).map((row) => row.keys));
    const missing = texts.flatMap((text) => (["en", "pt-BR"] as const).filter((locale) => !textRendering(text, locale)).map((locale) => `${text} (${locale})`));
    expect(missing).toEqual([]);
  });

  it.each([
    ["Ctrl+N", "Control+N"],
    ["Ctrl+Mayús+Z", "Control+Shift+Z"],
    ["Alt+↑", "Alt+ArrowUp"],
    ["Alt+→", "Alt+ArrowRight"],
    ["Ctrl+/", "Control+/"],
    ["F2", "F2"],
  ])("names %s as %s to assistive technology", (shown, aria) => {
    expect(ariaKeys(shown)).toBe(aria);
  });
});

describe("a field whose own keys come first", () => {
  const element = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    return holder.firstElementChild;
  };
  it.each([
    ["a message box", "<textarea></textarea>", true],
    ["a search box", '<input type="search">', true],
    ["a text input", "<input>", true],
    ["a choice list", "<select></select>", true],
    ["a check box", '<input type="checkbox">', false],
    ["a button", "<button></button>", false],
    ["a chat row", '<button class="conversation-select"></button>', false],
  ])("%s", (_name, html, expected) => {
    expect(isTextField(element(html))).toBe(expected);
  });
});
