// A control of the conversation asking the list to bring it into view: the list stops following its
// bottom and scrolls as little as it can to show the control whole, keeping it off the place of a
// press just made (what lands under a pointer that has not moved would take its next press).

export const SHOW_IN_LIST = "kavro-show-in-list";

export type ShowRequest = {
  /** The elements any of which will do, in order of preference. */
  candidates: Element[];
  /** The height in the window of the press just made, when a pointer made it. */
  avoid?: number;
};

const MARGIN = 12;

/**
 * The top, in the window, where a box of `height` whose top is at `at` goes to lie whole inside the
 * view from `top` to `bottom`: as near to `at` as it can, and with `avoid` outside the box where the
 * view leaves room for that. A box taller than the view goes to its top.
 */
export function placeInView(at: number, height: number, view: { top: number; bottom: number }, avoid?: number): number {
  const low = view.top + MARGIN;
  const high = Math.max(low, view.bottom - MARGIN - height);
  const nearest = (from: number, to: number) => Math.min(Math.max(at, from), to);
  const plain = nearest(low, high);
  const covers = (top: number) => avoid !== undefined && avoid >= top && avoid <= top + height;
  if (!covers(plain)) return plain;
  const above = avoid! - height - 1;
  const below = avoid! + 1;
  const choices = [above >= low ? nearest(low, Math.min(high, above)) : undefined, below <= high ? nearest(Math.max(low, below), high) : undefined];
  const free = choices.filter((top): top is number => top !== undefined);
  return free.length === 0 ? plain : free.reduce((best, top) => (Math.abs(top - at) < Math.abs(best - at) ? top : best));
}

/** Asks the list that holds `candidates` to show the first of them, unless one is whole in view. */
export function showInList(request: ShowRequest): void {
  request.candidates[0]?.dispatchEvent(new CustomEvent<ShowRequest>(SHOW_IN_LIST, { bubbles: true, detail: request }));
}

/** Whether `target` lies whole inside the visible part of `list`. */
export function wholeInView(list: Element, target: Element): boolean {
  const box = target.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  return box.top >= view.top && box.bottom <= view.bottom;
}

/** How far `list` scrolls down to answer `request` (0: nothing to move). */
export function showDistance(list: Element, request: ShowRequest): number {
  const [first] = request.candidates;
  if (!first || request.candidates.some((candidate) => wholeInView(list, candidate))) return 0;
  const box = first.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  return box.top - placeInView(box.top, box.height, view, request.avoid);
}
