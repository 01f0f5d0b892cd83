import { describe, expect, it } from "vitest";
import { canvasPoint, cropArea, loadedSize, pushUndo, resizeTarget, TOO_LARGE_SIDE } from "./editorBounds";

describe("the image editor's bounds", () => {
  it("loads a picture at most 4096 per side and 8 MP", () => {
    const rows: Array<[number, number, number, number]> = [
      [10000, 2000, 4096, 819],
      [4000, 3000, 3266, 2449],
      [800, 600, 800, 600],
      [100000, 1, 4096, 1],
    ];
    for (const [width, height, w, h] of rows) expect(loadedSize(width, height), `${width}×${height}`).toEqual({ width: w, height: h });
  });

  it("keeps the newest three snapshots that fit in 20,000,000 characters", () => {
    let stack: string[] = [];
    for (const snapshot of ["s1", "s2", "s3", "s4"]) stack = pushUndo(stack, snapshot);
    expect(stack).toEqual(["s2", "s3", "s4"]);
    const big = "x".repeat(9_000_000);
    expect(pushUndo([big, big], "y".repeat(2_000_001))).toEqual([big, "y".repeat(2_000_001)]);
    expect(pushUndo([big], big)).toEqual([big, big]);
  });

  it("resizes by width keeping the proportions, within 4096 per side", () => {
    const rows: Array<[{ width: number; height: number }, string, unknown]> = [
      [{ width: 1000, height: 100 }, "4096", { width: 4096, height: 410 }],
      [{ width: 100, height: 1000 }, "500", { error: TOO_LARGE_SIDE }],
      [{ width: 100, height: 1000 }, "409", { width: 409, height: 4090 }],
      [{ width: 300, height: 1 }, "1", { width: 1, height: 1 }],
      [{ width: 100, height: 100 }, "0", undefined],
      [{ width: 100, height: 100 }, "4097", undefined],
      [{ width: 100, height: 100 }, "12.5", undefined],
      [{ width: 100, height: 100 }, "", undefined],
    ];
    for (const [size, text, expected] of rows) expect(resizeTarget(size, text), `${size.width}×${size.height} → ${text}`).toEqual(expected);
  });

  it("crops only a selection of at least 2 × 2 pixels, rounded down", () => {
    expect(cropArea({ x: 10.7, y: 3.2, width: 1.9, height: 40 })).toBeUndefined();
    expect(cropArea({ x: 10.7, y: 3.2, width: 2.4, height: 40.9 })).toEqual({ x: 10, y: 3, width: 2, height: 40 });
    expect(cropArea(undefined)).toBeUndefined();
  });

  it("maps a pointer to canvas pixels, clamped into the canvas", () => {
    const shown = { left: 100, top: 50, width: 200, height: 100 };
    const canvas = { width: 800, height: 400 };
    expect(canvasPoint({ x: 150, y: 75 }, shown, canvas)).toEqual({ x: 200, y: 100 });
    expect(canvasPoint({ x: 20, y: 400 }, shown, canvas)).toEqual({ x: 0, y: 400 });
  });
});
