// Shift+Tab out of the position bar goes to the control just above it in the page's order: the
// chat's last message's. A long chat keeps only the messages near the view drawn in full, so when
// the view is elsewhere the last message has no controls in the page, and the page's own order
// would stop at the last message drawn instead, somewhere in the middle of the chat, and a Tab
// back would then find the messages drawn after it in its way. So the view goes to the last
// message first, and the focus to its last control once it is there.
import { layerControls } from "../modalLayer";
import type { MessageJump } from "./MessageList";

/** The last control of `list` that Tab stops at, if any. */
export function lastTabStop(list: HTMLElement): HTMLElement | undefined {
  return layerControls(list).at(-1);
}

/**
 * Moves the focus back from the bar to the chat's last message when it is not drawn in full (see
 * above), through `jump`; true when it did so, false when the page's own order does it.
 */
export function backOutOfBar(list: HTMLElement | null, count: number, jump: MessageJump | null): boolean {
  if (!list || count === 0 || !jump) return false;
  const last = list.querySelector(`#message-${count - 1}`);
  if (last && !last.matches(".deferred, .set-aside")) return false;
  jump(count - 1, () => lastTabStop(list)?.focus());
  return true;
}
