import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], answers: {} as Record<string, (args: Record<string, unknown>) => unknown> }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve().then(() => (bridge.answers[cmd] ? bridge.answers[cmd](args) : null));
  }),
}));

import { loadTexts } from "../texts";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { useWorkspaceStore, type Flow, type FlowNode } from "../stores/workspace";
import { ConfirmDialog } from "./ConfirmDialog";
import { useConsolePage } from "./consolePage";
import { FlowsView } from "./FlowsView";
import { MessageArea } from "./MessageArea";
import { WorkbenchView } from "./WorkbenchView";
import { commandFailed } from "../testing/failures";

const node = (id: string, dependencies: string[] = []): FlowNode => ({ id, type: "Mission", label: `Paso ${id}`, dependencies });
const flow = (nodes: FlowNode[], controls?: unknown[]): Flow => ({ id: "f1", workspaceId: "w1", name: "Informe", nodes, controls });
const storedFlow = () => useWorkspaceStore.getState().flows.find((entry) => entry.id === "f1")!;

function showFlow(value: Flow) {
  useWorkspaceStore.setState({ flows: [value] });
  useConsolePage.setState({ selectedFlow: "f1" });
  return render(
    <>
      <MessageArea />
      <FlowsView />
      <ConfirmDialog />
    </>,
  );
}

beforeAll(() => loadTexts());

beforeEach(() => {
  bridge.calls = [];
  bridge.answers = {};
  useConsolePage.setState({ notice: "", error: "", busy: false, selectedFlow: "", nodeLabel: "", nodeType: "Mission", projectName: "", projectDescription: "", confirmation: undefined });
  useWorkspaceStore.setState({ workspaces: [{ id: "w1", name: "Uno" }], projects: [], sessions: [], blueprints: [], flows: [], events: [], activeWorkspace: "w1", activeProject: "", activeSession: "", view: "flows" });
});

describe("the flow editor", () => {
  // A hundred nodes each list the others as dependencies: drawing the rows means about 10,000
  // options, so the test draws them only twice (as shown, and with the node added).
  it("cannot add a node past 100", () => {
    // Role queries over a hundred node rows are slow: the form is found by its place.
    const { container } = showFlow(flow(Array.from({ length: 99 }, (_, index) => node(`n${index}`))));
    const form = container.querySelector(".add-node") as HTMLElement;
    fireEvent.change(form.querySelector("select")!, { target: { value: "Result" } });
    const label = form.querySelector("input")!;
    fireEvent.change(label, { target: { value: "  Cierre  " } });
    const add = form.querySelector("button")!;
    expect(add.textContent).toBe("Añadir nodo");
    fireEvent.click(add);
    expect(storedFlow().nodes).toHaveLength(100);
    expect(storedFlow().nodes[99]).toMatchObject({ type: "Result", label: "Cierre", dependencies: [] });
    fireEvent.change(label, { target: { value: "Otro" } });
    expect(add.disabled).toBe(true);
  });

  it("removing a node removes it from every dependency and from the drawing", () => {
    const { container } = showFlow(flow([node("a"), node("b", ["a"]), node("c", ["a", "b", "missing"])]));
    const drawing = screen.getByRole("img", { name: "Dependencias" });
    expect(drawing.getAttribute("height")).toBe("315");
    expect([...drawing.querySelectorAll("path")].map((path) => path.getAttribute("d"))).toEqual([
      "M 310 45 C 440 45 440 150 310 150",
      "M 310 45 C 440 45 440 255 310 255",
      "M 310 150 C 440 150 440 255 310 255",
    ]);
    const first = container.querySelectorAll(".flow-node")[0] as HTMLElement;
    fireEvent.click(within(first).getByRole("button", { name: "Quitar" }));
    expect(storedFlow().nodes.map((entry) => [entry.id, entry.dependencies])).toEqual([
      ["b", []],
      ["c", ["b", "missing"]],
    ]);
    expect([...drawing.querySelectorAll("path")].map((path) => path.getAttribute("d"))).toEqual(["M 310 45 C 440 45 440 150 310 150"]);
    expect(drawing.getAttribute("height")).toBe("210");
  });

  it.each([
    ["text that is not JSON", "[{"],
    ["a control of a step that does not exist", '[{"step": "zzz"}]'],
  ])("controls given as %s leave the controls unchanged", (_case, text) => {
    const controls = [{ step: "b", retry: null }];
    showFlow(flow([node("a"), node("b", ["a"])], controls));
    const field = screen.getByRole("textbox", { name: "Controles del Flow en JSON" });
    fireEvent.change(field, { target: { value: text } });
    fireEvent.blur(field);
    expect(screen.getByRole("status").textContent).toBe("Estructura inválida");
    expect(storedFlow().controls).toEqual(controls);
  });

  it("valid controls replace the flow's own", () => {
    showFlow(flow([node("a"), node("b", ["a"])]));
    const field = screen.getByRole("textbox", { name: "Controles del Flow en JSON" }) as HTMLTextAreaElement;
    expect(field.value).toBe("[]");
    const controls = [{ step: "b", condition: { source: "a", pointer: "/ok", equals: true } }];
    fireEvent.change(field, { target: { value: JSON.stringify(controls) } });
    fireEvent.blur(field);
    expect(screen.getByRole("status").textContent).toBe("Guardado");
    expect(storedFlow().controls).toEqual(controls);
  });

  it("an import past its bounds shows its code and adds nothing", async () => {
    showFlow(flow([node("a")]));
    const nodes = Array.from({ length: 101 }, (_, index) => ({ id: `n${index}`, type: "Mission", label: "x", dependencies: [] }));
    fireEvent.change(screen.getByRole("textbox", { name: "Pega una definición JSON exportada por KAVRO (máximo 100 nodos)." }), {
      target: { value: JSON.stringify({ name: "Grande", nodes }) },
    });
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Importar" }).at(-1)!));
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("La definición del flujo no es válida.");
    expect(alert.querySelector("pre")!.textContent).toBe("Error: INVALID_FLOW");
    expect(useWorkspaceStore.getState().flows).toHaveLength(1);
  });
});

describe("the workbench", () => {
  const renderWorkbench = () =>
    render(
      <>
        <MessageArea />
        <WorkbenchView />
        <ConfirmDialog />
      </>,
    );

  it.each([
    ["es", "Carpeta", "Autorizar lectura", "La carpeta no está disponible: puede que se haya movido o eliminado."],
    ["en", "Folder", "Authorize reading", "The folder is not available: it may have been moved or deleted."],
    ["pt-BR", "Pasta", "Autorizar leitura", "A pasta não está disponível: ela pode ter sido movida ou excluída."],
  ] as [Locale, string, string, string][])(
    "in %s a refused folder is told in a sentence, and its alert goes when another view is shown",
    async (locale, folder, authorize, sentence) => {
      setCatalogueLanguage(locale);
      useWorkspaceStore.setState({ view: "workbench" });
      bridge.answers.workspace_open = () => {
        throw commandFailed("ROOT_UNAVAILABLE");
      };
      renderWorkbench();
      fireEvent.change(screen.getByRole("textbox", { name: folder }), { target: { value: "/home/ana/perdida" } });
      fireEvent.click(screen.getByRole("button", { name: authorize }));
      const alert = await screen.findByRole("alert");
      expect(alert.querySelector("details pre")!.textContent).toBe(sentence);
      expect(alert.textContent).not.toContain("ROOT_UNAVAILABLE");
      for (const view of ["chat", "workbench", "settings"]) {
        act(() => useWorkspaceStore.setState({ view }));
        expect(screen.queryByRole("alert")).toBeNull();
      }
      setCatalogueLanguage("es");
    },
  );

  it.each([
    ["the new-project card", 0],
    ["the advanced project card", 1],
  ])("creating a project from %s makes a workspace of its name", (_case, form) => {
    useWorkspaceStore.setState({ workspaces: [], activeWorkspace: "" });
    renderWorkbench();
    fireEvent.change(screen.getAllByRole("textbox", { name: "Nombre del proyecto" })[form], { target: { value: "  Tesis  " } });
    fireEvent.change(screen.getAllByRole("textbox", { name: "Descripción" })[form], { target: { value: "Capítulo 2" } });
    const buttons = screen.getAllByRole("button", { name: "Crear" });
    fireEvent.click(form === 0 ? buttons[0] : buttons[buttons.length - 1]);
    const { workspaces, projects, activeWorkspace, activeProject, events } = useWorkspaceStore.getState();
    expect(workspaces).toEqual([{ id: activeWorkspace, name: "Tesis" }]);
    expect(projects).toEqual([{ id: activeProject, workspaceId: activeWorkspace, name: "Tesis", description: "Capítulo 2" }]);
    expect(events[0]).toMatchObject({ action: "project.create", workspaceId: activeWorkspace });
    expect(screen.getByRole("heading", { name: "Tesis" })).toBeTruthy();
  });

  const deleteActive = async () => {
    renderWorkbench();
    fireEvent.click(screen.getByRole("button", { name: "Eliminar" }));
    const dialog = screen.getByRole("alertdialog", { name: "¿Eliminar este registro local?" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancelar" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Confirmar" })));
  };

  it("a refused memory deletion keeps the workspace and its records and shows the refusal", async () => {
    bridge.answers.gateway_memory = () => {
      throw commandFailed("MEMORY_DELETE_DENIED");
    };
    useWorkspaceStore.setState({ flows: [flow([node("a")])], projects: [{ id: "p1", workspaceId: "w1", name: "Uno", description: "" }] });
    await deleteActive();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("No se pudo completar la operación.");
    expect(alert.querySelector("pre")!.textContent).toBe("MEMORY_DELETE_DENIED");
    const state = useWorkspaceStore.getState();
    expect(state).toMatchObject({ activeWorkspace: "w1", workspaces: [{ id: "w1" }], flows: [{ id: "f1" }], projects: [{ id: "p1" }] });
    expect(bridge.calls).toEqual([{ cmd: "gateway_memory", args: { workspace: "w1", action: "delete", text: null, traceId: null, score: null } }]);
  });

  it("a deletion the person confirms removes the workspace with every record of it", async () => {
    useWorkspaceStore.setState({
      workspaces: [{ id: "w1", name: "Uno" }, { id: "w2", name: "Dos" }],
      flows: [flow([node("a")]), { ...flow([]), id: "f2", workspaceId: "w2" }],
    });
    await deleteActive();
    await vi.waitFor(() => expect(useWorkspaceStore.getState().activeWorkspace).toBe(""));
    const state = useWorkspaceStore.getState();
    expect(state.workspaces).toEqual([{ id: "w2", name: "Dos" }]);
    expect(state.flows.map((entry) => entry.id)).toEqual(["f2"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Escape closes the confirmation without deleting and gives the focus back", () => {
    drawEveryShownElement();
    renderWorkbench();
    const button = screen.getByRole("button", { name: "Eliminar" });
    // Its section opened, as the person opens it to reach the button.
    button.closest("details")!.open = true;
    button.focus();
    fireEvent.click(button);
    const dialog = screen.getByRole("alertdialog");
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Confirmar" }));
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancelar" }));
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(bridge.calls).toEqual([]);
    vi.restoreAllMocks();
  });
});
