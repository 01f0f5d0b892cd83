import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

type Pending = { cmd: string; resolve: (value: unknown) => void; reject: (error: unknown) => void };
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], held: [] as Pending[] }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(
    (cmd, args) =>
      new Promise((resolve, reject) => {
        bridge.calls.push({ cmd, args });
        bridge.held.push({ cmd, resolve, reject });
      }),
  ),
}));

import { useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { SettingsDialog } from "./SettingsDialog";

/** A system whose dark-mode and reduced-motion answers the test changes. */
function fakeSystem(initial: Record<string, boolean>) {
  const answers = { ...initial };
  const listeners = new Map<string, Set<(event: { matches: boolean }) => void>>();
  window.matchMedia = ((query: string) => ({
    get matches() {
      return answers[query] ?? false;
    },
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) => {
      if (!listeners.has(query)) listeners.set(query, new Set());
      listeners.get(query)!.add(listener);
    },
    removeEventListener: (_: string, listener: (event: { matches: boolean }) => void) => listeners.get(query)?.delete(listener),
  })) as unknown as typeof window.matchMedia;
  return (query: string, matches: boolean) => {
    answers[query] = matches;
    act(() => listeners.get(query)?.forEach((listener) => listener({ matches })));
  };
}

const DARK = "(prefers-color-scheme: dark)";
const REDUCED = "(prefers-reduced-motion: reduce)";
const root = () => document.documentElement;
const open = () => act(() => useWorkspaceStore.getState().update({ view: "settings" }));
/**
 * A section's button in the dialog's navigation, by its text. Not by its role: a role query weighs
 * the style of every element it looks at against the page's whole style sheet.
 */
const sectionButton = (name: RegExp) => within(document.querySelector<HTMLElement>(".settings-dialog nav")!).getByText(name, { selector: "button" });
const answerAll = async (answers: Record<string, unknown>) => {
  await act(async () => {
    for (const call of bridge.held.splice(0)) {
      if (answers[call.cmd] instanceof Error) call.reject(`${call.cmd} refused`);
      else call.resolve(answers[call.cmd]);
    }
  });
};

describe("SettingsDialog", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.held = [];
    useWorkspaceStore.setState({ view: "chat", flows: [] });
    useChatStore.setState({ data: undefined, error: "" });
  });
  afterEach(() => {
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it("applies the stored appearance at start and follows the system theme while closed", () => {
    window.localStorage.setItem("kavro-appearance-r8", JSON.stringify({ theme: "system", accent: "blue", intro: false }));
    const setSystem = fakeSystem({ [DARK]: true });
    render(<SettingsDialog />);
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(root().getAttribute("data-accent")).toBe("blue");
    expect(screen.queryByRole("dialog")).toBeNull();
    setSystem(DARK, false);
    expect(root().getAttribute("data-theme")).toBe("light");
    expect(JSON.parse(window.localStorage.getItem("kavro-appearance-r8")!).theme).toBe("system");
  });

  it("never plays the start-up animation under the system's reduced motion", () => {
    fakeSystem({ [REDUCED]: true });
    render(<SettingsDialog />);
    expect(screen.queryByRole("status", { name: "Animación de entrada" })).toBeNull();
    expect(root().getAttribute("data-reduced")).toBe("true");
    open();
    fireEvent.click(sectionButton(/Apariencia/));
    expect(screen.getByText<HTMLButtonElement>("Ver animación ↗", { selector: "button" }).disabled).toBe(true);
  });

  it("plays the animation once at start and hides it on skip", () => {
    fakeSystem({});
    render(<SettingsDialog />);
    fireEvent.click(screen.getByRole("button", { name: "Omitir" }));
    expect(screen.queryByRole("status", { name: "Animación de entrada" })).toBeNull();
  });

  it.each([
    ["wanted", {}, {}, true],
    ["turned off", { intro: false }, {}, false],
    ["under reduced motion", {}, { [REDUCED]: true }, false],
  ])("plays its whole length from the interface's first frame, however late the page started: %s", (_, stored, system, plays) => {
    vi.useFakeTimers();
    try {
      window.localStorage.setItem("kavro-appearance-r8", JSON.stringify(stored));
      fakeSystem(system);
      // A busy machine: the interface starts long after the page did.
      vi.spyOn(performance, "now").mockReturnValue(4000);
      render(<SettingsDialog />);
      const layer = () => screen.queryByRole("status", { name: "Animación de entrada" });
      expect(!!layer()).toBe(plays);
      // The root is marked while the layer shows (no scrollbar of the page shows through it).
      expect(root().classList.contains("startup-shown")).toBe(plays);
      act(() => vi.advanceTimersByTime(2599));
      expect(!!layer()).toBe(plays);
      act(() => vi.advanceTimersByTime(1));
      expect(layer()).toBeNull();
      expect(root().classList.contains("startup-shown")).toBe(false);
    } finally {
      vi.restoreAllMocks();
      vi.useRealTimers();
    }
  });

  it("without a chat calls nothing and shows unmeasured figures and the default mode", () => {
    fakeSystem({});
    render(<SettingsDialog />);
    open();
    expect(bridge.calls).toEqual([]);
    fireEvent.click(sectionButton(/Uso y tokens/));
    expect(screen.getAllByText("Sin medición")).toHaveLength(5);
    fireEvent.click(sectionButton(/Permisos/));
    expect(screen.getByText("Pedir autorización")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Actualizar estado/ })).toBeNull();
  });

  it("searches sections, keeping the shown section when nothing matches", () => {
    fakeSystem({});
    render(<SettingsDialog />);
    open();
    const search = screen.getByRole("textbox", { name: "Buscar en configuración" });
    fireEvent.change(search, { target: { value: "voz" } });
    expect(screen.getAllByRole("button", { name: /Audio y voz/ })).toHaveLength(1);
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Audio y voz");
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No hay secciones con ese nombre.")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Audio y voz");
  });

  it("loads the chat's state, marks observed capabilities, and drops answers that arrive after closing", async () => {
    fakeSystem({});
    useChatStore.setState({ data: { selected: "c1", conversations: [{ id: "c1" }], consent: true } });
    render(<SettingsDialog />);
    open();
    expect(bridge.calls.map((call) => call.cmd).sort()).toEqual(["agent_snapshot", "intake_snapshot", "vertex_context"]);
    act(() => useWorkspaceStore.getState().update({ view: "chat" }));
    await answerAll({ agent_snapshot: { mode: "FullControl" }, vertex_context: { active_tokens: 5 }, intake_snapshot: [] });
    open();
    fireEvent.click(sectionButton(/Permisos/));
    expect(screen.getByText("Pedir autorización")).toBeTruthy();
    await answerAll({
      agent_snapshot: { mode: "Automatic", operations: [{ status: "COMPLETED", proposal: { capability: "web_read" } }] },
      vertex_context: new Error(),
      intake_snapshot: [{}, {}],
    });
    expect(screen.getByText("Automático")).toBeTruthy();
    expect(screen.getByText("No se pudo consultar el estado nativo. Las preferencias visuales se guardan localmente.")).toBeTruthy();
    fireEvent.click(sectionButton(/Investigación/));
    expect(screen.getByText("Observado en este chat")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(useWorkspaceStore.getState().view).toBe("chat");
  });
});
