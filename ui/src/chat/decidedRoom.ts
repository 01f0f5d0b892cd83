// The room an approval card leaves once it is decided while others still wait. Kept whole, it was
// an empty band where the list had more to show; the list gives it back instead: what lies below the
// room keeps its place, and what lies above it comes down into it, as far as it can without
// reaching the point of the press that decided the card (what lands under a pointer that has not
// moved would take its next press). Only the place under that point stays empty.

export const GIVE_ROOM_BACK = "kavro-give-room-back";

/** How far what comes down into the room stays above the point of the press. */
export const PRESS_CLEARANCE = 12;

export type RoomRequest = {
  /** The height in the window of the press that decided the card, when a pointer made it. */
  avoid?: number;
  /** The room's height: as the card left it, then as the list leaves it. */
  height: number;
};

/**
 * How much of a room of `height` is given back: all of it, but no more than brings the bottom of
 * what lies above it (`above`, in the window) to `PRESS_CLEARANCE` over the press at `avoid`, nor,
 * when something lies below the room, more than the list can scroll back (`scrollable`) to keep that
 * in its place.
 */
export function roomGivenBack(height: number, above: number, avoid: number | undefined, scrollable = Infinity): number {
  const press = avoid === undefined ? Infinity : avoid - PRESS_CLEARANCE - above;
  return Math.max(0, Math.min(height, press, scrollable));
}

/** Asks the list that holds `room` to give back what it can of it; the list leaves the room at the
 * height it answers (before it moves anything else, in the same drawing). */
export function giveRoomBack(room: HTMLElement, height: number, avoid?: number): number {
  const request: RoomRequest = { avoid, height };
  room.dispatchEvent(new CustomEvent<RoomRequest>(GIVE_ROOM_BACK, { bubbles: true, detail: request }));
  return request.height;
}
