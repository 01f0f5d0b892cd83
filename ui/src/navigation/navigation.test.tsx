import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeArgs } from "../testing/storeReads";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";
import { commandFailed } from "../testing/failures";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], snapshot: {} as Record<string, unknown>, fail: new Set<string>() }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (bridge.fail.has(cmd)) return Promise.reject(commandFailed(`${cmd} refused`));
    if (cmd === "vertex_manage" && args.action === "select") bridge.snapshot = { ...bridge.snapshot, selected: args.id };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(bridge.snapshot);
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { useWorkspaceStore } from "../stores/workspace";
import { useLocaleStore } from "../stores/locale";
import { loadTexts } from "../texts";
import { DesktopMenuBar } from "./DesktopMenuBar";
import { installMenuClosing } from "./menuClosing";
import { NavigationShell } from "./NavigationShell";

const chat = (id: string, name: string, messages = 1, project?: string) => ({
  id,
  name,
  project,
  messages: Array.from({ length: messages }, (_, index) => ({ role: "user", content: `${name} ${index}` })),
});

function seed() {
  bridge.snapshot = {
    selected: "a",
    conversations: [chat("a", "Alfa"), chat("b", "Beta", 3), chat("c", "Gamma", 2, "p1")],
    chat_metadata: { a: { updated: 10 }, b: { updated: 20, pinned: true }, c: { updated: 5 } },
  };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

const section = (name: string) => screen.getByRole("button", { name: `Ordenar chats · ${name}` }).closest("details")!;
const rowNames = (element: Element) => Array.from(element.querySelectorAll(".conversation-name")).map((node) => node.textContent);
const manageCalls = () => bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => changeArgs(call.args));

describe("the chat list", () => {
  // The page's menu closing, which the menu bar installs for the page's life.
  let uninstall: (() => void) | undefined;
  afterEach(() => {
    uninstall?.();
    vi.restoreAllMocks();
  });
  beforeEach(() => {
    uninstall = installMenuClosing();
    bridge.calls = [];
    bridge.fail = new Set();
    seed();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useWorkspaceStore.setState({ projects: [{ id: "p1", workspaceId: "w", name: "Obra", description: "" }], view: "chat" });
    useResourceTabs.setState({ tabs: [], selected: "", visible: false, overlay: 0 });
    document.documentElement.className = "";
  });

  it("lists the sections, keeps the sort choice and sends each option's action", async () => {
    window.localStorage.setItem("kavro-sidebar-sorts-v2", "{broken");
    render(<NavigationShell />);
    await settle();
    expect(rowNames(section("Fijados"))).toEqual(["Beta"]);
    expect(rowNames(section("Recientes"))).toEqual(["Alfa"]);
    expect(rowNames(section("Proyectos"))).toEqual(["Gamma"]);
    expect(JSON.parse(window.localStorage.getItem("kavro-sidebar-sorts-v2")!)).toEqual({
      projects: "name",
      pinned: "recent",
      recent: "recent",
      archived: "recent",
    });

    fireEvent.click(screen.getByRole("button", { name: "Ordenar chats · Recientes" }));
    const sortMenu = screen.getByRole("menu");
    expect(within(sortMenu).getByRole("menuitemradio", { name: "Más recientes" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(sortMenu).getByRole("menuitemradio", { name: "Por nombre" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(JSON.parse(window.localStorage.getItem("kavro-sidebar-sorts-v2")!).recent).toBe("name");

    const options = () => {
      fireEvent.click(screen.getByRole("button", { name: "Opciones de la conversación Beta" }));
      return screen.getByRole("menu");
    };
    fireEvent.click(within(options()).getByRole("menuitem", { name: "Seguir desde aquí en un nuevo chat" }));
    fireEvent.click(within(options()).getByRole("menuitem", { name: "Desfijar" }));
    fireEvent.change(within(options()).getByLabelText("Mover a proyecto"), { target: { value: "p1" } });
    fireEvent.click(within(options()).getByRole("menuitem", { name: "Archivar" }));
    await settle();
    const [fork, ...rest] = manageCalls();
    expect(fork.action).toBe("fork");
    expect(JSON.parse(fork.value as string).index).toBe(2);
    expect(rest).toEqual([
      { action: "pin", id: "b", value: "false" },
      { action: "project", id: "b", value: "p1" },
      { action: "archive", id: "b", value: "true" },
    ]);

    fireEvent.click(within(options()).getByRole("menuitem", { name: "Abrir al lado" }));
    expect(useResourceTabs.getState().tabs).toEqual([
      { id: "conversation-b", chat: "a", otherChat: "b", title: "Beta", kind: "conversation" },
    ]);
  });

  it("a right click on a row opens that chat's options menu at the pointer, kept inside the window, instead of the engine's", async () => {
    render(<NavigationShell />);
    await settle();
    const row = (name: string) => screen.getByText(name).closest(".conversation-row")!;
    const cases: Array<{ name: string; x: number; y: number; at: { left: string; top: string }; pin: string }> = [
      { name: "Beta", x: 120, y: 200, at: { left: "120px", top: "200px" }, pin: "Desfijar" },
      // Near the window's bottom right corner: opened to the left of the pointer and above it.
      { name: "Alfa", x: innerWidth - 10, y: innerHeight - 10, at: { left: `${innerWidth - 10 - 235}px`, top: `${innerHeight - 10 - 290}px` }, pin: "Fijar" },
    ];
    // The page lays nothing out here: the menu has the size the window gives it.
    const sized = (name: "offsetWidth" | "offsetHeight", value: number) =>
      vi.spyOn(HTMLElement.prototype, name, "get").mockImplementation(function (this: HTMLElement) {
        return this.classList.contains("floating-menu") ? value : 0;
      });
    sized("offsetWidth", 235);
    sized("offsetHeight", 290);
    for (const { name, x, y, at, pin } of cases) {
      const shown = fireEvent.contextMenu(row(name), { clientX: x, clientY: y });
      const menu = screen.getByRole("menu");
      expect({ name, shown, left: menu.style.left, top: menu.style.top }).toEqual({ name, shown: false, ...at });
      expect(within(menu).getByRole("menuitem", { name: pin })).toBeTruthy();
    }
    // One menu at a time, and Escape closes it as it closes the one "⋯" opens.
    expect(screen.getAllByRole("menu")).toHaveLength(1);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(row("Beta"), { clientX: 100, clientY: 100 });
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Cambiar nombre" }));
    expect((within(screen.getByRole("dialog", { name: "Cambiar nombre" })).getByRole("textbox") as HTMLInputElement).value).toBe("Beta");
  });

  it("renames from the options menu and from the window event, and ignores unknown ids", async () => {
    render(<NavigationShell />);
    await settle();
    act(() => window.dispatchEvent(new CustomEvent("kavro-rename-chat", { detail: "nobody" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => window.dispatchEvent(new CustomEvent("kavro-rename-chat", { detail: "c" })));
    const input = within(screen.getByRole("dialog", { name: "Cambiar nombre" })).getByRole("textbox") as HTMLInputElement;
    expect(input.value).toBe("Gamma");
    fireEvent.change(input, { target: { value: " Gamma 2 " } });
    fireEvent.click(screen.getByRole("button", { name: "Guardar" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(manageCalls().at(-1)).toEqual({ action: "rename", id: "c", value: " Gamma 2 " });
  });

  it.each([
    ["its \"⋯\" button", "Cancelar", "Opciones de la conversación Beta"],
    ["its \"⋯\" button", "Guardar", "Opciones de la conversación Beta"],
    ["its \"⋯\" button", "Escape", "Opciones de la conversación Beta"],
    ["a right click", "Guardar", "Beta"],
    ["a right click", "Escape", "Beta"],
  ])("the rename dialog opened from %s and closed with %s gives the focus back to the row", async (how, closing, expected) => {
    drawEveryShownElement();
    render(<NavigationShell />);
    await settle();
    const options = screen.getAllByRole("button", { name: "Opciones de la conversación Beta" })[0];
    if (how === "a right click") fireEvent.contextMenu(options.closest(".conversation-row")!, { clientX: 100, clientY: 100 });
    else fireEvent.click(options);
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Cambiar nombre" }));
    const dialog = screen.getByRole("dialog", { name: "Cambiar nombre" });
    expect(document.activeElement).toBe(within(dialog).getByRole("textbox"));
    if (closing === "Escape") fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    else fireEvent.click(within(dialog).getByRole("button", { name: closing }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    const focused = document.activeElement as HTMLElement;
    expect(focused.getAttribute("aria-label") ?? focused.textContent).toBe(expected);
    expect(focused.closest(".conversation-row")).toBe(options.closest(".conversation-row"));
    vi.restoreAllMocks();
  });

  it("a refused action goes to the error line and the list stays", async () => {
    bridge.fail.add("window_open_chat");
    render(<NavigationShell />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Opciones de la conversación Alfa" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Abrir en ventana nueva" }));
    await settle();
    expect(useChatStore.getState().error).toBe("window_open_chat refused");
    expect(rowNames(section("Recientes"))).toEqual(["Alfa"]);
  });

  it("the resizer steps by 12 within 200..420 and stores the width", async () => {
    window.localStorage.setItem("kavro-sidebar-width", "410");
    render(<NavigationShell />);
    const resizer = screen.getByRole("separator", { name: "Ajustar ancho de la barra lateral" });
    expect(resizer.getAttribute("aria-valuenow")).toBe("410");
    fireEvent.keyDown(resizer, { key: "ArrowRight" });
    expect(resizer.getAttribute("aria-valuenow")).toBe("420");
    fireEvent.keyDown(resizer, { key: "ArrowLeft" });
    expect(window.localStorage.getItem("kavro-sidebar-width")).toBe("408");
    expect(document.documentElement.style.getPropertyValue("--kavro-sidebar-width")).toBe("408px");
    // Keys pressed faster than the list redraws each take their step.
    act(() => {
      for (let i = 0; i < 3; i++) resizer.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    });
    expect(resizer.getAttribute("aria-valuenow")).toBe("372");
    expect(window.localStorage.getItem("kavro-sidebar-width")).toBe("372");
  });
});

describe("the menu bar", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.fail = new Set();
    seed();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useWorkspaceStore.setState({ projects: [], view: "chat" });
    document.documentElement.className = "";
  });

  it("goes back and forward through the visited chats", async () => {
    render(
      <>
        <DesktopMenuBar />
        <NavigationShell />
      </>,
    );
    await settle();
    const back = screen.getByRole("button", { name: "Chat anterior" }) as HTMLButtonElement;
    const forward = screen.getByRole("button", { name: "Chat siguiente" }) as HTMLButtonElement;
    expect(back.disabled).toBe(true);
    fireEvent.click(screen.getByText("Beta"));
    await settle();
    expect(back.disabled).toBe(false);
    expect(forward.disabled).toBe(true);
    fireEvent.click(back);
    await settle();
    expect(useChatStore.getState().data?.selected).toBe("a");
    expect(forward.disabled).toBe(false);
    fireEvent.click(forward);
    await settle();
    expect(useChatStore.getState().data?.selected).toBe("b");
  });

  it("toggles the chat list, opens settings and the about dialog, and closes menus on Escape", async () => {
    render(<DesktopMenuBar />);
    const view = within(screen.getByRole("navigation", { name: "Menú principal" }));
    fireEvent.click(view.getByRole("menuitem", { name: "Mostrar u ocultar chats" }));
    expect(document.documentElement.classList.contains("sidebar-collapsed")).toBe(true);
    expect(window.localStorage.getItem("kavro-sidebar-collapsed")).toBe("true");
    fireEvent.click(view.getByRole("menuitem", { name: "Preferencias y capacidades" }));
    expect(useWorkspaceStore.getState().view).toBe("settings");
    fireEvent.click(view.getByRole("menuitem", { name: "Acerca de KAVRO" }));
    expect(screen.getByRole("dialog", { name: "Acerca de KAVRO" })).toBeTruthy();
    const menu = screen.getByText("Ayuda").closest("details")!;
    menu.open = true;
    fireEvent.keyDown(document, { key: "Escape" });
    expect(menu.open).toBe(false);
  });

  it("follows the menu keys: arrows and Home/End among the items, side arrows to the next menu, Escape back to its name, Tab closes", () => {
    render(<DesktopMenuBar />);
    const names = Array.from(document.querySelectorAll<HTMLElement>(".menubar-menu > summary"));
    // An item's name, without the keys shown at its end.
    const name = (node: Element | null) => Array.from(node?.childNodes ?? []).filter((child) => !(child instanceof HTMLElement && child.matches("kbd"))).map((child) => child.textContent).join("");
    const state = () => ({
      focus: name(document.activeElement),
      open: Array.from(document.querySelectorAll(".menubar-menu[open] > summary")).map((node) => node.textContent),
    });
    names[0].focus();
    const steps: Array<[string, boolean, { focus: string; open: string[] }]> = [
      ["ArrowDown", false, { focus: "Nuevo chat", open: ["Archivo"] }],
      ["ArrowUp", false, { focus: "Programar tarea", open: ["Archivo"] }],
      ["Home", false, { focus: "Nuevo chat", open: ["Archivo"] }],
      ["End", false, { focus: "Programar tarea", open: ["Archivo"] }],
      ["ArrowDown", false, { focus: "Nuevo chat", open: ["Archivo"] }],
      ["ArrowLeft", false, { focus: "Ver guía de uso", open: ["Ayuda"] }],
      ["Escape", false, { focus: "Ayuda", open: [] }],
      ["ArrowRight", false, { focus: "Archivo", open: [] }],
      ["Enter", false, { focus: "Nuevo chat", open: ["Archivo"] }],
      ["Tab", true, { focus: "Archivo", open: [] }],
    ];
    for (const [key, passes, expected] of steps) {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      document.activeElement!.dispatchEvent(event);
      expect({ key, ...state() }).toEqual({ key, ...expected });
      // Tab is left to the page, which goes on from the menu's name.
      expect({ key, used: event.defaultPrevented }).toEqual({ key, used: !passes });
    }
  });

  // A screen reader says an item's name, then its keys: never the two run together ("Nuevo chatCtrl+N").
  it.each([
    ["es", "Nuevo chat", "Control+N"],
    ["en", "New chat", "Control+N"],
    ["pt-BR", "Novo chat", "Control+N"],
    ["en", "Copy selection", "Control+C"],
    ["es", "Nuevo chat de código", null],
  ] as const)("names an item by its label alone, its keys as aria-keyshortcuts (%s: %s)", (locale, name, keys) => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale(locale));
    try {
      render(<DesktopMenuBar />);
      const item = screen.getByRole("menuitem", { name });
      expect(item.getAttribute("aria-label")).toBe(name);
      expect(item.getAttribute("aria-keyshortcuts")).toBe(keys);
      // The keys are still shown, out of the name.
      expect(item.querySelector("kbd")?.getAttribute("aria-hidden") ?? null).toBe(keys ? "true" : null);
    } finally {
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });

  it("exports the selected chat, or an empty id, and shows the refusal", async () => {
    bridge.fail.add("vertex_export");
    render(<DesktopMenuBar />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Exportar conversación" }));
    await settle();
    expect(bridge.calls.find((call) => call.cmd === "vertex_export")?.args).toEqual({ id: "", all: false });
    expect(useChatStore.getState().error).toBe("vertex_export refused");
  });
});
