import { describe, expect, it } from "vitest";
import { PRESS_CLEARANCE, roomGivenBack } from "./decidedRoom";

describe("the room a decided card gives back", () => {
  // A card 231 px tall; what lies above it ends at `above` in the window.
  it.each<[string, number, number | undefined, number | undefined, number]>([
    ["decided from the keyboard, with nothing below: all of it", 240, undefined, undefined, 231],
    ["pressed: what comes down stops short of the press", 240, 471, undefined, 471 - PRESS_CLEARANCE - 240],
    ["pressed far below what lies above: all of it", 0, 700, undefined, 231],
    ["something below, kept in its place: no more than the list scrolls back", 240, 471, 52, 52],
    ["something below, at the list's top: nothing", 240, undefined, 0, 0],
    ["what lies above already reaches the press: nothing", 465, 471, undefined, 0],
  ])("%s", (_name, above, avoid, scrollable, expected) => {
    expect(roomGivenBack(231, above, avoid, scrollable)).toBe(expected);
  });
});
