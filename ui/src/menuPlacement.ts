// Where a floating menu or popover is drawn: beside the control that opened it (or the point a
// right click chose), flipped to the other side or shifted inside the window when it does not fit
// there, and given a height that scrolls when it is taller than the window. One placement for every
// floating menu of the page (see floatingMenu.ts, which draws them above everything else).

export type Span = { left: number; right: number };
export type Box = { left: number; top: number; right: number; bottom: number };
export type Size = { width: number; height: number };
/** Below or above the opener (its start or end edge lined up with the opener's), or beside it to the right. */
export type Side = "below" | "above" | "right";
export type Align = "start" | "end";
export type Placement = { left: number; top: number; maxHeight?: number };

/** The least room kept between a menu and the window's edges. */
export const EDGE = 6;

/**
 * The horizontal shift that brings `menu` inside `bounds`: none when it already lies inside, else
 * the least move to the left or the right; a menu wider than its bounds keeps its left edge in.
 */
export function shiftInside(menu: Span, bounds: Span): number {
  if (menu.right > bounds.right) return Math.max(bounds.right - menu.right, bounds.left - menu.left);
  if (menu.left < bounds.left) return bounds.left - menu.left;
  return 0;
}

/**
 * The start of a run of `length` along one axis, between `low` and `high`: at `preferred` when it
 * fits there, else at `flipped`, else shifted inside; a run longer than the room starts at its edge.
 */
function along(preferred: number, flipped: number, length: number, low: number, high: number): number {
  const fits = (start: number) => start >= low + EDGE && start + length <= high - EDGE;
  if (fits(preferred)) return preferred;
  if (fits(flipped)) return flipped;
  if (length > high - low - 2 * EDGE) return low + EDGE;
  return Math.min(Math.max(preferred, low + EDGE), high - EDGE - length);
}

/** The part of the window a menu stays in: `within` (a scrolling view it belongs to) cut to the window. */
function roomIn(view: Size, within?: Box): Box {
  const room = { left: 0, top: 0, right: view.width, bottom: view.height };
  if (!within) return room;
  const cut = {
    left: Math.max(room.left, within.left),
    top: Math.max(room.top, within.top),
    right: Math.min(room.right, within.right),
    bottom: Math.min(room.bottom, within.bottom),
  };
  // A view scrolled out of the window leaves the menu the whole window.
  return cut.right - cut.left > 2 * EDGE && cut.bottom - cut.top > 2 * EDGE ? cut : room;
}

/**
 * Where a menu of `size` opens from `opener` in a window of `view`, kept inside `within` when given
 * (the part of a scrolling list that shows, which the menu must not cover the edges of): its top
 * left corner, and the height it is held to (scrolling inside) when it is taller than its room.
 */
export function placeMenu(opener: Box, size: Size, view: Size, side: Side = "below", align: Align = "start", gap = 4, within?: Box): Placement {
  const room = roomIn(view, within);
  const width = Math.min(size.width, room.right - room.left - 2 * EDGE);
  const tall = room.bottom - room.top - 2 * EDGE;
  const height = Math.min(size.height, tall);
  let left: number;
  let top: number;
  if (side === "right") {
    left = along(opener.right + gap, opener.left - gap - width, width, room.left, room.right);
    top = along(opener.top, opener.bottom - height, height, room.top, room.bottom);
  } else {
    const start = align === "start" ? opener.left : opener.right - width;
    left = start + shiftInside({ left: start, right: start + width }, { left: room.left + EDGE, right: room.right - EDGE });
    const below = opener.bottom + gap;
    const above = opener.top - gap - height;
    top = side === "below" ? along(below, above, height, room.top, room.bottom) : along(above, below, height, room.top, room.bottom);
  }
  return size.height > tall ? { left, top, maxHeight: tall } : { left, top };
}
