import { expect, it } from "vitest";
import { opensBelow, shiftInside } from "./menuPlacement";

it.each([
  ["inside", { left: 300, right: 560 }, 0],
  ["past the right edge", { left: 640, right: 900 }, -200],
  ["past the left edge", { left: 80, right: 340 }, 20],
  ["wider than the list, past its right edge", { left: 200, right: 800 }, -100],
])("a menu %s moves by the least that brings it in", (_, menu, shift) => {
  expect(shiftInside(menu, { left: 100, right: 700 })).toBe(shift);
});

it.each([
  // The list shows 100 to 700; the menu is 140 tall above a button 30 tall.
  ["fits above", { top: 400, bottom: 540 }, { top: 575, bottom: 605 }, false],
  ["cut by the top, more room below", { top: 60, bottom: 200 }, { top: 235, bottom: 265 }, true],
  ["cut by the top, less room below", { top: 60, bottom: 200 }, { top: 235, bottom: 690 }, false],
])("a menu that %s opens below its button", (_, menu, opener, below) => {
  expect(opensBelow(menu, opener, { top: 100, bottom: 700 })).toBe(below);
});
