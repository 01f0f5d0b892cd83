import { describe, expect, it } from "vitest";
import { placeMenu, shiftInside, type Box } from "./menuPlacement";

it.each([
  ["inside", { left: 300, right: 560 }, 0],
  ["past the right edge", { left: 640, right: 900 }, -200],
  ["past the left edge", { left: 80, right: 340 }, 20],
  ["wider than the list, past its right edge", { left: 200, right: 800 }, -100],
])("a menu %s moves by the least that brings it in", (_, menu, shift) => {
  expect(shiftInside(menu, { left: 100, right: 700 })).toBe(shift);
});

const view = { width: 1280, height: 800 };
const button = (left: number, top: number): Box => ({ left, top, right: left + 28, bottom: top + 28 });

describe("placeMenu", () => {
  it.each([
    // [what, opener, size, side, align, placement]
    ["below its button when it fits", button(100, 100), { width: 240, height: 300 }, "below", "start", { left: 100, top: 132 }],
    ["above its button at the window's foot", button(100, 700), { width: 240, height: 300 }, "below", "start", { left: 100, top: 396 }],
    ["above a message's button when it fits", button(300, 500), { width: 260, height: 120 }, "above", "start", { left: 300, top: 376 }],
    ["below a message's button under the heading", button(300, 90), { width: 260, height: 120 }, "above", "start", { left: 300, top: 122 }],
    ["lined up with its button's right edge", button(1200, 40), { width: 240, height: 300 }, "below", "end", { left: 988, top: 72 }],
    ["shifted in from the right edge", button(1150, 700), { width: 420, height: 200 }, "above", "start", { left: 854, top: 496 }],
    ["shifted in from the left edge", button(2, 300), { width: 240, height: 100 }, "below", "end", { left: 6, top: 332 }],
    ["beside a row", button(200, 100), { width: 235, height: 290 }, "right", "start", { left: 232, top: 100 }],
    ["beside a low row, its foot on the row's", button(200, 760), { width: 235, height: 290 }, "right", "start", { left: 232, top: 498 }],
    ["left of a row at the right edge", button(1150, 100), { width: 235, height: 290 }, "right", "start", { left: 911, top: 100 }],
    ["inside when neither side has room", button(100, 380), { width: 240, height: 500 }, "below", "start", { left: 100, top: 294 }],
    ["scrolling when taller than the window", button(100, 380), { width: 240, height: 900 }, "below", "start", { left: 100, top: 6, maxHeight: 788 }],
  ] as const)("opens %s", (_, opener, size, side, align, placement) => {
    expect(placeMenu(opener, size, view, side, align)).toEqual(placement);
  });

  it.each([
    // [what, opener, size, placement]; the list shows 300 to 1000 across and 120 to 700 down.
    ["above its button inside the list", button(400, 500), { width: 260, height: 120 }, { left: 400, top: 376 }],
    ["below its button where the list's top (the heading) would cut it", button(400, 140), { width: 260, height: 120 }, { left: 400, top: 172 }],
    ["shifted in from the list's right edge, not the window's", button(900, 500), { width: 260, height: 120 }, { left: 734, top: 376 }],
    ["scrolling in the list's height, not the window's", button(400, 300), { width: 260, height: 700 }, { left: 400, top: 126, maxHeight: 568 }],
  ] as const)("opens %s", (_, opener, size, placement) => {
    expect(placeMenu(opener, size, view, "above", "start", 4, { left: 300, top: 120, right: 1000, bottom: 700 })).toEqual(placement);
  });

  it("takes the whole window when the list it belongs to is scrolled out of it", () => {
    expect(placeMenu(button(100, 700), { width: 240, height: 300 }, view, "below", "start", 4, { left: 0, top: 900, right: 400, bottom: 1400 })).toEqual({
      left: 100,
      top: 396,
    });
  });

  it("keeps every item of a menu inside the window whatever its opener", () => {
    for (const side of ["below", "above", "right"] as const)
      for (let x = 0; x < view.width; x += 97)
        for (let y = 0; y < view.height; y += 53) {
          const size = { width: 260, height: 330 };
          const place = placeMenu(button(x, y), size, view, side);
          expect(place.left).toBeGreaterThanOrEqual(0);
          expect(place.top).toBeGreaterThanOrEqual(0);
          expect(place.left + size.width).toBeLessThanOrEqual(view.width);
          expect(place.top + (place.maxHeight ?? size.height)).toBeLessThanOrEqual(view.height);
        }
  });
});
