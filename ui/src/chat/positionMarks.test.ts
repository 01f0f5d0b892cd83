import { describe, expect, it } from "vitest";
import { nearestMark, pixelColumns, sharedColumns } from "./positionMarks";

/** The mark each whole column of the bar falls on, left to right. */
const columnsToMarks = (widths: number[]) => widths.flatMap((width, mark) => new Array<number>(width).fill(mark));

describe("sharedColumns", () => {
  // Chats longer than their bar: both ends reachable, every column on the mark nearest to it.
  it.each([
    [2000, 426],
    [2000, 427],
    [2000, 640],
    [2000, 860],
    [861, 860],
    [3, 2],
    [100_000, 300],
  ])("gives %i marks on a bar of %i pixels each pixel's nearest mark, the first and last included", (count, columns) => {
    const widths = sharedColumns(count, columns)!;
    expect(widths).toHaveLength(count);
    const marks = columnsToMarks(widths);
    expect(marks).toHaveLength(columns);
    expect(marks[0]).toBe(0);
    expect(marks[columns - 1]).toBe(count - 1);
    marks.forEach((mark, column) => {
      const place = (column * (count - 1)) / (columns - 1);
      expect(Math.abs(mark - place)).toBeLessThanOrEqual(0.5);
    });
  });

  it.each([
    [80, 426],
    [426, 426],
    [1, 860],
    [0, 426],
    [5, 1],
  ])("leaves %i marks on a bar of %i pixels to share it by themselves", (count, columns) => {
    expect(sharedColumns(count, columns)).toBeNull();
  });
});

describe("pixelColumns", () => {
  it.each([
    [100, 526, 426],
    [100.5, 526.5, 426],
    [100.9, 527.1, 427],
    [100.25, 526.2, 426],
    [10, 10, 0],
  ])("counts the pixels whose left edge lies in a box from %f to %f: %i", (left, right, columns) => {
    expect(pixelColumns({ left, right })).toBe(columns);
  });
});

describe("nearestMark", () => {
  const box = (left: number, right: number) => ({ left, right });
  it.each([
    ["past the last of a few marks", [box(10, 19), box(19, 28), box(28, 37)], 300, 2],
    ["before the first", [box(10, 19), box(19, 28)], 2, 0],
    ["on a mark", [box(10, 19), box(19, 28), box(28, 37)], 20, 1],
    ["one pixel past marks that end short of the bar", [box(0, 1), box(1, 1), box(1, 2)], 2, 2],
    ["beside marks of no width", [box(0, 1), box(1, 1), box(1, 1), box(1, 2)], 1.5, 3],
  ])("takes the mark drawn nearest to a press %s", (_, boxes, x, expected) => {
    expect(nearestMark(boxes, x)).toBe(expected);
  });
});
