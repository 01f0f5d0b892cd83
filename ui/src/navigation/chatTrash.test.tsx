import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";
import { commandFailed } from "../testing/failures";

// A back-end that keeps the marks a delete, a restore and an empty leave, as the store does.
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], snapshot: {} as Record<string, any>, refuse: new Map<string, string>() }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    const refused = bridge.refuse.get(`${cmd}:${args.action}:${args.id}`);
    if (refused) return Promise.reject(commandFailed(refused));
    if (cmd === "vertex_manage") {
      const meta = bridge.snapshot.chat_metadata as Record<string, Record<string, unknown>>;
      const id = args.id as string;
      if (args.action === "trash") meta[id] = { ...meta[id], deleted_at: 100 };
      if (args.action === "untrash") {
        const { deleted_at: _gone, ...rest } = meta[id];
        meta[id] = rest;
      }
      const gone = (which: string) => {
        bridge.snapshot.conversations = bridge.snapshot.conversations.filter((c: { id: string }) => c.id !== which);
        delete meta[which];
      };
      if (args.action === "purge") gone(id);
      if (args.action === "empty") for (const key of Object.keys(meta)) if (meta[key].deleted_at !== undefined) gone(key);
      if (args.action === "archive") meta[id] = { ...meta[id], archived: true };
      bridge.snapshot = { ...bridge.snapshot, chat_metadata: { ...meta } };
    }
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(structuredClone(bridge.snapshot));
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { useLocaleStore } from "../stores/locale";
import { loadTexts } from "../texts";
import { useWorkspaceStore } from "../stores/workspace";
import { installMenuClosing } from "./menuClosing";
import { NavigationShell } from "./NavigationShell";
import { useChatTrash } from "./chatTrash";

const chat = (id: string, name: string) => ({ id, name, messages: [{ role: "user", content: name }] });

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

const manageCalls = () => bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => `${call.args.action}:${call.args.id}`);
const rowNamed = (name: string) => screen.getAllByText(name, { selector: ".conversation-row .conversation-name" })[0].closest<HTMLElement>(".conversation-row")!;
const trash = () => document.querySelector<HTMLDetailsElement>(".trash-section");

describe("the Papelera of the chat list", () => {
  let uninstall: (() => void) | undefined;
  afterEach(() => uninstall?.());
  beforeEach(() => {
    uninstall = installMenuClosing();
    bridge.calls = [];
    bridge.refuse = new Map();
    bridge.snapshot = {
      selected: "a",
      conversations: [chat("a", "Alfa"), chat("b", "Beta"), chat("c", "Gamma")],
      chat_metadata: { a: { updated: 30 }, b: { updated: 20 }, c: { updated: 10 } },
    };
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useChatTrash.setState({ notice: null, emptied: false, picked: [], anchor: undefined });
    useWorkspaceStore.setState({ projects: [], view: "chat" });
  });

  it("moves a chat there from its menu, undoes it from the notice, and empties it after a confirmation that counts the chats", async () => {
    render(<NavigationShell />);
    await settle();
    expect(trash()).toBeNull();

    fireEvent.click(within(rowNamed("Beta")).getByRole("button", { name: /Opciones de la conversación/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Eliminar" }));
    await settle();
    expect(manageCalls()).toContain("trash:b");
    expect(screen.queryByText("Beta", { selector: ".conversation-select .conversation-name" })).toBeNull();
    expect(trash()!.open).toBe(false);
    expect(trash()!.querySelector(".trash-count")!.textContent).toBe("1");
    // Emptying it asks first, in the singular for one chat; Cancelar leaves it as it was.
    fireEvent.click(within(trash()!).getByRole("button", { name: "Vaciar Papelera" }));
    expect(screen.getByRole("alertdialog").textContent).toContain("1 conversación se eliminará y no podrá recuperarse.");
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();

    fireEvent.click(within(screen.getByRole("status")).getByRole("button", { name: "Deshacer" }));
    await settle();
    expect(manageCalls()).toContain("untrash:b");
    expect(screen.queryByRole("status")).toBeNull();
    expect(trash()).toBeNull();

    for (const name of ["Alfa", "Gamma"]) {
      fireEvent.click(within(rowNamed(name)).getByRole("button", { name: /Opciones de la conversación/ }));
      fireEvent.click(screen.getByRole("menuitem", { name: "Eliminar" }));
      await settle();
    }
    expect(trash()!.querySelector(".trash-count")!.textContent).toBe("2");
    fireEvent.click(within(trash()!).getByRole("button", { name: "Vaciar Papelera" }));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("2 conversaciones se eliminarán");
    fireEvent.click(within(dialog).getByRole("button", { name: "Vaciar Papelera" }));
    await settle();
    expect(manageCalls().at(-1)).toBe("empty:");
    // The heading stays, counting none, for the focus to land on.
    expect(trash()!.querySelector(".trash-count")!.textContent).toBe("0");
    expect(trash()!.querySelector(".trash-row")).toBeNull();
    expect(bridge.snapshot.conversations.map((c: { id: string }) => c.id)).toEqual(["b"]);
  });

  it("restores one chat or deletes it for good from the Papelera", async () => {
    bridge.snapshot.chat_metadata.a.deleted_at = 5;
    bridge.snapshot.chat_metadata.b.deleted_at = 6;
    render(<NavigationShell />);
    await settle();
    const section = trash()!;
    expect(Array.from(section.querySelectorAll(".trash-row .conversation-name")).map((n) => n.textContent)).toEqual(["Beta", "Alfa"]);
    fireEvent.click(within(section).getByRole("button", { name: "Restaurar Alfa" }));
    await settle();
    fireEvent.click(within(trash()!).getByRole("button", { name: "Eliminar definitivamente Beta" }));
    await settle();
    // Deleting for good asks first, naming the chat; Cancelar keeps it.
    const asked = screen.getByRole("alertdialog");
    expect(asked.textContent).toContain("«Beta» se eliminará con sus mensajes y archivos y no podrá recuperarse.");
    fireEvent.click(within(asked).getByRole("button", { name: "Cancelar" }));
    await settle();
    expect(manageCalls()).toEqual(["untrash:a"]);
    fireEvent.click(within(trash()!).getByRole("button", { name: "Eliminar definitivamente Beta" }));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Eliminar definitivamente" }));
    await settle();
    expect(manageCalls()).toEqual(["untrash:a", "purge:b"]);
    expect(trash()!.querySelector(".trash-count")!.textContent).toBe("0");
    expect(trash()!.querySelector(".trash-row")).toBeNull();
  });

  it("picks rows with Ctrl and Shift, by pointer and by keys, and the bar acts on all of them", async () => {
    bridge.refuse.set("vertex_manage:trash:c", "No se puede eliminar mientras responde o ejecuta una misión: detenla primero");
    render(<NavigationShell />);
    await settle();
    const select = (name: string) => within(rowNamed(name)).getByRole("button", { name });
    fireEvent.click(select("Alfa"), { ctrlKey: true });
    fireEvent.click(select("Gamma"), { shiftKey: true });
    expect(screen.getByRole("toolbar").textContent).toContain("3 seleccionados");
    expect(manageCalls()).toEqual([]);
    fireEvent.click(within(screen.getByRole("toolbar")).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("toolbar")).toBeNull();

    fireEvent.keyDown(select("Alfa"), { key: " ", ctrlKey: true });
    fireEvent.keyDown(select("Alfa"), { key: "ArrowDown", shiftKey: true });
    expect(document.activeElement).toBe(select("Beta"));
    fireEvent.keyDown(select("Beta"), { key: "ArrowDown", shiftKey: true });
    fireEvent.keyDown(select("Gamma"), { key: "ArrowUp", shiftKey: true });
    expect(screen.getByRole("toolbar").textContent).toContain("2 seleccionados");
    fireEvent.keyDown(select("Beta"), { key: "ArrowDown", shiftKey: true });
    fireEvent.click(within(screen.getByRole("toolbar")).getByRole("button", { name: "Eliminar" }));
    await settle();
    // The chat that runs is refused with its reason; the others go, and the notice counts them.
    expect(manageCalls()).toEqual(["trash:a", "trash:b", "trash:c"]);
    expect(screen.getByRole("status").textContent).toContain("2 movidas a la Papelera");
    expect(useChatStore.getState().error || document.body.textContent).toContain("detenla primero");
  });

  it.each([
    ["es", "1 seleccionado", "2 seleccionados"],
    ["en", "1 selected", "2 selected"],
    ["pt-BR", "1 selecionado", "2 selecionados"],
  ] as const)("the bar agrees in number with how many rows are picked (%s)", async (locale, one, two) => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale(locale));
    try {
      render(<NavigationShell />);
      await settle();
      const select = (name: string) => within(rowNamed(name)).getByRole("button", { name });
      fireEvent.click(select("Alfa"), { ctrlKey: true });
      expect(document.querySelector(".picked-count")?.textContent).toBe(one);
      expect(screen.getByRole("toolbar").getAttribute("aria-label")).toBe(one);
      fireEvent.click(select("Beta"), { ctrlKey: true });
      expect(document.querySelector(".picked-count")?.textContent).toBe(two);
      expect(screen.getByRole("toolbar").getAttribute("aria-label")).toBe(two);
    } finally {
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });

  it("deletes the focused row with the Delete key, and the notice counts it", async () => {
    render(<NavigationShell />);
    await settle();
    const gamma = within(rowNamed("Gamma")).getByRole("button", { name: "Gamma" });
    fireEvent.keyDown(gamma, { key: "Delete", shiftKey: true });
    expect(manageCalls()).toEqual([]);
    fireEvent.keyDown(gamma, { key: "Delete" });
    await settle();
    expect(manageCalls()).toEqual(["trash:c"]);
    expect(screen.getByRole("status").textContent).toContain("Movida a la Papelera");
  });
});
