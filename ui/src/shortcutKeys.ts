// The page's keyboard shortcuts, in one table: it drives the handlers (useShortcuts), the keys the
// menus show beside their items and the list of shortcuts (ShortcutsDialog). None is a key that
// edits text in the engine (Ctrl+A, C, V, X, Z, Y, the arrows with Ctrl or Shift, Home, End):
// inside a text field those keep their meaning.
import { textKey } from "./i18n";

type Pressed = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "isComposing">;

export type ShortcutId =
  | "newChat"
  | "search"
  | "find"
  | "settings"
  | "previousInList"
  | "nextInList"
  | "back"
  | "forward"
  | "rename"
  | "deleteRow"
  | "shortcuts";

/** A key with the modifiers held: `key` is the event's key (a letter in lower case), `code` the physical key's. */
type Chord = { ctrl?: boolean; alt?: boolean; key: string; code?: string };

export type Shortcut = {
  id: ShortcutId;
  chord: Chord;
  /** The keys as the menus and the list show them. */
  keys: string;
  /** What it does, a text of the catalogue. */
  label: string;
  /** Whether it also acts while the focus is in a text field (it edits no text there). */
  inFields: boolean;
};

export const SHORTCUTS: readonly Shortcut[] = [
  { id: "newChat", chord: { ctrl: true, key: "n", code: "KeyN" }, keys: "Ctrl+N", label: textKey("Nuevo chat"), inFields: true },
  { id: "search", chord: { ctrl: true, key: "k", code: "KeyK" }, keys: "Ctrl+K", label: textKey("Buscar chats"), inFields: true },
  { id: "find", chord: { ctrl: true, key: "f", code: "KeyF" }, keys: "Ctrl+F", label: textKey("Buscar en este chat"), inFields: true },
  { id: "settings", chord: { ctrl: true, key: ",", code: "Comma" }, keys: "Ctrl+,", label: textKey("Configuración"), inFields: true },
  { id: "previousInList", chord: { alt: true, key: "ArrowUp" }, keys: "Alt+↑", label: textKey("Chat anterior de la lista"), inFields: true },
  { id: "nextInList", chord: { alt: true, key: "ArrowDown" }, keys: "Alt+↓", label: textKey("Chat siguiente de la lista"), inFields: true },
  { id: "back", chord: { alt: true, key: "ArrowLeft" }, keys: "Alt+←", label: textKey("Chat visitado antes"), inFields: true },
  { id: "forward", chord: { alt: true, key: "ArrowRight" }, keys: "Alt+→", label: textKey("Chat visitado después"), inFields: true },
  { id: "rename", chord: { key: "F2" }, keys: "F2", label: textKey("Cambiar nombre del chat enfocado en la lista"), inFields: false },
  // Heard by the focused row itself (chatTrash), which knows its chat.
  { id: "deleteRow", chord: { key: "Delete" }, keys: "Supr", label: textKey("Mover a la Papelera el chat enfocado en la lista"), inFields: false },
  { id: "shortcuts", chord: { ctrl: true, key: "/", code: "Slash" }, keys: "Ctrl+/", label: textKey("Atajos de teclado"), inFields: true },
];

const byId = new Map(SHORTCUTS.map((shortcut) => [shortcut.id, shortcut]));

export function shortcut(id: ShortcutId): Shortcut {
  return byId.get(id) as Shortcut;
}

/**
 * Whether `event` is `chord`: exactly its modifiers held (Shift counts only for a letter, where
 * Caps Lock may send the capital), not while an input method composes. The physical key's code
 * counts too, for layouts whose letters are not Latin.
 */
export function matchesChord(event: Pressed, chord: Chord): boolean {
  if (event.isComposing || event.metaKey) return false;
  if (event.ctrlKey !== !!chord.ctrl || event.altKey !== !!chord.alt || event.shiftKey) return false;
  // Some engines send key events without a key (an autofill's).
  const key = typeof event.key === "string" ? event.key : "";
  return key === chord.key || (chord.key.length === 1 && key.toLowerCase() === chord.key) || (!!chord.code && event.code === chord.code);
}

/** The shortcut `event` is, if any. */
export function shortcutOf(event: Pressed): Shortcut | undefined {
  return SHORTCUTS.find((candidate) => matchesChord(event, candidate.chord));
}

/** Whether `event` is the shortcut `id`. */
export function isShortcut(event: Pressed, id: ShortcutId): boolean {
  return matchesChord(event, shortcut(id).chord);
}

/** Whether `target` is a field whose own keys come first: one that takes text, or a choice list (Alt+↓ opens it). */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(target.type);
}

/** The keys of the chat list's rows (useRowKeys, and rowTrashKeys for the selection), as the list of shortcuts shows them. */
export const LIST_KEYS: readonly { keys: string; label: string }[] = [
  { keys: "↑ / ↓", label: textKey("Moverse entre los chats") },
  { keys: textKey("Inicio / Fin"), label: textKey("Primer o último chat") },
  { keys: textKey("Re Pág / Av Pág"), label: textKey("Una página arriba o abajo") },
  { keys: textKey("Intro"), label: textKey("Abrir el chat") },
  { keys: textKey("Mayús+F10 o la tecla de menú"), label: textKey("Menú del chat") },
  { keys: textKey("Ctrl+Espacio"), label: textKey("Seleccionar el chat o quitarlo de la selección") },
  { keys: textKey("Mayús+↑ / Mayús+↓"), label: textKey("Seleccionar también el chat de arriba o de abajo") },
];

/** The keys of the conversation's messages: editing a sent message and the versions of a turn. */
export const MESSAGE_KEYS: readonly { keys: string; label: string }[] = [
  { keys: "↑", label: textKey("Editar tu último mensaje (en el cuadro de mensaje vacío)") },
  { keys: textKey("Intro"), label: textKey("Enviar el mensaje editado") },
  { keys: "Esc", label: textKey("Cancelar la edición y dejar el mensaje como estaba") },
  { keys: "← / →", label: textKey("Versión anterior o siguiente (en la marca de versiones de un mensaje)") },
];

/** The side panel's own keys. */
export const PANEL_KEYS: readonly { keys: string; label: string }[] = [
  { keys: "Esc", label: textKey("Cerrar el panel lateral") },
  { keys: textKey("Supr o Ctrl+W"), label: textKey("Cerrar la pestaña enfocada") },
];

/** The engine's own keys in a text field, which the menu "Edición" shows beside its items. */
export const EDITING_KEYS = {
  undo: { keys: "Ctrl+Z", label: textKey("Deshacer edición de texto") },
  redo: { keys: textKey("Ctrl+Mayús+Z"), label: textKey("Rehacer edición de texto") },
  copy: { keys: "Ctrl+C", label: textKey("Copiar selección") },
} as const;

const ARIA_NAMES: Record<string, string> = { Ctrl: "Control", Mayús: "Shift", "↑": "ArrowUp", "↓": "ArrowDown", "←": "ArrowLeft", "→": "ArrowRight" };

/** Keys as shown ("Ctrl+Mayús+Z", "Alt+↑") in the form of the attribute aria-keyshortcuts ("Control+Shift+Z", "Alt+ArrowUp"). */
export function ariaKeys(keys: string): string {
  return keys
    .split("+")
    .map((part) => ARIA_NAMES[part] ?? part)
    .join("+");
}
