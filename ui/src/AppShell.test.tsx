import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { asStoreRead } from "./testing/storeReads";
// The frame's whole tree of modules is loaded once, with the file: its first load takes seconds,
// the later loads of each case take a blink.
import "./AppShell";

// The stores read local storage when their modules load, so each case loads the page afresh.
async function loadFrame() {
  vi.resetModules();
  (await import("./startPage")).startPage("frame");
  const { useLocaleStore } = await import("./stores/locale");
  const { AppShell } = await import("./AppShell");
  const { useWorkspaceStore } = await import("./stores/workspace");
  return { AppShell, useLocaleStore, useWorkspaceStore };
}

describe("AppShell", () => {
  beforeEach(() => window.localStorage.clear());

  it("opens on the chat view whatever view was stored", async () => {
    window.localStorage.setItem("kavro-alpha-v1", JSON.stringify({ state: { view: "flows" }, version: 1 }));
    const { AppShell, useWorkspaceStore } = await loadFrame();
    const { container } = render(<AppShell />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Inicio");
    expect(container.querySelector(".eyebrow")!.textContent).toBe("KAVRO by TARNOSK");
    expect(useWorkspaceStore.getState().view).toBe("chat");
    const root = container.querySelector(".shell")!;
    expect(root.getAttribute("data-kavro-layout")).toBe("r8");
    expect(root.className).toBe("shell r5 mode-focus");
  });

  it("keeps a press on the navigation rail made as soon as the frame is drawn, before its effects run", async () => {
    const { AppShell, useWorkspaceStore } = await loadFrame();
    const { createRoot } = await import("react-dom/client");
    const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const wasAct = actEnvironment.IS_REACT_ACT_ENVIRONMENT;
    // Drawn as the page draws it: committed in one task, its effects run in a later one.
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    delete document.body.dataset.ready;
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    try {
      const pressed = new Promise<void>((resolve) => {
        const observer = new MutationObserver(() => {
          const rail = container.querySelector<HTMLButtonElement>('.navigation-shell [aria-label="Proyectos"]');
          if (!rail) return;
          observer.disconnect();
          rail.click();
          resolve();
        });
        observer.observe(container, { childList: true, subtree: true });
      });
      root.render(<AppShell />);
      await pressed;
      await waitFor(() => expect(document.body.dataset.ready).toBe("true"));
      expect(useWorkspaceStore.getState().view).toBe("workbench");
      await waitFor(() => expect(container.querySelector("h1")!.textContent).toBe("Mis proyectos"));
    } finally {
      root.unmount();
      container.remove();
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = wasAct;
    }
  });

  it.each([
    [null, "mode-focus", { experienceMode: "focus", r5Layout: true }],
    [{ state: { experienceMode: "deep" }, version: 0 }, "mode-focus", { experienceMode: "focus", r5Layout: true }],
    [{ state: { experienceMode: "deep", r5Layout: true }, version: 0 }, "mode-deep", { experienceMode: "deep", r5Layout: true }],
    ["{not json", "mode-focus", { experienceMode: "focus", r5Layout: true }],
  ])("experience mode stored as %j shows %s", async (stored, className, written) => {
    if (stored !== null) {
      window.localStorage.setItem("kavro-experience-v1", typeof stored === "string" ? stored : JSON.stringify(stored));
    }
    const { AppShell } = await loadFrame();
    const { container } = render(<AppShell />);
    expect(container.querySelector(".shell")!.classList.contains(className)).toBe(true);
    expect(JSON.parse(window.localStorage.getItem("kavro-experience-v1")!)).toEqual({ state: written, version: 0 });
  });

  it("follows the language at once: title and the document's lang", async () => {
    window.localStorage.setItem("kavro-locale-v1", JSON.stringify({ state: { locale: "pt-BR" }, version: 0 }));
    const { AppShell, useLocaleStore } = await loadFrame();
    render(<AppShell />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Início");
    expect(document.documentElement.lang).toBe("pt-BR");
    act(() => useLocaleStore.getState().setLocale("en"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Home");
    expect(document.documentElement.lang).toBe("en");
    expect(JSON.parse(window.localStorage.getItem("kavro-locale-v1")!)).toEqual({ state: { locale: "en" }, version: 0 });
  });

  it("shows settings over an empty main column and returns to the chat when closed", async () => {
    const { AppShell, useWorkspaceStore } = await loadFrame();
    const { container } = render(<AppShell />);
    act(() => useWorkspaceStore.getState().update({ view: "settings" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Configuración");
    expect(container.querySelector(".chat-workspace")).toBeNull();
    act(() => screen.getByRole("dialog").querySelector("button")!.click());
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Inicio");
  });

  it("works in memory when local storage throws", async () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    try {
      const { AppShell, useLocaleStore } = await loadFrame();
      render(<AppShell />);
      act(() => useLocaleStore.getState().setLocale("en"));
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Home");
    } finally {
      spy.mockRestore();
      set.mockRestore();
    }
  });
});

describe("the chat store as the window opens a chat", () => {
  // A window's shell whose back-end keeps a small store: the page's every call goes through it. It
  // answers each read whole, the chats the page does not ask the messages of as rows.
  function shellWithStore() {
    const calls: string[] = [];
    const store = {
      selected: "a",
      consent: true,
      conversations: [
        { id: "a", name: "Alfa", messages: [{ role: "user", content: "Mensaje de Alfa" }] },
        { id: "b", name: "Beta", messages: [{ role: "user", content: "Mensaje de Beta" }] },
      ],
    };
    window.__KAVRO_IPC__ = {
      invoke: async (cmd, args) => {
        calls.push(cmd);
        if (cmd === "vertex_manage" && args.action === "select") store.selected = String(args.id);
        if (cmd === "vertex_manage" && args.action === "new") {
          store.conversations.push({ id: String(args.id), name: "", messages: [] });
          store.selected = String(args.id);
        }
        if (cmd === "vertex_changes" || cmd === "vertex_manage") return asStoreRead(structuredClone(store), args);
        return cmd === "vertex_running" ? [] : null;
      },
      channel: () => ({ $channel: "test" }),
      listen: async () => async () => undefined,
    };
    return { calls, storeReads: () => calls.filter((cmd) => cmd === "vertex_changes" || cmd === "vertex_manage").length };
  }

  beforeEach(() => window.localStorage.clear());
  afterEach(() => {
    delete window.__KAVRO_IPC__;
  });

  const userMessages = (container: HTMLElement) => [...container.querySelectorAll(".message.user")].map((node) => node.textContent ?? "");

  it.each([
    ["a chat of the list", () => fireEvent.click(screen.getByText("Beta").closest("button")!), ["TúMensaje de Beta"]],
    ["a new chat from Inicio", () => fireEvent.click(screen.getByRole("button", { name: "Inicio" })), []],
  ])("draws %s, opened from another view, from one answer of the whole store", async (_name, open, shown) => {
    const shell = shellWithStore();
    const { AppShell, useWorkspaceStore } = await loadFrame();
    const { useChatStore } = await import("./stores/chat");
    void useChatStore.getState().open();
    const { container } = render(<AppShell />);
    await waitFor(() => expect(userMessages(container)).toEqual(["TúMensaje de Alfa"]));
    expect(shell.storeReads()).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Proyectos" }));
    expect(useWorkspaceStore.getState().view).toBe("workbench");
    shell.calls.length = 0;
    open();
    await waitFor(() => expect(useChatStore.getState().data?.selected).not.toBe("a"));
    // The chat view asks as it appears, in the same commit: its request would be counted by now.
    await waitFor(() => expect(userMessages(container)).toEqual(shown));
    expect(useWorkspaceStore.getState().view).toBe("chat");
    expect(shell.storeReads()).toBe(1);
  });
});
