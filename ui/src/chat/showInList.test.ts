import { describe, expect, it } from "vitest";
import { placeInView, showDistance } from "./showInList";

// A view from 100 to 700 in the window; the margin kept to its edges is 12 px.
const view = { top: 100, bottom: 700 };

describe("placeInView", () => {
  it.each([
    ["a card above the view comes to its top", -150, 230, undefined, 112],
    ["a card below the view comes to its bottom", 900, 230, undefined, 458],
    ["a card already whole in view stays", 300, 230, undefined, 300],
    ["the press below the card's place at the top leaves it there", -150, 230, 650, 112],
    ["a press where the card would land at the top sends it just below the press", -150, 230, 200, 201],
    ["a press where the card would land at the bottom sends it just above the press", 900, 230, 600, 369],
    ["with no room either side of the press, the card goes to the nearest place", -150, 500, 400, 112],
    ["a card taller than the view goes to its top", -150, 800, undefined, 112],
  ])("%s", (_name, at, height, avoid, top) => {
    expect(placeInView(at, height, view, avoid)).toBe(top);
  });
});

const boxed = (top: number, height: number) => ({ getBoundingClientRect: () => ({ top, bottom: top + height, height }) }) as unknown as Element;

describe("showDistance", () => {
  const list = boxed(100, 600);

  it.each([
    ["nothing to show", [], 0],
    ["the first candidate out of view, none in it", [boxed(-150, 230), boxed(-400, 230)], -262],
    ["another candidate whole in view", [boxed(-150, 230), boxed(400, 230)], 0],
    ["a candidate half in view counts as out of it", [boxed(50, 230)], -62],
  ])("%s", (_name, candidates, distance) => {
    expect(showDistance(list, { candidates })).toBe(distance);
  });
});
