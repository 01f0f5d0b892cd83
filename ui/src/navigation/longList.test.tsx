import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";

// A home of 3,000 chats, "Chat 2999" the newest and shown, "Chat 0000" the oldest.
const COUNT = 3000;
const nameOf = (n: number) => `Chat ${String(n).padStart(4, "0")}`;
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], snapshot: {} as Record<string, unknown> }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(bridge.snapshot);
    return Promise.resolve(null);
  }),
}));

// The rows' working-out, counted: a turn's start and events must not sort 3,000 chats again.
const sections = vi.hoisted(() => ({ made: 0 }));
vi.mock("./sidebarRules", async (original) => {
  const rules = await original<typeof import("./sidebarRules")>();
  return {
    ...rules,
    nextChatSections: (...args: Parameters<typeof rules.nextChatSections>) => {
      sections.made += 1;
      return rules.nextChatSections(...args);
    },
  };
});

// Each row drawn reads its chat's name as it is drawn: counted, to tell which rows were drawn again.
const names = vi.hoisted(() => ({ read: [] as string[] }));
vi.mock("../chat/derive", async (original) => {
  const derive = await original<typeof import("../chat/derive")>();
  return {
    ...derive,
    shownChatName: (name: string) => {
      names.read.push(name);
      return derive.shownChatName(name);
    },
  };
});

import { endRun, patchRun, resetChatPin, startRun, useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { DesktopMenuBar } from "./DesktopMenuBar";
import { NavigationShell } from "./NavigationShell";
import { useChatTrash } from "./chatTrash";
import { drawnRuns, rowsPerPage } from "./rowWindow";

const ROW = 32;
const VIEW = 320;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

/**
 * The list laid out as the page does: rows 32 px high in a view 320 px high, scrolled by `scroll`,
 * each row's place in its group standing for its place in the list (one group holds every chat);
 * a row scrolled into view moves the view as little as it takes.
 */
function layOut() {
  const list = document.querySelector<HTMLElement>(".sidebar-sections")!;
  let top = 0;
  Object.defineProperty(list, "clientHeight", { configurable: true, get: () => VIEW });
  Object.defineProperty(list, "scrollTop", { configurable: true, get: () => top, set: (value: number) => (top = value) });
  const rowTop = (node: Element) => (Number(node.closest(".conversation-row")?.getAttribute("aria-posinset")) - 1) * ROW - top;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this.closest(".conversation-row")) return new DOMRect(0, rowTop(this), 200, ROW);
    if (this.matches(".row-window[data-rows=recent]")) return new DOMRect(0, -top, 200, COUNT * ROW);
    return new DOMRect(0, 0, 200, 0);
  });
  const scroll = (to: number) => {
    top = to;
    list.dispatchEvent(new Event("scroll"));
  };
  Element.prototype.scrollIntoView = function (this: Element) {
    const at = rowTop(this) + top;
    if (at < top) scroll(at);
    else if (at + ROW > top + VIEW) scroll(at + ROW - VIEW);
  };
  act(() => {
    fireEvent.scroll(list);
  });
  return scroll;
}

const drawnRows = () => Array.from(document.querySelectorAll<HTMLElement>(".sidebar-sections .conversation-row"));
const place = (node: Element | null) => Number(node?.closest(".conversation-row")?.getAttribute("aria-posinset"));
const rowAt = (at: number) => drawnRows().find((row) => place(row) === at)?.querySelector<HTMLElement>(".conversation-select");
const press = (key: string, init: KeyboardEventInit = {}) => {
  const target = document.activeElement!;
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
};

describe("which rows are drawn", () => {
  it.each([
    ["at the top: the view and half a view below", 100, { offset: 0, top: 0 }, [], [{ from: 0, to: 15 }]],
    ["half way: half a view on either side", 3000, { offset: 0, top: 32_000 }, [], [{ from: 995, to: 1015 }]],
    ["a kept row far above stands apart", 3000, { offset: 0, top: 32_000 }, [3], [{ from: 3, to: 4 }, { from: 995, to: 1015 }]],
    ["a kept row beside the view joins it", 3000, { offset: 0, top: 32_000 }, [1015], [{ from: 995, to: 1016 }]],
    ["a group below the view: its kept row only", 3000, { offset: 10_000, top: 0 }, [0, 5000], [{ from: 0, to: 1 }]],
    ["a group above the view: nothing", 40, { offset: 0, top: 5_000 }, [], []],
    ["a short group: every row", 8, { offset: 0, top: 0 }, [], [{ from: 0, to: 8 }]],
  ])("%s", (_name, count, at, kept, expected) => {
    expect(drawnRuns(count, { ...at, rowHeight: ROW, height: VIEW }, kept)).toEqual(expected);
  });

  it.each([
    [320, 32, 9],
    [20, 32, 1],
    [320, 0, 1],
  ])("a view %i px high of rows %i px high pages by %i rows", (height, row, expected) => {
    expect(rowsPerPage(height, row)).toBe(expected);
  });
});

describe("a list of 3,000 chats", () => {
  beforeEach(() => {
    drawEveryShownElement();
    bridge.calls = [];
    bridge.snapshot = {
      selected: `c${COUNT - 1}`,
      conversations: Array.from({ length: COUNT }, (_, n) => ({ id: `c${n}`, name: nameOf(n), messages: [{ role: "user", content: "Hola" }] })),
      chat_metadata: Object.fromEntries(Array.from({ length: COUNT }, (_, n) => [`c${n}`, { updated: 1000 + n }])),
    };
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useChatTrash.setState({ notice: null, picked: [], anchor: undefined });
    useWorkspaceStore.setState({ projects: [], view: "chat" });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  it("draws the rows near the view, with blocks that keep the list's whole height, and tells each row's place", async () => {
    render(<NavigationShell />);
    await settle();
    const scroll = layOut();
    const blocks = () => Array.from(document.querySelectorAll<HTMLElement>(".row-gap")).reduce((sum, node) => sum + parseFloat(node.style.height), 0);
    for (const top of [0, 1500 * ROW, (COUNT - 10) * ROW]) {
      act(() => scroll(top));
      const rows = drawnRows();
      expect(rows.length).toBeLessThanOrEqual(2 * VIEW / ROW + 3);
      expect(rows.every((row) => row.getAttribute("aria-setsize") === String(COUNT))).toBe(true);
      // Those in view are drawn; with the blocks they stand for all 3,000.
      expect(rows.map(place)).toEqual(expect.arrayContaining([top / ROW + 1, top / ROW + 10]));
      expect(blocks() + rows.length * ROW).toBe(COUNT * ROW);
      // The shown chat's row, the list's stop of Tab, stays wherever the view is.
      expect(rowAt(1)?.tabIndex).toBe(0);
    }
    expect(screen.getByRole("list", { name: "Recientes" })).toBeTruthy();
  });

  it("marks a chat's row as working while its turn starts and goes on, without working the 3,000 rows out again", async () => {
    render(<NavigationShell />);
    await settle();
    layOut();
    const working = () => rowAt(1)?.closest(".conversation-row")?.hasAttribute("data-working");
    expect(working()).toBe(false);
    const before = sections.made;
    act(() => startRun(`c${COUNT - 1}`, { optimistic: "Hola otra vez" }));
    expect(working()).toBe(true);
    for (const stage of ["Pensando…", "Escribiendo…", "Revisando…"]) act(() => patchRun(`c${COUNT - 1}`, { stage }));
    expect(working()).toBe(true);
    act(() => endRun(`c${COUNT - 1}`));
    expect(working()).toBe(false);
    expect(sections.made).toBe(before);
    // A change to the chats themselves is worked out again: the newest chat renamed shows its name.
    act(() => {
      const data = useChatStore.getState().data!;
      const conversations = data.conversations!.map((chat) => (chat.id === `c${COUNT - 1}` ? { ...chat, name: "Renombrado" } : chat));
      useChatStore.setState({ data: { ...data, conversations } });
    });
    expect(rowAt(1)?.textContent).toContain("Renombrado");
    expect(sections.made).toBeGreaterThan(before);
  });

  it("draws again only the row a turn's start, its events or a rename changed, not every row in view", async () => {
    render(<NavigationShell />);
    await settle();
    layOut();
    expect(drawnRows().length).toBeGreaterThanOrEqual(10);
    const newest = nameOf(COUNT - 1);
    names.read = [];
    act(() => startRun(`c${COUNT - 1}`, { optimistic: "Hola otra vez" }));
    for (const stage of ["Pensando…", "Escribiendo…"]) act(() => patchRun(`c${COUNT - 1}`, { stage }));
    act(() => endRun(`c${COUNT - 1}`));
    // The working row drawn as its turn starts and as it ends; no other row.
    expect(names.read.filter((name) => name !== newest)).toEqual([]);
    expect(names.read.length).toBeLessThanOrEqual(4);
    names.read = [];
    act(() => {
      const data = useChatStore.getState().data!;
      const conversations = data.conversations!.map((chat) => (chat.id === `c${COUNT - 2}` ? { ...chat, name: "Renombrado" } : chat));
      useChatStore.setState({ data: { ...data, conversations } });
    });
    expect(rowAt(2)?.textContent).toContain("Renombrado");
    expect(names.read.filter((name) => name !== "Renombrado")).toEqual([]);
  });

  it("walks every row by keys, drawing the one it reaches in view, and keeps the focused row drawn as the view moves away", async () => {
    render(<NavigationShell />);
    await settle();
    const scroll = layOut();
    act(() => rowAt(1)!.focus());
    const lastDrawn = Math.max(...drawnRows().map(place));
    const steps: Array<[string, number, string]> = [
      ["End", COUNT, nameOf(0)],
      ["ArrowUp", COUNT - 1, nameOf(1)],
      ["PageUp", COUNT - 10, nameOf(10)],
      ["Home", 1, nameOf(COUNT - 1)],
      ["ArrowDown", 2, nameOf(COUNT - 2)],
      // From the last row drawn to the next.
      ["focus", lastDrawn, nameOf(COUNT - lastDrawn)],
      ["ArrowDown", lastDrawn + 1, nameOf(COUNT - 1 - lastDrawn)],
      ["PageDown", lastDrawn + 10, nameOf(COUNT - 10 - lastDrawn)],
    ];
    for (const [key, expected, name] of steps) {
      if (key === "focus") act(() => rowAt(expected)!.focus());
      else press(key);
      const focused = document.activeElement;
      expect({ key, at: place(focused), name: focused?.textContent }).toEqual({ key, at: expected, name });
      // In view, with the rows around it.
      expect(drawnRows().length).toBeLessThanOrEqual(2 * VIEW / ROW + 3);
      expect(rowAt(Math.max(1, expected - 5))).toBeTruthy();
    }
    // Scrolled far from it by the wheel: the focused row stays in the page and keeps the focus.
    const focused = document.activeElement;
    act(() => scroll(2000 * ROW));
    expect(focused?.isConnected).toBe(true);
    expect(document.activeElement).toBe(focused);
    expect(rowAt(2001)).toBeTruthy();
    press("ArrowDown");
    expect(place(document.activeElement)).toBe(lastDrawn + 11);
  });

  it("acts on a far row by keys: Delete sends it to the Papelera, F2 renames it", async () => {
    render(
      <>
        <DesktopMenuBar />
        <NavigationShell />
      </>,
    );
    await settle();
    layOut();
    act(() => rowAt(1)!.focus());
    press("End");
    press("ArrowUp");
    press("Delete");
    await settle();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => [call.args.action, call.args.id])).toEqual([["trash", "c1"]]);
    act(() => rowAt(COUNT)!.focus());
    press("F2");
    const dialog = screen.getByRole("dialog", { name: "Cambiar nombre" });
    const field = within(dialog).getByRole("textbox") as HTMLInputElement;
    expect(field.value).toBe(nameOf(0));
    fireEvent.change(field, { target: { value: "El más antiguo" } });
    fireEvent.submit(field.closest("form")!);
    await settle();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => [call.args.action, call.args.id, call.args.value])).toContainEqual(["rename", "c0", "El más antiguo"]);
  });

  it("keeps the picked rows picked as they scroll away and back, and Shift+click picks through rows not drawn", async () => {
    render(<NavigationShell />);
    await settle();
    const scroll = layOut();
    fireEvent.click(rowAt(2)!, { ctrlKey: true });
    act(() => scroll(1500 * ROW));
    expect(rowAt(2)).toBeUndefined();
    fireEvent.click(rowAt(1503)!, { shiftKey: true });
    expect(screen.getByRole("toolbar").textContent).toContain("1502 seleccionados");
    expect(rowAt(1503)!.closest(".conversation-row")!.classList.contains("picked")).toBe(true);
    act(() => scroll(0));
    expect(drawnRows().map((row) => [place(row), row.classList.contains("picked")]).slice(0, 3)).toEqual([
      [1, false],
      [2, true],
      [3, true],
    ]);
    // The picked ones are those between, in the list's order.
    const picked = useChatTrash.getState().picked;
    expect([picked.length, picked[0], picked[picked.length - 1]]).toEqual([1502, `c${COUNT - 2}`, `c${COUNT - 1503}`]);
  });
});
