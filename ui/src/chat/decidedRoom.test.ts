import { describe, expect, it } from "vitest";
import { PRESS_CLEARANCE, roomGivenBack, type RoomSurroundings } from "./decidedRoom";

describe("the room a decided card gives back", () => {
  // A card 231 px tall, from 240 to 471 px in the window; what lies above it ends at 190.
  const at = (around: Partial<RoomSurroundings>): RoomSurroundings => ({ above: 190, scrollable: 1000, ...around });
  it.each<[string, RoomSurroundings, number | undefined, { down: number; up: number }]>([
    ["decided from the keyboard, ending the list: all of it from above", at({}), undefined, { down: 231, up: 0 }],
    ["pressed, ending the list: what comes down stops short of the press", at({}), 420, { down: 420 - PRESS_CLEARANCE - 190, up: 0 }],
    ["pressed far below what lies above: all of it", at({ above: 0 }), 460, { down: 231, up: 0 }],
    ["a card waiting below keeps its place: no more than the list scrolls back", at({ below: 521, cardBelow: true, scrollable: 52 }), 440, { down: 52, up: 0 }],
    ["what lies below, not a card, comes up by the rest, short of the press", at({ below: 521, scrollable: 52 }), 440, { down: 52, up: 521 - PRESS_CLEARANCE - 440 }],
    ["from the keyboard, at the list's top: what lies below comes up by all of it", at({ below: 521, scrollable: 0 }), undefined, { down: 0, up: 231 }],
    ["what lies above already reaches the press: only what lies below moves", at({ above: 430, below: 521 }), 440, { down: 0, up: 69 }],
  ])("%s", (_name, around, avoid, expected) => {
    expect(roomGivenBack(231, around, avoid)).toEqual(expected);
  });
});
