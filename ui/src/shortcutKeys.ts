// The page's shortcuts of Ctrl and a letter: Ctrl+K to the chat list's search, Ctrl+F to find in
// the shown chat.

type Pressed = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "isComposing">;

/** Whether `event` is Ctrl and `letter` alone; the key's code counts too, for layouts whose letters are not Latin. */
export function isCtrlLetter(event: Pressed, letter: string): boolean {
  if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey || event.isComposing) return false;
  // Some engines send key events without a key (an autofill's).
  return (typeof event.key === "string" && event.key.toLowerCase() === letter) || event.code === `Key${letter.toUpperCase()}`;
}
