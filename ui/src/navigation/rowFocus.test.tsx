import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commandFailed } from "../testing/failures";

// A back-end that keeps the marks a delete, a restore and an empty leave, as the store does.
const bridge = vi.hoisted(() => ({ snapshot: {} as Record<string, any>, refuse: new Set<string>() }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    if (cmd === "vertex_manage") {
      if (bridge.refuse.has(`${args.action}:${args.id}`)) return Promise.reject(commandFailed("No se puede eliminar mientras responde o ejecuta una misión: detenla primero"));
      const meta = bridge.snapshot.chat_metadata as Record<string, Record<string, unknown>>;
      const id = args.id as string;
      const gone = (which: string) => {
        bridge.snapshot.conversations = bridge.snapshot.conversations.filter((c: { id: string }) => c.id !== which);
        delete meta[which];
      };
      if (args.action === "trash") meta[id] = { ...meta[id], deleted_at: 100 };
      if (args.action === "untrash") {
        const { deleted_at: _gone, ...rest } = meta[id];
        meta[id] = rest;
      }
      if (args.action === "purge") gone(id);
      if (args.action === "empty") for (const key of Object.keys(meta)) if (meta[key].deleted_at !== undefined) gone(key);
      bridge.snapshot = { ...bridge.snapshot, chat_metadata: { ...meta } };
    }
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(structuredClone(bridge.snapshot));
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { installMenuClosing } from "./menuClosing";
import { NavigationShell } from "./NavigationShell";
import { useChatTrash } from "./chatTrash";

const chat = (id: string, name: string) => ({ id, name, messages: [{ role: "user", content: name }] });
const NAMES: Record<string, string> = { a: "Alfa", b: "Beta", c: "Gamma", d: "Delta" };

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

const rowButton = (name: string) =>
  screen.getAllByText(name, { selector: ".conversation-row .conversation-name" })[0].closest<HTMLElement>(".conversation-select")!;
const trash = () => document.querySelector<HTMLDetailsElement>(".trash-section")!;

/** What has the focus, told as a person would point at it. */
function focused(): string {
  const node = document.activeElement;
  if (!node || node === document.body) return "the page";
  if (node.matches(".conversation-select")) return `row ${node.textContent}`;
  if (node.matches(".trash-section > summary")) return "the Papelera's heading";
  return `${node.tagName.toLowerCase()} ${node.getAttribute("aria-label") ?? node.textContent}`;
}

function pressDelete(name: string) {
  const row = rowButton(name);
  row.focus();
  fireEvent.keyDown(row, { key: "Delete" });
}

function deleteFromMenu(name: string) {
  const row = rowButton(name).closest<HTMLElement>(".conversation-row")!;
  fireEvent.click(within(row).getByRole("button", { name: /Opciones de la conversación/ }));
  const item = screen.getByRole("menuitem", { name: "Eliminar" });
  item.focus();
  fireEvent.click(item);
}

function deletePicked(names: string[]) {
  for (const name of names) fireEvent.click(rowButton(name), { ctrlKey: true });
  const button = within(screen.getByRole("toolbar")).getByRole("button", { name: "Eliminar" });
  button.focus();
  fireEvent.click(button);
}

function pressIn(section: HTMLElement, name: string) {
  const button = within(section).getByRole("button", { name });
  button.focus();
  fireEvent.click(button);
}

type Case = {
  path: string;
  /** The chats in the Papelera at the start. */
  trashed?: string[];
  /** A change the back-end refuses, `action:id`. */
  refuse?: string;
  act: () => Promise<void> | void;
  focus: string;
};

// The list shows Alfa, Beta, Gamma and Delta, newest first.
const cases: Case[] = [
  { path: "Delete on a row", act: () => pressDelete("Beta"), focus: "row Gamma" },
  { path: "Delete on the last row", act: () => pressDelete("Delta"), focus: "row Gamma" },
  { path: "Delete on the first row", act: () => pressDelete("Alfa"), focus: "row Beta" },
  { path: "Delete refused for a chat that answers", refuse: "trash:b", act: () => pressDelete("Beta"), focus: "row Beta" },
  { path: "the row's menu", act: () => deleteFromMenu("Gamma"), focus: "row Delta" },
  { path: "the picked rows' bar", act: () => deletePicked(["Beta", "Gamma"]), focus: "row Delta" },
  { path: "the picked rows' bar at the list's end", act: () => deletePicked(["Gamma", "Delta"]), focus: "row Beta" },
  {
    path: "Deshacer",
    act: async () => {
      pressDelete("Beta");
      await settle();
      pressIn(screen.getByRole("status"), "Deshacer");
    },
    focus: "row Beta",
  },
  { path: "Restaurar in the Papelera", trashed: ["c"], act: () => pressIn(trash(), "Restaurar Gamma"), focus: "row Gamma" },
  {
    path: "Eliminar definitivamente in the Papelera",
    trashed: ["c", "d"],
    act: () => {
      pressIn(trash(), "Eliminar definitivamente Gamma");
      fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Eliminar definitivamente" }));
    },
    focus: "button Eliminar definitivamente Delta",
  },
  {
    path: "Eliminar definitivamente of the Papelera's last chat",
    trashed: ["c"],
    act: () => {
      pressIn(trash(), "Eliminar definitivamente Gamma");
      fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Eliminar definitivamente" }));
    },
    focus: "the Papelera's heading",
  },
  {
    path: "Vaciar Papelera",
    trashed: ["c", "d"],
    act: () => {
      pressIn(trash(), "Vaciar Papelera");
      fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Vaciar Papelera" }));
    },
    focus: "the Papelera's heading",
  },
];

describe("where the focus goes after a delete, an undo, a restore and an empty", () => {
  let uninstall: (() => void) | undefined;
  afterEach(() => uninstall?.());
  beforeEach(() => {
    uninstall = installMenuClosing();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "", pending: false });
    useChatTrash.setState({ notice: null, emptied: false, picked: [], anchor: undefined });
    useWorkspaceStore.setState({ projects: [], view: "chat" });
  });

  it.each(cases)("$path: $focus", async ({ trashed = [], refuse, act: action, focus }) => {
    bridge.refuse = new Set(refuse ? [refuse] : []);
    const ids = ["a", "b", "c", "d"];
    bridge.snapshot = {
      selected: "a",
      conversations: ids.map((id) => chat(id, NAMES[id])),
      chat_metadata: Object.fromEntries(ids.map((id, at) => [id, { updated: 40 - at * 10, ...(trashed.includes(id) ? { deleted_at: 5 } : {}) }])),
    };
    render(<NavigationShell />);
    await settle();
    if (trashed.length > 0) fireEvent.click(trash().querySelector("summary")!);
    await action();
    await settle();
    await waitFor(() => expect(focused()).toBe(focus));
  });
});
