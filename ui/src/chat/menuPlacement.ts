// Where a menu that opens beside its button is drawn so that the list it lies in does not cut it.

export type Span = { left: number; right: number };

/**
 * The horizontal shift that brings `menu` inside `bounds`: none when it already lies inside, else
 * the least move to the left or the right; a menu wider than its bounds keeps its left edge in.
 */
export function shiftInside(menu: Span, bounds: Span): number {
  if (menu.right > bounds.right) return Math.max(bounds.right - menu.right, bounds.left - menu.left);
  if (menu.left < bounds.left) return bounds.left - menu.left;
  return 0;
}

/** The part of a scrolling element that shows its content: its box less its borders and scroll bar. */
export function contentSpan(element: Element): Span {
  const box = element.getBoundingClientRect();
  const left = box.left + element.clientLeft;
  return { left, right: left + element.clientWidth };
}

export type Band = { top: number; bottom: number };

/**
 * Whether a menu drawn above its opener (`menu`) goes below it instead: when the top of `bounds`
 * would cut it there and below there is more room than above.
 */
export function opensBelow(menu: Band, opener: Band, bounds: Band): boolean {
  if (menu.top >= bounds.top) return false;
  return bounds.bottom - opener.bottom > opener.top - bounds.top;
}

/** The part of a scrolling element that shows its content, from top to bottom. */
export function contentBand(element: Element): Band {
  const box = element.getBoundingClientRect();
  const top = box.top + element.clientTop;
  return { top, bottom: top + element.clientHeight };
}
