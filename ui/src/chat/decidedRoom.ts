// The room an approval card leaves once it is decided while others still wait. Kept whole, it was
// an empty band where the list had more to show; the list gives it back instead: what lies below the
// room keeps its place, and what lies above it comes down into it, as far as it can without
// reaching the point of the press that decided the card (what lands under a pointer that has not
// moved would take its next press). Where what lies above cannot come further, what lies below comes
// up, short of the press too, unless it is a card still waiting. Only the place under that point
// stays empty.

export const GIVE_ROOM_BACK = "kavro-give-room-back";

/** How far what comes down into the room stays above the point of the press. */
export const PRESS_CLEARANCE = 12;

export type RoomRequest = {
  /** The height in the window of the press that decided the card, when a pointer made it. */
  avoid?: number;
  /** The room's height: as the card left it, then as the list leaves it. */
  height: number;
};

/** Where a room stands: the bottom of what is drawn above it and the top of what is drawn below
 * it, in the window (none below: the room ends the list), whether that is a card still waiting, and
 * how far the list can scroll back. */
export type RoomSurroundings = { above: number; below?: number; cardBelow?: boolean; scrollable: number };

/**
 * How a room of `height` is given back: `down`, what lies above it coming down (the list scrolling
 * back as much when something lies below, which keeps its place), no further than brings its bottom
 * to `PRESS_CLEARANCE` over the press at `avoid`; then `up`, what lies below coming up by the rest,
 * as short of the press, unless it is a card still waiting.
 */
export function roomGivenBack(height: number, around: RoomSurroundings, avoid?: number): { down: number; up: number } {
  const { above, below } = around;
  const abovePress = avoid === undefined ? Infinity : avoid - PRESS_CLEARANCE - above;
  const down = Math.max(0, Math.min(height, abovePress, below === undefined ? Infinity : around.scrollable));
  if (below === undefined || around.cardBelow) return { down, up: 0 };
  const belowPress = avoid === undefined ? Infinity : below - PRESS_CLEARANCE - avoid;
  return { down, up: Math.max(0, Math.min(height - down, belowPress)) };
}

/** Asks the list that holds `room` to give back what it can of it; the list leaves the room at the
 * height it answers (before it moves anything else, in the same drawing). */
export function giveRoomBack(room: HTMLElement, height: number, avoid?: number): number {
  const request: RoomRequest = { avoid, height };
  room.dispatchEvent(new CustomEvent<RoomRequest>(GIVE_ROOM_BACK, { bubbles: true, detail: request }));
  return request.height;
}
