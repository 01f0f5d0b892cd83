import { expect, it } from "vitest";
import { shiftInside } from "./menuPlacement";

it.each([
  ["inside", { left: 300, right: 560 }, 0],
  ["past the right edge", { left: 640, right: 900 }, -200],
  ["past the left edge", { left: 80, right: 340 }, 20],
  ["wider than the list, past its right edge", { left: 200, right: 800 }, -100],
])("a menu %s moves by the least that brings it in", (_, menu, shift) => {
  expect(shiftInside(menu, { left: 100, right: 700 })).toBe(shift);
});
