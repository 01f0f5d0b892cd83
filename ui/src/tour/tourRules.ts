// Where the tour's spotlight and card go, and whether the tour was seen.
export const TOUR_KEY = "kavro-guia-v1";
export const SPOT_PADDING = 6;
export const CARD_GAP = 14;
export const CARD_WIDTH = 360;
export const EDGE = 12;
export const FIRST_CARD_HEIGHT = 220;
export const AUTO_START_MS = 800;

export type Rect = { x: number; y: number; width: number; height: number };
export type Viewport = { width: number; height: number };

export function cardWidth(view: Viewport): number {
  return Math.min(CARD_WIDTH, view.width - 24);
}

/**
 * The spotlight over an element's box, grown by the padding and kept inside the window (an element
 * reaching the window's edge is lit up to that edge, its frame in sight); none for a box too small
 * or wholly outside the window.
 */
export function spotlight(box: { left: number; top: number; width: number; height: number } | null, view: Viewport): Rect | null {
  if (!box || box.width < 2 || box.height < 2) return null;
  const right = box.left + box.width;
  const bottom = box.top + box.height;
  if (bottom < 0 || box.top > view.height || right < 0 || box.left > view.width) return null;
  const x = Math.max(0, box.left - SPOT_PADDING);
  const y = Math.max(0, box.top - SPOT_PADDING);
  return { x, y, width: Math.min(view.width, right + SPOT_PADDING) - x, height: Math.min(view.height, bottom + SPOT_PADDING) - y };
}

/** The card beside the spotlight (right, left, below, above), or centred without one. */
export function cardPosition(spot: Rect | null, cardHeight: number, view: Viewport): { left: number; top: number } {
  const W = cardWidth(view);
  const H = cardHeight;
  if (!spot) return { left: (view.width - W) / 2, top: Math.max(EDGE, (view.height - H) / 2) };
  const fitY = (v: number) => Math.min(Math.max(EDGE, v), view.height - H - EDGE);
  const fitX = (v: number) => Math.min(Math.max(EDGE, v), view.width - W - EDGE);
  const { x, y, width, height } = spot;
  if (x + width + CARD_GAP + W <= view.width - EDGE) return { left: x + width + CARD_GAP, top: fitY(y + height / 2 - H / 2) };
  if (x - CARD_GAP - W >= EDGE) return { left: x - CARD_GAP - W, top: fitY(y) };
  if (y + height + CARD_GAP + H <= view.height - EDGE) return { left: fitX(x + width / 2 - W / 2), top: y + height + CARD_GAP };
  return { left: fitX(x + width / 2 - W / 2), top: fitY(y - CARD_GAP - H) };
}

/** Seen when the key exists, whatever it holds; a storage that cannot be read counts as seen. */
export function tourSeen(storage: Pick<Storage, "getItem">): boolean {
  try {
    return storage.getItem(TOUR_KEY) !== null;
  } catch {
    return true;
  }
}

export function storeTourEnd(storage: Pick<Storage, "setItem">, how: "finished" | "skipped", at: Date): void {
  try {
    storage.setItem(TOUR_KEY, JSON.stringify({ done: true, how, at: at.toISOString() }));
  } catch {
    // The tour shows again at the next start; nothing else depends on the record.
  }
}
