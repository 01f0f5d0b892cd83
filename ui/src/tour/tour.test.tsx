import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProductTour } from "./ProductTour";
import { TOUR_KEY, cardPosition, spotlight, tourSeen } from "./tourRules";

const view = { width: 1280, height: 800 };

describe("tour placement", () => {
  it.each([
    ["no spotlight: centred", null, view, { left: 460, top: 290 }],
    ["room on the right", { x: 100, y: 300, width: 40, height: 40 }, view, { left: 154, top: 210 }],
    ["no room on the right: left of it, kept inside", { x: 1000, y: 700, width: 200, height: 40 }, view, { left: 626, top: 568 }],
    ["narrow window: below", { x: 10, y: 50, width: 380, height: 40 }, { width: 400, height: 800 }, { left: 20, top: 104 }],
    ["narrow and low: above", { x: 10, y: 600, width: 380, height: 40 }, { width: 400, height: 800 }, { left: 20, top: 366 }],
    ["window smaller than the card", { x: 0, y: 0, width: 100, height: 100 }, { width: 300, height: 200 }, { left: 12, top: -32 }],
  ])("%s", (_, spot, viewport, expected) => {
    expect(cardPosition(spot, 220, viewport)).toEqual(expected);
  });

  it.each([
    [{ left: 10, top: 10, width: 1, height: 50 }, null],
    [{ left: 10, top: -100, width: 50, height: 50 }, null],
    [{ left: 1300, top: 10, width: 50, height: 50 }, null],
    [{ left: 10, top: 10, width: 50, height: 20 }, { x: 4, y: 4, width: 62, height: 32 }],
    // Reaching the window's edges: lit up to the edges, not past them.
    [{ left: 0, top: 400, width: 244, height: 400 }, { x: 0, y: 394, width: 250, height: 406 }],
    [{ left: 1200, top: 2, width: 80, height: 30 }, { x: 1194, y: 0, width: 86, height: 38 }],
  ])("spotlight over %j is %j", (box, expected) => {
    expect(spotlight(box, view)).toEqual(expected);
  });

  it("counts any stored value, and an unreadable storage, as seen", () => {
    expect(tourSeen({ getItem: () => null })).toBe(false);
    expect(tourSeen({ getItem: () => "garbage" })).toBe(true);
    expect(
      tourSeen({
        getItem: () => {
          throw new Error("SecurityError");
        },
      }),
    ).toBe(true);
  });
});

describe("ProductTour", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const stored = () => JSON.parse(window.localStorage.getItem(TOUR_KEY)!);

  it("starts by itself 800 ms after the chat shows, and Escape stores a skip", () => {
    render(<ProductTour ready />);
    act(() => void vi.advanceTimersByTime(799));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    const card = screen.getByRole("dialog", { name: "Bienvenido a KAVRO" });
    expect(card.textContent).toContain("1 de 20");
    expect(screen.getByRole("button", { name: "Empezar" })).toBe(document.activeElement);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stored()).toMatchObject({ done: true, how: "skipped" });
  });

  it("a stored record stops the automatic start but not the one from the help menu; the last step finishes", () => {
    window.localStorage.setItem(TOUR_KEY, "anything");
    render(<ProductTour ready />);
    act(() => void vi.advanceTimersByTime(5000));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent("kavro-open-guide")));
    for (let i = 0; i < 19; i += 1) fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "Listo" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Omitir" })).toBeNull();
    expect(screen.getByRole("button", { name: "Atrás" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stored()).toMatchObject({ done: true, how: "finished" });
  });

  it("leaving the chat view before 800 ms cancels the start", () => {
    const { rerender } = render(<ProductTour ready />);
    act(() => void vi.advanceTimersByTime(500));
    rerender(<ProductTour ready={false} />);
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
