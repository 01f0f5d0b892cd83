// Where the keyboard focus goes when something closes or a chat starts: back to the control that
// opened what closed, or to the chat's message box, where a person goes on typing; never the page's
// body.

const COMPOSER_SELECTOR = ".composer textarea";
/** How many frames a focus waits for its element to appear or be enabled (about half a second). */
const WAIT_FRAMES = 30;

/** The shown chat's message box, if there is one. */
export function composerBox(): HTMLTextAreaElement | null {
  return document.querySelector<HTMLTextAreaElement>(COMPOSER_SELECTOR);
}

/** Whether `element` can take the focus now: in the page, drawn and not disabled. */
export function canTakeFocus(element: Element | null | undefined): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected || element === document.body) return false;
  if ((element as HTMLButtonElement).disabled || element.closest("[inert]")) return false;
  return element.getClientRects().length > 0;
}

/**
 * Focuses the message box, waiting a few frames when it is not there or disabled yet (a new chat's
 * box is drawn and enabled a moment after the chat is made). Nothing happens when the person has
 * meanwhile put the focus on another control.
 */
export function focusComposer(frames = WAIT_FRAMES, from: Element | null = document.activeElement): void {
  const box = composerBox();
  if (canTakeFocus(box)) {
    box.focus();
    return;
  }
  const active = document.activeElement;
  const moved = active !== from && !!active && active !== document.body;
  if (frames > 0 && !moved) requestAnimationFrame(() => focusComposer(frames - 1, from));
}

/** Gives the focus back to `previous` when it can still take it, else to the message box. */
export function returnFocus(previous: Element | null | undefined): void {
  if (canTakeFocus(previous)) previous.focus();
  else focusComposer();
}

/** The element that has the focus now, to give it back later with returnFocus. */
export function focusedElement(): Element | null {
  const active = document.activeElement;
  return active && active !== document.body ? active : null;
}
