import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";
import { commandFailed } from "../testing/failures";

// The back-end's import as the page drives it: its answer is held until the test settles it, and
// its channel's events are sent by the test.
const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  channel: null as ((message: unknown) => void) | null,
  settle: null as { resolve: (value: unknown) => void; reject: (error: unknown) => void } | null,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: (handler: (message: unknown) => void) => {
    bridge.channel = handler;
    return { $channel: "import" };
  },
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_import") return new Promise((resolve, reject) => (bridge.settle = { resolve, reject }));
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve({ conversations: [], chat_metadata: {}, selected: "" });
    return Promise.resolve(null);
  }),
}));

import { useLocaleStore } from "../stores/locale";
import { useWorkspaceStore } from "../stores/workspace";
import { loadTexts } from "../texts";
import { ImportNotice, importDropped, importHistory, importResultText, useHistoryImport } from "./HistoryImport";

const send = (message: unknown) => act(() => bridge.channel?.(message));
const settled = () => act(async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
});

beforeEach(() => {
  loadTexts();
  bridge.calls = [];
  bridge.channel = null;
  bridge.settle = null;
  useHistoryImport.setState({ state: { phase: "idle" }, calling: false });
});
afterEach(() => act(() => useLocaleStore.getState().setLocale("es")));

describe("the import's result sentence", () => {
  const rows: Array<[string, { imported: number; archived: number; already: number; stopped: boolean; first: null }, string]> = [
    ["es", { imported: 1234, archived: 56, already: 3, stopped: false, first: null }, "Se importaron 1.234 chats (56 archivados); 3 ya estaban."],
    ["en", { imported: 1234, archived: 56, already: 3, stopped: false, first: null }, "1,234 chats were imported (56 archived); 3 were already here."],
    ["pt-BR", { imported: 1234, archived: 56, already: 3, stopped: false, first: null }, "1.234 chats foram importados (56 arquivados); 3 já estavam aqui."],
    ["es", { imported: 1, archived: 1, already: 1, stopped: false, first: null }, "Se importó 1 chat (1 archivado); 1 ya estaba."],
    ["es", { imported: 0, archived: 0, already: 7, stopped: false, first: null }, "Se importaron 0 chats; 7 ya estaban."],
    ["en", { imported: 2, archived: 0, already: 0, stopped: true, first: null }, "2 chats were imported. Import stopped: the chats imported so far were kept."],
  ];
  it.each(rows)("in %s: %j", (locale, done, sentence) => {
    act(() => useLocaleStore.getState().setLocale(locale as "es"));
    expect(importResultText(done)).toBe(sentence);
  });
});

describe("an import from the page", () => {
  it("shows the reading, the chats done of the total, stops on request and opens the first chat", async () => {
    render(<ImportNotice />);
    let running!: Promise<boolean>;
    act(() => void (running = importHistory()));
    expect(bridge.calls[0]).toEqual({ cmd: "vertex_import", args: { path: null, onEvent: { $channel: "import" } } });
    // The file chooser is open: nothing shows until the back-end reads a file.
    expect(screen.queryByRole("status")).toBeNull();
    send({ phase: "checking" });
    expect(screen.getByRole("status").textContent).toContain("Leyendo la exportación…");
    send({ phase: "importing", done: 1200, total: 2000 });
    expect(screen.getByRole("status").textContent).toContain("Importando chats: 1.200 de 2.000");
    const bar = screen.getByRole("progressbar", { name: "Progreso de la importación" }) as HTMLProgressElement;
    expect([bar.value, bar.max]).toEqual([1200, 2000]);
    fireEvent.click(screen.getByRole("button", { name: "Detener" }));
    expect(bridge.calls.map((call) => call.cmd)).toContain("vertex_import_stop");

    await act(async () => bridge.settle?.resolve({ format: "chatgpt", total: 2000, imported: 1200, archived: 4, already: 0, stopped: true, first: "c-9" }));
    expect(await running).toBe(true);
    await settled();
    expect(screen.getByRole("status").textContent).toContain("Se importaron 1.200 chats (4 archivados). Importación detenida");
    // A late progress event does not bring the bar back.
    send({ phase: "importing", done: 1300, total: 2000 });
    expect(screen.queryByRole("progressbar")).toBeNull();
    act(() => useWorkspaceStore.getState().update({ view: "settings" }));
    fireEvent.click(screen.getByRole("button", { name: "Abrir el primer chat importado" }));
    await settled();
    expect(bridge.calls).toContainEqual({ cmd: "vertex_manage", args: expect.objectContaining({ action: "select", id: "c-9" }) });
    expect(useWorkspaceStore.getState().view).toBe("chat");
  });

  it("says nothing when the chooser is dismissed, and tells a refusal in the person's language", async () => {
    render(<ImportNotice />);
    let running = importHistory();
    await act(async () => bridge.settle?.reject(commandFailed("Importación cancelada")));
    await running;
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();

    act(() => useLocaleStore.getState().setLocale("en"));
    running = importHistory("/tmp/x.zip");
    await act(async () => bridge.settle?.reject(commandFailed("El ZIP contiene rutas que salen de su carpeta.")));
    await running;
    expect(screen.getByRole("alert").textContent).toContain("The ZIP holds paths that leave its folder.");
  });

  it("hands back a dropped file that is no export, to be attached", async () => {
    render(<ImportNotice />);
    let dropped = importDropped("/home/ana/notas.json");
    await act(async () => bridge.settle?.reject(commandFailed("El JSON no tiene la forma de una exportación de ChatGPT ni de Claude.")));
    expect(await dropped).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();

    dropped = importDropped("/home/ana/export.zip");
    await act(async () => bridge.settle?.reject(commandFailed("El archivo está cortado: termina antes que sus conversaciones.")));
    expect(await dropped).toBe(true);
    expect(screen.getByRole("alert").textContent).toContain("El archivo está cortado");
  });
});
