import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  operations: [] as unknown[],
  answers: {} as Record<string, () => Promise<unknown>>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "agent_snapshot") return Promise.resolve({ operations: bridge.operations });
    if (bridge.answers[cmd]) return bridge.answers[cmd]();
    return Promise.reject(NOT_BUILT);
  }),
  invokeSerialized: (await import("../testing/fakeInvoke")).fakeInvoke(() => Promise.resolve(null)),
}));

import { OpenTabsMenu, ResourcePanel, WIDTH_KEY, clampPanelWidth, defaultPanelWidth, storedPanelWidth } from "./ResourcePanel";
import { pageStrip } from "./TabStrip";
import { panelTab, setDocument, useResourceTabs, type ResourceTab } from "./resourceTabs";
import { setCatalogueLanguage, translateText } from "../i18n";
import { loadTexts } from "../texts";
import { stubResizeObserver } from "../testing/resizeReports";
import { installMenuClosing } from "../navigation/menuClosing";
import { commandFailed, NOT_BUILT } from "../testing/failures";

const draw = (text: string) => <div className="md">{text}</div>;
const tab = (id: string, fields: Partial<ResourceTab> = {}): ResourceTab => ({ id, chat: "c1", title: `T ${id}`, kind: "file", ...fields });
/** The strip's tab of that name. */
const stripTab = (container: HTMLElement, name: string) =>
  [...container.querySelectorAll<HTMLElement>(".resource-tab [role=tab]")].find((node) => node.title === name)!;

beforeEach(() => {
  bridge.calls = [];
  bridge.operations = [];
  bridge.answers = {};
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ResourcePanel", () => {
  it("draws only the shown chat's tabs, and nothing while hidden", () => {
    const tabs = useResourceTabs.getState();
    tabs.put(tab("x", { chat: "c2" }));
    tabs.put(tab("a", { preview: { kind: "text", text: "hola" } }));
    tabs.put(tab("b", { preview: { kind: "markdown", text: "```markdown\n# Informe\n\nCuerpo del informe.\n```", sha256: "ff00" } }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const titles = () => [...view.container.querySelectorAll(".resource-tab [role=tab]")].map((node) => node.textContent);
    expect(titles()).toEqual(["▤ T a", "▤ T b"]);
    expect(view.container.querySelector(".resource-body .md")!.textContent).toBe("# Informe\n\nCuerpo del informe.");
    expect(view.getByText("SHA-256 ff00")).toBeTruthy();
    fireEvent.click(stripTab(view.container, "T a"));
    expect(view.container.querySelector(".resource-text")!.textContent).toBe("hola");
    act(() => useResourceTabs.setState({ visible: false }));
    expect(view.container.innerHTML).toBe("");
  });

  it("draws the interface's own tab names and written summaries in the language of the moment, and names as given", () => {
    loadTexts();
    const tabs = useResourceTabs.getState();
    tabs.put(panelTab("schedule", "c1"));
    // A file that happens to be named like an interface text keeps its name.
    tabs.put({ id: "named", chat: "c1", title: "Fuentes", kind: "file", preview: { kind: "text", text: "x" } });
    tabs.put({ id: "sources", chat: "c1", label: "Fuentes", kind: "file", preview: { kind: "markdown", compose: () => `# ${translateText("Fuentes")}` } });
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const drawn = () => ({
      tabs: [...view.container.querySelectorAll(".resource-tab [role=tab]")].map((node) => node.textContent),
      heading: view.container.querySelector(".resource-title")!.textContent,
      body: view.container.querySelector(".resource-body .md")!.textContent,
    });
    try {
      for (const [locale, schedule, sources] of [
        ["es", "Programar tarea", "Fuentes"],
        ["en", "Schedule task", "Sources"],
        ["pt-BR", "Agendar tarefa", "Fontes"],
        ["es", "Programar tarea", "Fuentes"],
      ] as const) {
        setCatalogueLanguage(locale);
        view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />);
        expect(drawn()).toEqual({ tabs: [`▤ ${schedule}`, "▤ Fuentes", `▤ ${sources}`], heading: sources, body: `# ${sources}` });
      }
    } finally {
      setCatalogueLanguage("es");
    }
  });

  it("opens a tab beside the other one; with one tab the button is disabled", () => {
    useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const side = () => view.getByLabelText("Abrir al lado") as HTMLButtonElement;
    expect(side().disabled).toBe(true);
    act(() => useResourceTabs.getState().put(tab("b", { preview: { kind: "text", text: "B" } })));
    fireEvent.click(side());
    const panels = view.container.querySelectorAll(".resource-panel");
    expect(panels).toHaveLength(2);
    expect(panels[0].querySelector(".resource-text")!.textContent).toBe("A");
    expect(panels[1].querySelector(".resource-text")!.textContent).toBe("B");
    fireEvent.click(panels[1].querySelector(".resource-tab-close")!);
    expect(useResourceTabs.getState().tabs).toHaveLength(2);
    expect(view.container.querySelectorAll(".resource-panel")).toHaveLength(1);
  });

  it("shows a live document's wait line, then its text as it arrives", async () => {
    vi.useFakeTimers();
    useResourceTabs.getState().put(tab("document-d1", { liveDocument: "d1" }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    expect(view.getByText("Preparando el documento…")).toBeTruthy();
    act(() => setDocument("d1", "# Título"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(view.container.querySelector(".streaming-markdown")!.textContent).toBe("# Título");
  });

  it("follows a live document's end as the reveal lengthens it, until the reader scrolls away", () => {
    const resized = stubResizeObserver();
    useResourceTabs.getState().put(tab("document-d2", { liveDocument: "d2" }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const body = view.container.querySelector<HTMLElement>(".resource-body")!;
    Object.defineProperty(body, "scrollHeight", { configurable: true, get: () => 2000 });
    Object.defineProperty(body, "clientHeight", { configurable: true, get: () => 500 });
    resized();
    expect(body.scrollTop).toBe(2000);

    body.scrollTop = 1000; // 500 px above the end
    fireEvent.scroll(body);
    resized();
    expect(body.scrollTop).toBe(1000);
  });

  it("shows a report action's failure as the notice line", async () => {
    useResourceTabs.getState().put(tab("r", { reportIndex: 3, preview: { kind: "markdown", text: "# R" } }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    await act(async () => {
      fireEvent.click(view.getByText("Guardar como…"));
    });
    expect(bridge.calls).toEqual([{ cmd: "vertex_report_action", args: { id: "c1", index: 3, action: "save" } }]);
    expect(view.container.querySelector(".resource-notice span")!.textContent).toBe("Comando no disponible todavía");
  });

  it("says why the desktop did not open a result, in the language of the moment", async () => {
    loadTexts();
    const why = "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo";
    bridge.answers.vertex_report_action = () => Promise.reject(why);
    useResourceTabs.getState().put(tab("r", { reportIndex: 3, preview: { kind: "markdown", text: "# R" } }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const open = async () => {
      fireEvent.click(view.getByLabelText(translateText("Controles del informe")));
      await act(async () => {
        fireEvent.click(view.getByText(translateText("Abrir en la aplicación predeterminada")));
      });
      return view.container.querySelector(".resource-notice span")!.textContent;
    };
    try {
      expect(await open()).toBe(why);
      setCatalogueLanguage("en");
      view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      expect(await open()).toBe("The result could not be opened: no installed application opens this type of file");
    } finally {
      setCatalogueLanguage("es");
    }
  });

  describe("a report action's notice", () => {
    const failing = () => Promise.reject(commandFailed("No hay aplicación compatible para abrir el archivo"));
    const notice = (view: ReturnType<typeof render>) => view.container.querySelector(".resource-panel:not(.secondary) .resource-controls + .resource-notice span")?.textContent;
    const menuChoice = async (view: ReturnType<typeof render>, text: string) => {
      fireEvent.click(view.getByLabelText("Controles del informe"));
      await act(async () => {
        fireEvent.click(view.getByText(text));
      });
    };
    const cases: Array<[string, (view: ReturnType<typeof render>) => Promise<void>, string | undefined]> = [
      ["the tab's next action succeeds", async (view) => {
        bridge.answers.vertex_report_action = () => Promise.resolve(null);
        await menuChoice(view, "Mostrar en la carpeta");
      }, undefined],
      ["a newer notice replaces it", async (view) => {
        bridge.answers.vertex_report_action = () => Promise.reject(commandFailed("Documento no disponible"));
        await menuChoice(view, "Mostrar en la carpeta");
      }, "Documento no disponible"],
      ["it is dismissed", async (view) => {
        fireEvent.click(view.getByLabelText("Cerrar"));
      }, undefined],
      ["the panel is hidden and shown again", async () => {
        act(() => useResourceTabs.setState({ visible: false }));
        act(() => useResourceTabs.getState().select("r"));
      }, undefined],
      ["another tab is shown and the tab again", async () => {
        act(() => useResourceTabs.getState().select("a"));
        act(() => useResourceTabs.getState().select("r"));
      }, undefined],
      ["another chat is shown and the chat again", async (view) => {
        view.rerender(<ResourcePanel chat="c2" renderMarkdown={draw} />);
        view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      }, undefined],
      ["its file is found changed", async () => {
        act(() => useResourceTabs.getState().update("r", { changed: true }));
      }, undefined],
    ];
    it.each(cases)("stays until %s", async (_what, then, left) => {
      useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } }));
      useResourceTabs.getState().put(tab("r", { reportIndex: 3, preview: { kind: "markdown", text: "# R" } }));
      bridge.answers.vertex_report_action = failing;
      const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      await menuChoice(view, "Abrir en la aplicación predeterminada");
      expect(notice(view)).toBe("No hay aplicación compatible para abrir el archivo");
      await then(view);
      expect(notice(view)).toBe(left);
    });

    it("is not brought to another tab, nor back, by an answer that comes after the tab was left", async () => {
      useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } }));
      useResourceTabs.getState().put(tab("r", { reportIndex: 3, preview: { kind: "markdown", text: "# R" } }));
      let fail = (_text: string) => {};
      bridge.answers.vertex_report_action = () => new Promise((_resolve, reject) => (fail = reject));
      const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      await menuChoice(view, "Abrir en la aplicación predeterminada");
      act(() => useResourceTabs.getState().select("a"));
      await act(async () => fail("No hay aplicación compatible para abrir el archivo"));
      expect(notice(view)).toBeUndefined();
      act(() => useResourceTabs.getState().select("r"));
      expect(notice(view)).toBeUndefined();
    });
  });

  it("reads a file tab's file each time the tab is shown again, says when it changed beside what it showed, and reads it again", async () => {
    const shown = { title: "resumen.md", kind: "markdown", text: "# Antes", sha256: "11" };
    let file: Record<string, string> = shown;
    bridge.answers.agent_preview = () => Promise.resolve(file);
    useResourceTabs.getState().put(tab("f", { path: "resumen.md", operation: "o1", preview: shown }));
    useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const drawn = () => ({
      changed: view.container.querySelector(".resource-changed span")?.textContent,
      body: view.container.querySelector(".resource-body .md")?.textContent,
    });
    const previews = () => bridge.calls.filter((call) => call.cmd === "agent_preview").length;
    const showAgain: Array<[string, () => void]> = [
      ["another tab shown, then the tab pressed", () => {
        act(() => useResourceTabs.getState().select("a"));
        fireEvent.click(stripTab(view.container, "T f"));
      }],
      ["the panel hidden and shown", () => {
        act(() => useResourceTabs.setState({ visible: false }));
        act(() => useResourceTabs.setState({ visible: true }));
      }],
      ["the chat left and shown again", () => {
        view.rerender(<ResourcePanel chat="c2" renderMarkdown={draw} />);
        view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />);
      }],
      ["the shown tab pressed", () => fireEvent.click(stripTab(view.container, "T f"))],
    ];
    for (const [how, again] of showAgain) {
      const before = previews();
      again();
      await act(async () => undefined);
      expect(previews(), how).toBe(before + 1);
      expect(drawn(), how).toEqual({ changed: undefined, body: "# Antes" });
    }
    file = { ...shown, text: "# Después", sha256: "22" };
    act(() => useResourceTabs.getState().select("a"));
    fireEvent.click(stripTab(view.container, "T f"));
    await act(async () => undefined);
    expect(drawn()).toEqual({ changed: "El archivo cambió desde el resultado observado", body: "# Antes" });
    await act(async () => fireEvent.click(view.getByText("Actualizar")));
    expect(drawn()).toEqual({ changed: undefined, body: "# Después" });
    expect(bridge.calls.at(-1)).toEqual({ cmd: "agent_preview", args: { id: "c1", operation: null, path: "resumen.md" } });
  });

  it("lists the tasks running in snapshot order and the finished ones newest first", async () => {
    vi.useFakeTimers();
    bridge.operations = [
      { id: "o1", status: "COMPLETED", proposal: { capability: "read_file", path: "a.md" }, duration_ms: 1200 },
      { id: "o2", status: "PENDING", proposal: { capability: "write_file", path: "b.txt" } },
      { id: "o3", status: "FAILED", proposal: { capability: "search", query: "x" }, result: { error: "sin acceso" } },
    ];
    useResourceTabs.getState().put(tab("tasks-c1", { kind: "tasks" }));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect([...view.container.querySelectorAll(".task-pane h3")].map((node) => node.textContent)).toEqual(["En curso 1", "Finalizado 2"]);
    expect([...view.container.querySelectorAll(".task-line")].map((node) => node.textContent)).toEqual([
      "Espera autorización para · b.txt",
      "La acción falló · x",
      "Ha leído el archivo · a.md",
    ]);
    expect(view.container.querySelector(".console-output.failed")!.textContent).toBe("sin acceso");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(bridge.calls.filter((call) => call.cmd === "agent_snapshot")).toHaveLength(3);
    view.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(bridge.calls.filter((call) => call.cmd === "agent_snapshot")).toHaveLength(3);
  });
});

describe("the tab strip's keys", () => {
  const fourTabs = () => {
    for (const id of ["a", "b", "c", "d"]) useResourceTabs.getState().put(tab(id, { title: `Informe trimestral de ventas ${id}.md`, preview: { kind: "text", text: id } }));
    useResourceTabs.getState().select("b");
    return render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
  };
  const tabs = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>(".resource-tab [role=tab]")];
  const shownId = () => useResourceTabs.getState().selected;

  it("makes the strip one stop of the Tab key: the shown tab alone takes the focus, the close buttons do not", () => {
    const view = fourTabs();
    expect(tabs(view.container).map((node) => node.tabIndex)).toEqual([-1, 0, -1, -1]);
    expect([...view.container.querySelectorAll<HTMLElement>(".resource-panel:not(.secondary) .resource-tab-close")].map((node) => node.tabIndex)).toEqual([-1, -1, -1, -1]);
    expect(view.container.querySelector(".resource-strip [role=tablist]")!.querySelectorAll(":scope > :not(.resource-tab)")).toHaveLength(0);
  });

  it.each([
    ["ArrowRight", "c"],
    ["ArrowLeft", "a"],
    ["Home", "a"],
    ["End", "d"],
    ["ArrowRight ArrowRight ArrowRight", "a"],
    ["ArrowLeft ArrowLeft", "d"],
    ["ArrowDown", "b"],
    ["Enter", "b"],
  ])("from the second tab, %s shows and focuses tab %s", (keys, expected) => {
    const view = fourTabs();
    tabs(view.container)[1].focus();
    for (const key of keys.split(" ")) fireEvent.keyDown(document.activeElement!, { key });
    expect(shownId()).toBe(expected);
    const focused = document.activeElement as HTMLElement;
    expect(focused.getAttribute("role")).toBe("tab");
    expect(focused.title).toBe(`Informe trimestral de ventas ${expected}.md`);
    expect(tabs(view.container).map((node) => node.tabIndex)).toEqual(["a", "b", "c", "d"].map((id) => (id === expected ? 0 : -1)));
  });

  it("tells a focused tab's whole name in a tooltip, and drops it with the focus", () => {
    const view = fourTabs();
    const [first] = tabs(view.container);
    act(() => first.focus());
    expect(view.getByRole("tooltip").textContent).toBe("Informe trimestral de ventas a.md");
    fireEvent.keyDown(first, { key: "End" });
    expect(view.getByRole("tooltip").textContent).toBe("Informe trimestral de ventas d.md");
    act(() => (document.activeElement as HTMLElement).blur());
    expect(view.queryByRole("tooltip")).toBeNull();
    // A press focuses the tab too: the pointer's own tooltip (the tab's title) is enough there.
    fireEvent.mouseDown(first);
    act(() => first.focus());
    fireEvent.click(first);
    expect(view.queryByRole("tooltip")).toBeNull();
    expect(first.title).toBe("Informe trimestral de ventas a.md");
  });
});

describe("closing the focused tab by the keys", () => {
  const fiveTabs = (shown: string) => {
    for (const id of ["a", "b", "c", "d", "e"]) useResourceTabs.getState().put(tab(id, { preview: { kind: "text", text: id } }));
    useResourceTabs.getState().select(shown);
    return render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
  };
  const names = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>(".resource-tab [role=tab]")].map((node) => node.title);
  /** The focus once the closed tab has left and the frames that place it have run. */
  const focusAfterFrames = async () => {
    for (let frame = 0; frame < 3; frame += 1) await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    return (document.activeElement as HTMLElement | null)?.title ?? document.activeElement?.tagName;
  };
  beforeEach(() => {
    // Drawn boxes, which jsdom has none of: the focus goes only where it can be seen.
    vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
      return (this.isConnected ? [new DOMRect(0, 0, 10, 10)] : []) as unknown as DOMRectList;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["Delete on the second tab", "b", { key: "Delete" }, ["T a", "T c", "T d", "T e"], "c"],
    ["Ctrl+W on the second tab", "b", { key: "w", ctrlKey: true }, ["T a", "T c", "T d", "T e"], "c"],
    ["Ctrl+W with Caps Lock", "b", { key: "W", ctrlKey: true }, ["T a", "T c", "T d", "T e"], "c"],
    ["Ctrl+W on a layout whose letter is not Latin", "b", { key: "ц", code: "KeyW", ctrlKey: true }, ["T a", "T c", "T d", "T e"], "c"],
    ["Delete on the last tab", "e", { key: "Delete" }, ["T a", "T b", "T c", "T d"], "d"],
    ["Delete on the first tab", "a", { key: "Delete" }, ["T b", "T c", "T d", "T e"], "b"],
    ["Shift+Delete", "b", { key: "Delete", shiftKey: true }, ["T a", "T b", "T c", "T d", "T e"], "b"],
    ["Ctrl+Delete", "b", { key: "Delete", ctrlKey: true }, ["T a", "T b", "T c", "T d", "T e"], "b"],
    ["Ctrl+Shift+W", "b", { key: "W", ctrlKey: true, shiftKey: true }, ["T a", "T b", "T c", "T d", "T e"], "b"],
    ["Backspace", "b", { key: "Backspace" }, ["T a", "T b", "T c", "T d", "T e"], "b"],
    ["W alone", "b", { key: "w" }, ["T a", "T b", "T c", "T d", "T e"], "b"],
  ])("%s leaves the tabs %j, the tab in its place shown and focused", async (_what, shown, keys, left, next) => {
    const view = fiveTabs(shown);
    const focused = view.container.querySelector<HTMLElement>(".resource-tab.current [role=tab]")!;
    act(() => focused.focus());
    fireEvent.keyDown(focused, keys);
    expect(names(view.container)).toEqual(left);
    expect(useResourceTabs.getState().selected).toBe(next);
    expect(await focusAfterFrames()).toBe(`T ${next}`);
  });

  it("closes the last tab and gives the focus to the panel's toggle", async () => {
    useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "a" } }));
    const view = render(
      <>
        <OpenTabsMenu chat="c1" />
        <ResourcePanel chat="c1" renderMarkdown={draw} />
      </>,
    );
    const only = view.container.querySelector<HTMLElement>(".resource-tab [role=tab]")!;
    act(() => only.focus());
    fireEvent.keyDown(only, { key: "Delete" });
    expect(useResourceTabs.getState()).toMatchObject({ tabs: [], visible: false });
    await focusAfterFrames();
    expect(document.activeElement).toBe(view.container.querySelector(".open-tabs-menu > summary"));
  });

  it("gives the focus to the tab in its place after \"Cerrar pestaña\" in its menu, which is named for what the tab holds", async () => {
    const view = fiveTabs("c");
    const more = view.getByLabelText("Controles del archivo");
    act(() => more.focus());
    fireEvent.click(more);
    const close = view.getByText("Cerrar pestaña");
    act(() => close.focus());
    fireEvent.click(close);
    expect(names(view.container)).toEqual(["T a", "T b", "T d", "T e"]);
    expect(useResourceTabs.getState().selected).toBe("d");
    expect(await focusAfterFrames()).toBe("T d");
  });
});

describe("the name of a tab's \"⋯\"", () => {
  it.each([
    ["a file", tab("f", { path: "notas.md", operation: "o1", preview: { kind: "text", text: "x" } }), ["Controles del archivo", "File controls", "Controles do arquivo"]],
    ["a report", tab("r", { reportIndex: 1, preview: { kind: "markdown", text: "# R" } }), ["Controles del informe", "Report controls", "Controles do relatório"]],
    ["a document being written", tab("document-d1", { liveDocument: "d1" }), ["Controles del informe", "Report controls", "Controles do relatório"]],
    ["a page", { id: "p", chat: "c1", title: "https://example.org/", kind: "browser", url: "https://example.org/" } as ResourceTab, ["Controles de la página", "Page controls", "Controles da página"]],
    ["an image", tab("i", { kind: "image" }), ["Controles de la imagen", "Image controls", "Controles da imagem"]],
    ["the chat's tasks", { id: "tasks-c1", chat: "c1", label: "Tareas", kind: "tasks" } as ResourceTab, ["Controles de las tareas", "Task controls", "Controles das tarefas"]],
    ["the scheduled tasks", panelTab("schedule", "c1"), ["Controles de las tareas programadas", "Scheduled task controls", "Controles das tarefas agendadas"]],
    ["the plug-ins", panelTab("plugins", "c1"), ["Controles de los complementos", "Plug-in controls", "Controles dos complementos"]],
    ["another chat", tab("o", { kind: "conversation", otherChat: "c2" }), ["Controles de la conversación", "Conversation controls", "Controles da conversa"]],
    ["a subagent", { id: "s", chat: "c1", label: "Subagente", kind: "subagent" } as ResourceTab, ["Controles del subagente", "Subagent controls", "Controles do subagente"]],
    ["the list of sources", { id: "sources-c1", chat: "c1", label: "Fuentes", kind: "file", preview: { kind: "markdown", text: "# F" } } as ResourceTab, ["Controles de la lista", "List controls", "Controles da lista"]],
  ])("for %s, in each language", (_what, shown, [es, en, pt]) => {
    loadTexts();
    useResourceTabs.getState().put(shown);
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const more = () => view.container.querySelector<HTMLElement>(".resource-panel:not(.secondary) .resource-menu > button")!;
    try {
      const seen = (["es", "en", "pt-BR"] as const).map((locale) => {
        setCatalogueLanguage(locale);
        view.rerender(<ResourcePanel chat="c1" renderMarkdown={draw} />);
        return [more().getAttribute("aria-label"), more().title];
      });
      expect(seen).toEqual([es, en, pt].map((name) => [name, name]));
    } finally {
      setCatalogueLanguage("es");
    }
  });
});

describe("the strip's arrows", () => {
  const eightTabs = () => {
    for (const id of ["a", "b", "c", "d", "e", "f", "g", "h"]) useResourceTabs.getState().put(tab(id, { preview: { kind: "text", text: id } }));
    useResourceTabs.getState().select("d");
    return render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
  };
  /** Gives the row the sizes a drawn row would have, scrolled to `left`, and tells it it scrolled. */
  const laidOut = (row: HTMLElement, left: number, client: number, content: number) => {
    Object.defineProperty(row, "clientWidth", { configurable: true, get: () => client });
    Object.defineProperty(row, "scrollWidth", { configurable: true, get: () => content });
    row.scrollLeft = left;
    fireEvent.scroll(row);
  };
  const arrows = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLButtonElement>(".resource-strip-arrow")].map((arrow) => `${arrow.getAttribute("aria-label")}${arrow.disabled ? " (off)" : ""}`);

  it.each([
    ["all tabs in the row", 0, 600, 600, []],
    ["tabs hidden past the end", 0, 300, 1056, ["Pestañas anteriores (off)", "Pestañas siguientes"]],
    ["tabs hidden on both sides", 400, 300, 1056, ["Pestañas anteriores", "Pestañas siguientes"]],
    ["tabs hidden before the start", 756, 300, 1056, ["Pestañas anteriores", "Pestañas siguientes (off)"]],
  ])("are drawn as they should with %s", (_what, left, client, content, drawn) => {
    const view = eightTabs();
    const row = view.container.querySelector<HTMLElement>("[role=tablist]")!;
    act(() => laidOut(row, left, client, content));
    expect(arrows(view.container)).toEqual(drawn);
  });

  it("stays off the Tab key's way, before and after the row", () => {
    const view = eightTabs();
    const row = view.container.querySelector<HTMLElement>("[role=tablist]")!;
    act(() => laidOut(row, 400, 300, 1056));
    const strip = row.parentElement!;
    expect([...strip.children].slice(0, 3).map((node) => node.className)).toEqual([
      "resource-strip-arrow before",
      "resource-tab-list",
      "resource-strip-arrow after",
    ]);
    expect([...strip.querySelectorAll<HTMLElement>(".resource-strip-arrow")].map((arrow) => arrow.tabIndex)).toEqual([-1, -1]);
  });
});

describe("a page of the strip", () => {
  /** A row from x = 100 to 400 whose tabs are 132 px wide with 2 px between them, scrolled to `left`. */
  const row = (left: number) => {
    const box = document.createElement("div");
    box.scrollLeft = left;
    box.getBoundingClientRect = () => new DOMRect(100, 0, 300, 30);
    for (let index = 0; index < 8; index += 1) {
      const tab = box.appendChild(document.createElement("div"));
      tab.className = "resource-tab";
      tab.getBoundingClientRect = () => new DOMRect(100 + index * 134 - box.scrollLeft, 0, 132, 30);
    }
    return box;
  };
  it.each([
    // The third tab, cut at the end, comes whole to the start.
    ["after", 0, 268],
    ["after", 268, 536],
    // The second tab, cut at the start, comes whole to the end; then the first.
    ["before", 200, 0],
    ["before", 536, 234],
    // Nothing hidden on that side.
    ["before", 0, 0],
  ] as const)("towards %s from %i scrolls to %i", (side, from, to) => {
    const box = row(from);
    pageStrip(box, side);
    expect(box.scrollLeft).toBe(to);
  });
});

describe("the panel's width", () => {
  it.each([
    [1024, 440],
    [1366, 440],
    [1600, 512],
    [1920, 614],
  ])("in a window %i wide, until the person sets it, is %i", (window, width) => {
    expect(defaultPanelWidth(window)).toBe(width);
  });
});

describe("the file menu", () => {
  // The menu bar installs the page's menu closing for its whole life; here the test does.
  let uninstall: () => void = () => undefined;
  beforeEach(() => {
    uninstall = installMenuClosing();
  });
  afterEach(() => uninstall());

  it("closes on Escape, on a press elsewhere in the page and on a choice, but not on a press inside it", () => {
    useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } }));
    const view = render(
      <>
        <details data-menu="" className="top-menu">
          <summary>Archivo</summary>
        </details>
        <ResourcePanel chat="c1" renderMarkdown={draw} />
      </>,
    );
    const toggle = view.getByLabelText("Controles del archivo");
    const items = () => view.queryByRole("menu");
    const cases: Array<[string, () => void, boolean]> = [
      ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), false],
      ["a press on the top menu", () => fireEvent.pointerDown(view.getByText("Archivo")), false],
      ["a press on the menu's own toggle", () => fireEvent.pointerDown(toggle), true],
      ["a press inside the open menu", () => fireEvent.pointerDown(view.getByText("Copiar contenido")), true],
      ["a choice", () => fireEvent.click(view.getByText("Cerrar pestaña")), false],
    ];
    for (const [what, press, staysOpen] of cases) {
      act(() => useResourceTabs.getState().put(tab("a", { preview: { kind: "text", text: "A" } })));
      if (!items()) fireEvent.click(view.getByLabelText("Controles del archivo"));
      expect(items(), what).not.toBeNull();
      act(press);
      expect(!!items(), what).toBe(staysOpen);
    }
  });
});

describe("panel width", () => {
  it.each([
    [null, 440],
    ["0", 440],
    ["abc", 440],
    ["520", 520],
  ])("a stored %j reads as %i", (stored, width) => {
    if (stored !== null) window.localStorage.setItem(WIDTH_KEY, stored);
    expect(storedPanelWidth()).toBe(width);
  });

  it("stays between 260 and 68% of the window", () => {
    expect(clampPanelWidth(100, 1000)).toBe(260);
    expect(clampPanelWidth(900, 1000)).toBe(680);
    expect(clampPanelWidth(500, 1000)).toBe(500);
  });

  it("narrows and widens by 16 with the arrow keys and keeps the width", () => {
    window.localStorage.setItem(WIDTH_KEY, "500");
    useResourceTabs.getState().put(tab("a"));
    const view = render(<ResourcePanel chat="c1" renderMarkdown={draw} />);
    const handle = view.getByRole("separator");
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(window.localStorage.getItem(WIDTH_KEY)).toBe("516");
    expect(document.documentElement.style.getPropertyValue("--kavro-resource-width")).toBe("516px");
  });
});

describe("OpenTabsMenu", () => {
  it("counts the chat's tabs and toggles the panel", () => {
    useResourceTabs.getState().put(tab("a"));
    useResourceTabs.getState().put(tab("b"));
    const view = render(<OpenTabsMenu chat="c1" />);
    expect(view.container.querySelector(".open-tabs-count")!.textContent).toBe("2");
    fireEvent.click(view.getByText("Ocultar panel"));
    expect(useResourceTabs.getState().visible).toBe(false);
    fireEvent.click(view.getByText("▤ T a"));
    expect(useResourceTabs.getState()).toMatchObject({ selected: "a", visible: true });
  });
});
