import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], refuse: "", emit: undefined as ((payload: unknown) => void) | undefined }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return bridge.refuse ? Promise.reject(bridge.refuse) : Promise.resolve(null);
  }),
  subscribeComputerEvents: (handler: (payload: unknown) => void) => {
    bridge.emit = handler;
    return () => (bridge.emit = undefined);
  },
}));

import { ComputerBar } from "./ComputerBar";
import { ComputerPanel } from "./ComputerPanel";
import { reduceComputerEvent, type ComputerRunView } from "./computerRun";

const fold = (events: object[]) => events.reduce<ComputerRunView | undefined>((record, event) => reduceComputerEvent(record, event), undefined);

describe("reduceComputerEvent", () => {
  it("follows a run: thumbnails kept, a confirmation cleared by the next action, the end set", () => {
    const record = fold([
      { run: 1, phase: "start", goal: "Ordena descargas" },
      { run: 1, phase: "see", thumb: "data:image/png;base64,AAA" },
      { run: 1, phase: "think", step: 1, text: "Busco la carpeta" },
      { run: 1, phase: "see", thumb: "" },
      { run: 1, phase: "confirm", text: "¿Borro 3 archivos?" },
      { run: 1, phase: "act", step: 2, label: "Abrir gestor" },
    ])!;
    expect(record).toMatchObject({ goal: "Ordena descargas", step: 2, now: "Abrir gestor", thumb: "data:image/png;base64,AAA", confirm: null, end: null });
    expect(record.log).toEqual([
      { step: 1, kind: "think", text: "Busco la carpeta" },
      { step: 2, kind: "act", text: "Abrir gestor" },
    ]);
    const ended = reduceComputerEvent(record, { run: 1, phase: "stopped", text: "Detenido por el mouse" });
    expect(ended).toMatchObject({ end: { phase: "stopped", text: "Detenido por el mouse" }, now: "Detenido por el mouse", log: record.log });
  });

  it("starts over for another run, and keeps only the newest 200 steps", () => {
    const done = fold([{ run: 1, phase: "start", goal: "x" }, { run: 2, phase: "done", text: "Hecho" }])!;
    expect(done).toMatchObject({ run: 2, goal: "", step: 0, end: { phase: "done", text: "Hecho" } });
    const long = fold(Array.from({ length: 201 }, (_, i) => ({ run: 3, phase: "think", step: i + 1, text: `p${i + 1}` })))!;
    expect(long.log).toHaveLength(200);
    expect(long.log[0].step).toBe(2);
  });
});

describe("ComputerPanel and ComputerBar", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.refuse = "";
  });

  it("opens with the composer's text, keeps the goal for blank text, and shows a refused start", async () => {
    render(<ComputerPanel />);
    act(() => void window.dispatchEvent(new CustomEvent("kavro-open-computer", { detail: "  abre el editor  " })));
    const box = screen.getByLabelText("¿Qué hago en tu equipo?") as HTMLTextAreaElement;
    expect(box.value).toBe("abre el editor");
    act(() => void window.dispatchEvent(new CustomEvent("kavro-open-computer", { detail: "   " })));
    expect(box.value).toBe("abre el editor");
    fireEvent.change(box, { target: { value: "   " } });
    expect((screen.getByRole("button", { name: "Empezar" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Prueba local sin costo" }) as HTMLButtonElement).disabled).toBe(false);
    bridge.refuse = "KAVRO ya está controlando el equipo";
    fireEvent.click(screen.getByRole("button", { name: "Prueba local sin costo" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("KAVRO ya está controlando el equipo"));
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["computer_selftest"]);
  });

  it("watches a run live, cannot be closed while active, and offers another goal at the end", () => {
    render(<ComputerPanel />);
    act(() => bridge.emit?.({ run: 7, phase: "start", goal: "Ordena descargas" }));
    expect(screen.getByText("Paso 1")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cerrar" })).toBeNull();
    act(() => bridge.emit?.({ run: 7, phase: "done", text: "Listas en carpetas" }));
    expect(screen.getByText("Listo")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Pedir otra cosa" }));
    expect((screen.getByLabelText("¿Qué hago en tu equipo?") as HTMLTextAreaElement).value).toBe("");
  });

  it("the bar asks for permission and reports the step", () => {
    render(<ComputerBar />);
    expect(screen.getByText("KAVRO está usando tu equipo")).toBeTruthy();
    act(() => bridge.emit?.({ run: 1, phase: "think", step: 3, text: "Pienso" }));
    expect(screen.getByText("KAVRO está usando tu equipo · paso 3")).toBeTruthy();
    act(() => bridge.emit?.({ run: 1, phase: "confirm", text: "¿Envío el correo?" }));
    expect(screen.getByText("KAVRO necesita tu permiso · paso 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    expect(bridge.calls).toEqual([{ cmd: "computer_confirm", args: { allow: false } }]);
    expect(document.documentElement.classList.contains("computer-bar-window")).toBe(true);
  });
});
