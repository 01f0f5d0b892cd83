import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";
import { commandFailed } from "../testing/failures";

type Meta = Record<string, { updated: number; pinned?: boolean; archived?: boolean }>;
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], snapshot: {} as Record<string, unknown>, revealRefusal: "" }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_export" && args.reveal && bridge.revealRefusal) return Promise.reject(commandFailed(bridge.revealRefusal));
    if (cmd === "vertex_export" && args.all) return Promise.resolve({ bytes: 90, conversations: 4, path: "/home/ana/Documentos/kavro-conversaciones.json", sha256: "y", status: "EXPORTED" });
    if (cmd === "vertex_export") return Promise.resolve({ bytes: 10, conversations: 1, path: "/home/ana/Documentos/kavro-conversacion.json", sha256: "x", status: "EXPORTED" });
    if (cmd === "vertex_manage") {
      const meta = { ...(bridge.snapshot.chat_metadata as Meta) };
      const id = args.id as string;
      if (args.action === "select") bridge.snapshot = { ...bridge.snapshot, selected: id };
      if (args.action === "pin") meta[id] = { ...meta[id], pinned: args.value === "true" };
      if (args.action === "archive") meta[id] = { ...meta[id], archived: args.value === "true" };
      bridge.snapshot = { ...bridge.snapshot, chat_metadata: meta };
    }
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(bridge.snapshot);
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { useWorkspaceStore } from "../stores/workspace";
import { useLocaleStore } from "../stores/locale";
import { loadTexts } from "../texts";
import { backEndText } from "../backEndWords";
import { markStep } from "../chat/PositionBar";
import { DesktopMenuBar } from "./DesktopMenuBar";
import { NavigationShell } from "./NavigationShell";
import { rowStep } from "./useRowKeys";

const NAMES = ["Alfa", "Beta", "Gamma", "Delta", "Épsilon"];

function seed() {
  bridge.snapshot = {
    selected: "c1",
    conversations: NAMES.map((name, index) => ({ id: `c${index}`, name, messages: [{ role: "user", content: name }] })),
    // The newest first: Alfa, Beta, ...
    chat_metadata: Object.fromEntries(NAMES.map((_, index) => [`c${index}`, { updated: 100 - index }])),
  };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}
/** Lets the frames a focus waits for run. */
async function frames(count = 4) {
  for (let i = 0; i < count; i += 1) await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
}

const rowButton = (name: string) =>
  Array.from(document.querySelectorAll<HTMLElement>(".conversation-select")).find((node) => node.textContent === name) as HTMLElement;
const focusedRow = () => {
  const node = document.activeElement as HTMLElement;
  if (!node.matches(".conversation-select")) return node.tagName;
  return `${node.textContent} in ${node.closest(".sidebar-section")?.querySelector("summary span")?.textContent}`;
};
const key = (target: Element, init: KeyboardEventInit) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
};

describe("moving by keys", () => {
  it.each([
    ["Down", "ArrowDown", 3, 4],
    ["Down at the last", "ArrowDown", 9, 9],
    ["Up at the first", "ArrowUp", 0, 0],
    ["Home", "Home", 6, 0],
    ["End", "End", 2, 9],
    ["Page Down", "PageDown", 2, 6],
    ["Page Down near the end", "PageDown", 8, 9],
    ["Page Up near the start", "PageUp", 3, 0],
    ["a letter", "a", 3, undefined],
  ])("a row: %s", (_name, pressed, at, expected) => {
    expect(rowStep(pressed, at, 10, 4)).toBe(expected);
  });

  it.each([
    ["Right", "ArrowRight", 5, 6],
    ["Left at the first", "ArrowLeft", 0, 0],
    ["Page Down, a tenth", "PageDown", 100, 300],
    ["Page Up past the first", "PageUp", 100, 0],
    ["End", "End", 0, 1999],
    ["Enter is the mark's", "Enter", 5, undefined],
  ])("a mark of 2,000: %s", (_name, pressed, at, expected) => {
    expect(markStep(pressed, at, 2000)).toBe(expected);
  });
});

describe("the chat list by keyboard", () => {
  beforeEach(() => {
    drawEveryShownElement();
    bridge.calls = [];
    seed();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useWorkspaceStore.setState({ projects: [], view: "chat" });
    useResourceTabs.setState({ tabs: [], selected: "", visible: false, overlay: 0 });
  });
  afterEach(() => vi.restoreAllMocks());

  it("is one stop of Tab, the shown chat's row, walked by the arrows, Home and End", async () => {
    render(<NavigationShell />);
    await settle();
    const stops = () => Array.from(document.querySelectorAll<HTMLElement>(".sidebar-sections button")).filter((node) => node.tabIndex >= 0 && node.matches(".conversation-select, .conversation-options"));
    expect(stops().map((node) => node.textContent)).toEqual(["Beta"]);
    rowButton("Beta").focus();
    const steps: Array<[string, string]> = [
      ["ArrowDown", "Gamma"],
      ["End", "Épsilon"],
      ["ArrowDown", "Épsilon"],
      ["Home", "Alfa"],
      ["ArrowUp", "Alfa"],
      ["ArrowDown", "Beta"],
    ];
    for (const [pressed, expected] of steps) {
      expect({ pressed, used: key(document.activeElement!, { key: pressed }).defaultPrevented }).toEqual({ pressed, used: true });
      expect({ pressed, focus: document.activeElement?.textContent }).toEqual({ pressed, focus: expected });
    }
    // The stop follows the focus.
    key(document.activeElement!, { key: "End" });
    expect(stops().map((node) => node.textContent)).toEqual(["Épsilon"]);
    // Down from the search box reaches it.
    const box = screen.getByRole("searchbox");
    box.focus();
    key(box, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("Épsilon");
  });

  it.each([
    ["Fijar", "Gamma", "Gamma in Fijados"],
    ["Archivar", "Gamma", "Delta in Recientes"],
    ["Archivar", "Épsilon", "Delta in Recientes"],
  ])("after %s on %s from the row's menu, the focus is on %s", async (item, name, expected) => {
    render(<NavigationShell />);
    await settle();
    const row = rowButton(name);
    row.focus();
    key(row, { key: "F10", shiftKey: true });
    await frames(2);
    const menu = screen.getByRole("menu");
    const choice = within(menu).getByRole("menuitem", { name: item });
    choice.focus();
    fireEvent.click(choice);
    await settle();
    await frames();
    expect(focusedRow()).toBe(expected);
  });

  it("hears the window's shortcuts, and leaves F2 to a text field", async () => {
    render(
      <>
        <DesktopMenuBar />
        <NavigationShell />
        <div className="composer">
          <textarea aria-label="Mensaje" />
        </div>
      </>,
    );
    await settle();
    const composer = screen.getByLabelText("Mensaje");
    composer.focus();
    const selects = () => bridge.calls.filter((call) => call.cmd === "vertex_manage" && call.args.action === "select").map((call) => call.args.id);

    expect(key(composer, { key: "ArrowDown", altKey: true }).defaultPrevented).toBe(true);
    await settle();
    expect(selects()).toEqual(["c2"]);
    key(composer, { key: "ArrowUp", altKey: true });
    await settle();
    expect(selects()).toEqual(["c2", "c1"]);
    // Back through the chats visited.
    key(composer, { key: "ArrowLeft", altKey: true });
    await settle();
    expect(selects()).toEqual(["c2", "c1", "c2"]);
    expect(document.activeElement).toBe(composer);

    // F2 in the message box is the box's; on a row, the rename dialog with its name.
    expect(key(composer, { key: "F2" }).defaultPrevented).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    rowButton("Delta").focus();
    key(rowButton("Delta"), { key: "F2" });
    expect((within(screen.getByRole("dialog", { name: "Cambiar nombre" })).getByRole("textbox") as HTMLInputElement).value).toBe("Delta");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();

    // Ctrl+/ lists every shortcut; Ctrl+comma opens the settings.
    composer.focus();
    key(composer, { key: "/", code: "Slash", ctrlKey: true });
    const list = screen.getByRole("dialog", { name: "Atajos de teclado" });
    expect(within(list).getAllByRole("row").map((row) => row.textContent)).toEqual(expect.arrayContaining(["Ctrl+NNuevo chat", "Alt+←Chat visitado antes", "EscCerrar el panel lateral"]));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    key(composer, { key: ",", code: "Comma", ctrlKey: true });
    expect(useWorkspaceStore.getState().view).toBe("settings");
  });

  it("says where an export wrote its file", async () => {
    render(<DesktopMenuBar />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Exportar conversación" }));
    await settle();
    expect(screen.getByRole("status").textContent).toContain("/home/ana/Documentos/kavro-conversacion.json");
    fireEvent.click(within(screen.getByRole("status")).getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["es", "Exportar historial", "4 chats exportados en:"],
    ["en", "Export history", "4 chats exported to:"],
    ["pt-BR", "Exportar histórico", "4 chats exportados em:"],
  ] as const)("exports every chat from the file menu, saying how many and where, and opens the folder (%s)", async (locale, item, said) => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale(locale));
    try {
      render(<DesktopMenuBar />);
      fireEvent.click(screen.getByRole("menuitem", { name: item }));
      await settle();
      expect(bridge.calls.filter((call) => call.cmd === "vertex_export").map((call) => call.args)).toEqual([
        { id: "", all: true },
        { id: "", all: false, reveal: "/home/ana/Documentos/kavro-conversaciones.json" },
      ]);
      expect(screen.getByRole("status").textContent).toContain(`${said} /home/ana/Documentos/kavro-conversaciones.json`);
    } finally {
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });

  it.each([
    ["es", "Exportar conversación", "Mostrar en la carpeta", "Solo se muestran en su carpeta los archivos exportados en esta sesión"],
    ["en", "Export conversation", "Show in folder", "Only files exported in this session are shown in their folder"],
    ["pt-BR", "Exportar conversa", "Mostrar na pasta", "Só os arquivos exportados nesta sessão são mostrados na sua pasta"],
  ] as const)("offers to show the exported file in its folder, naming it by the path the export answered (%s)", async (locale, exportItem, label, refused) => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale(locale));
    try {
      render(<DesktopMenuBar />);
      fireEvent.click(screen.getByRole("menuitem", { name: exportItem }));
      await settle();
      const show = within(screen.getByRole("status")).getByRole("button", { name: label });
      show.focus();
      expect(document.activeElement).toBe(show);
      fireEvent.click(show);
      await settle();
      expect(bridge.calls.filter((call) => call.cmd === "vertex_export").map((call) => call.args)).toEqual([
        { id: "", all: false },
        { id: "", all: false, reveal: "/home/ana/Documentos/kavro-conversacion.json" },
      ]);
      expect(useChatStore.getState().error).toBe("");
      // A refusal is said in the person's language, and the notice stays.
      bridge.revealRefusal = "Solo se muestran en su carpeta los archivos exportados en esta sesión";
      fireEvent.click(show);
      await settle();
      expect(backEndText(useChatStore.getState().error)).toBe(refused);
      expect(screen.getByRole("status").textContent).toContain("/home/ana/Documentos/kavro-conversacion.json");
    } finally {
      bridge.revealRefusal = "";
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });
});
