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
 * The start of a run of `length` along one axis of the window (0 to `extent`): at `preferred` when it
 * fits there, else at `flipped`, else shifted inside; a run longer than the window starts at its edge.
 */
function along(preferred: number, flipped: number, length: number, extent: number): number {
  const fits = (start: number) => start >= EDGE && start + length <= extent - EDGE;
  if (fits(preferred)) return preferred;
  if (fits(flipped)) return flipped;
  if (length > extent - 2 * EDGE) return EDGE;
  return Math.min(Math.max(preferred, EDGE), extent - EDGE - length);
}

/**
 * Where a menu of `size` opens from `opener` in a window of `view`: its top left corner, and the
 * height it is held to (scrolling inside) when it is taller than the window.
 */
export function placeMenu(opener: Box, size: Size, view: Size, side: Side = "below", align: Align = "start", gap = 4): Placement {
  const width = Math.min(size.width, view.width - 2 * EDGE);
  let left: number;
  let top: number;
  if (side === "right") {
    left = along(opener.right + gap, opener.left - gap - width, width, view.width);
    top = along(opener.top, opener.bottom - size.height, size.height, view.height);
  } else {
    const start = align === "start" ? opener.left : opener.right - width;
    left = start + shiftInside({ left: start, right: start + width }, { left: EDGE, right: view.width - EDGE });
    const below = opener.bottom + gap;
    const above = opener.top - gap - size.height;
    top = side === "below" ? along(below, above, size.height, view.height) : along(above, below, size.height, view.height);
  }
  const room = view.height - 2 * EDGE;
  return size.height > room ? { left, top, maxHeight: room } : { left, top };
}
