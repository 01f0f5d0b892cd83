import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

type Pending = { args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void };
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], held: [] as Pending[] }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(
    (cmd, args) =>
      new Promise((resolve, reject) => {
        bridge.calls.push({ cmd, args });
        bridge.held.push({ args, resolve, reject });
      }),
  ),
}));

import { setCatalogueLanguage } from "../i18n";
import { setMemoryMapOpen } from "../navigation/memoryMapOpen";
import { MemoryMap } from "./MemoryMap";

const memories = [
  { id: "a", text: "Usar Postgres", kind: "decision", topics: ["Base de datos"], confidence: 0.9, superseded: false, chat: "c1", chat_name: "Diseño", time: 0 },
  { id: "b", text: "¿Qué nube usamos?", kind: "question", topics: ["base de datos"], confidence: 0.8, superseded: false, chat: "c2", chat_name: "Plan", time: 0 },
];
const answer = async (value: unknown, fail = false) => {
  await act(async () => {
    const call = bridge.held.shift()!;
    if (fail) call.reject(value);
    else call.resolve(value);
  });
};
const summary = () => document.querySelector(".memory-summary")?.textContent ?? "";

describe("MemoryMap", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.held = [];
    act(() => setMemoryMapOpen(false));
  });
  afterEach(() => setCatalogueLanguage("es"));

  it("reads the pending chats into the map and shows the retry note when some failed", async () => {
    render(<MemoryMap />);
    act(() => setMemoryMapOpen(true));
    expect(summary()).toBe("Abriendo tu memoria…");
    await answer({ memories: [memories[0]], pending: 1, exchanges: 4 });
    expect(summary()).toContain("Leyendo 1 chat nuevo…");
    await answer({ memories, pending: 0, failed: 1, exchanges: 6 });
    expect(bridge.calls.map((call) => call.args.refresh)).toEqual([false, true]);
    expect(summary()).toBe(
      "Empezando · 2 memorias · 2 recordadas · 1 enlaces · sacadas de 6 intercambios · Algunos chats no se pudieron leer; se reintentará al volver a abrir.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Preguntar · 1" }));
    fireEvent.click(screen.getByRole("button", { name: "¿Qué nube usamos?" }));
    expect(screen.getByRole("heading", { name: "¿Qué nube usamos?" })).toBeTruthy();
    expect(document.querySelector(".memory-card")!.textContent).toContain("recordada en otros chats");
    expect(document.querySelector(".memory-card")!.textContent).toContain("80 %");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the map shown so far when the refresh fails, and drops answers after closing", async () => {
    render(<MemoryMap />);
    act(() => setMemoryMapOpen(true));
    await answer({ memories: [memories[0]], pending: 3 });
    expect(summary()).toContain("Leyendo 3 chats nuevos…");
    await answer("MEMORY_BUSY", true);
    expect(summary()).toBe("Empezando · 1 memorias · 0 recordadas · 0 enlaces · sacadas de 0 intercambios · MEMORY_BUSY");
    act(() => setMemoryMapOpen(false));
    act(() => setMemoryMapOpen(true));
    act(() => setMemoryMapOpen(false));
    await answer({ memories: [], pending: 0 });
    act(() => setMemoryMapOpen(true));
    // The previous result stays on screen until the new one arrives.
    expect(summary()).toContain("1 memorias");
  });

  it("dates a memory's card in the interface language", async () => {
    const view = render(<MemoryMap />);
    act(() => setMemoryMapOpen(true));
    await answer({ memories: [{ ...memories[1], time: new Date(2026, 11, 15, 10, 0).getTime() }], pending: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Preguntar · 1" }));
    fireEvent.click(screen.getByRole("button", { name: "¿Qué nube usamos?" }));
    const from = () => document.querySelector(".memory-card dd")!.textContent;
    expect(from()).toBe("«Plan» · 15 dic 2026");
    setCatalogueLanguage("pt-BR");
    view.rerender(<MemoryMap />);
    expect(from()).toBe("«Plan» · 15 de dez. de 2026");
    setCatalogueLanguage("en");
    view.rerender(<MemoryMap />);
    expect(from()).toBe("«Plan» · Dec 15, 2026");
  });

  it.each([
    { closing: "Escape", close: () => fireEvent.keyDown(window, { key: "Escape" }) },
    { closing: "its ✕", close: () => fireEvent.click(screen.getByTitle("Cerrar")) },
  ])("takes the focus as it opens and gives it back to what opened it when closed with $closing", ({ close }) => {
    render(
      <>
        <button type="button">Memoria</button>
        <MemoryMap />
      </>,
    );
    const opener = screen.getByRole("button", { name: "Memoria" });
    opener.getClientRects = () => [new DOMRect(0, 0, 40, 40)] as unknown as DOMRectList;
    opener.focus();
    act(() => setMemoryMapOpen(true));
    expect(document.activeElement).toBe(screen.getByRole("dialog", { name: "Mapa de memoria" }));
    // A press on the canvas leaves the focus on the page's body.
    act(() => (document.activeElement as HTMLElement).blur());
    act(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
