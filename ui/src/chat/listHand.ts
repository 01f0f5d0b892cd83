// The person's hand on a list: a press held on it or its scrollbar, and the moves that scroll it
// (wheel, touch, keys that scroll), each counting for a moment after, as followBottom counts them. A
// press that scrolled the list (a scrollbar's arrow or track, text selected past an edge) counts for
// that moment after it is let go too: the engine may still be gliding to where it sent the list. So
// does the keyboard's focus coming to a control in the list (Tab, Shift+Tab from the controls
// below): the engine brings the control into view. A change of the list's scroll position with no
// hand on it is the page's or the engine's.
import { USER_SCROLL_WINDOW_MS } from "./followBottom";
import { listenAll } from "./listenAll";

const SCROLL_KEYS = ["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " ", "Tab"];

export type ListHand = {
  /** Whether the person's hand is on the list now, or was a moment ago. */
  onList: () => boolean;
  /** Stops watching. */
  stop: () => void;
};

export function watchHand(list: HTMLElement): ListHand {
  let pressing = false;
  let last = -Infinity;
  const touched = () => {
    last = performance.now();
  };
  const onPress = () => {
    pressing = true;
  };
  const onRelease = (event: PointerEvent) => {
    if (event.type !== "pointermove" || event.buttons === 0) pressing = false;
  };
  const onKey = (event: KeyboardEvent) => {
    if (SCROLL_KEYS.includes(event.key)) touched();
  };
  const onFocus = (event: FocusEvent) => {
    if (event.target !== list) touched();
  };
  const onScroll = () => {
    if (pressing) touched();
  };
  const stop = listenAll([
    [list, "wheel", touched, { passive: true }],
    [list, "touchmove", touched, { passive: true }],
    [list, "pointerdown", onPress],
    ...(["pointerup", "pointercancel", "pointermove"] as const).map((type) => [window, type, onRelease, { capture: true, passive: true }] as const),
    [list, "keydown", onKey],
    [list, "focusin", onFocus],
    [list, "scroll", onScroll, { passive: true }],
  ]);
  return {
    onList: () => pressing || performance.now() - last <= USER_SCROLL_WINDOW_MS,
    stop,
  };
}
