// The list's place held through a press that takes something out of its end and starts what fills
// it again: the last approval card decided goes, and the turn it resumes is drawn where the card
// was. The history keeps the height it had at the press until that turn has ended, so neither the
// card going nor the turn's first lines move what is in view under a pointer that has not moved.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export const HOLD_LIST_PLACE = "kavro-hold-list-place";

/** Asks the list that holds `control` to keep its height until the work the press starts has ended. */
export function holdListPlace(control: Element): void {
  control.dispatchEvent(new CustomEvent(HOLD_LIST_PLACE, { bubbles: true }));
}

/**
 * Holds `history` at its height from a hold asked inside `list` until the run that follows has
 * ended (`pending` seen and gone), or, when none starts, until the list is no longer `busy` with
 * the press's work. Another chat lets go at once.
 */
export function useHeldPlace(
  list: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  pending: boolean,
  busy: boolean,
): void {
  // Whether a hold stands, and whether the run it waits for has started.
  const held = useRef<{ sawRun: boolean } | null>(null);
  const letGo = () => {
    held.current = null;
    if (history.current) history.current.style.minHeight = "";
  };

  useEffect(() => {
    const node = list.current;
    if (!node) return;
    const onHold = () => {
      const box = history.current;
      if (!box) return;
      held.current = { sawRun: false };
      box.style.minHeight = `${box.offsetHeight}px`;
    };
    node.addEventListener(HOLD_LIST_PLACE, onHold);
    return () => node.removeEventListener(HOLD_LIST_PLACE, onHold);
  }, [list, history]);

  useEffect(() => letGo, [chat]);

  // In the commit that ends the run (its answer already among the messages), before it is drawn.
  useLayoutEffect(() => {
    const hold = held.current;
    if (!hold) return;
    if (pending) hold.sawRun = true;
    else if (hold.sawRun || !busy) letGo();
  }, [pending, busy]);
}
