import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";
import { commandFailed } from "../testing/failures";
import { changeArgs, wholeRead } from "../testing/storeReads";
import type { FoundMessage, SearchAnswer } from "../searchCalls";

type Pending = { args: Record<string, unknown>; resolve: (answer: SearchAnswer) => void; reject: (error: unknown) => void };
type Held = { args: Record<string, unknown>; resolve: () => void; reject: (error: unknown) => void };
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], snapshot: {} as Record<string, unknown>, searches: [] as Pending[], versions: [] as Held[] }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_search") return new Promise((resolve, reject) => bridge.searches.push({ args, resolve, reject }));
    if (cmd === "vertex_version")
      return new Promise((resolve, reject) => bridge.versions.push({ args, resolve: () => resolve(bridge.snapshot), reject }));
    if (cmd === "vertex_manage" && args.action === "select") bridge.snapshot = { ...bridge.snapshot, selected: args.id };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(bridge.snapshot);
    return Promise.resolve(null);
  }),
}));

import { useFoundMarks } from "../chat/foundMarks";
import { dateText } from "../formats";
import { resetChatPin, useChatStore, type Snapshot } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { SEARCH_DELAY_MS } from "../searchCalls";
import { SEARCH_PAGE, useChatSearch } from "./chatSearch";
import { NavigationShell } from "./NavigationShell";

const chat = (id: string, name: string, messages = 1) => ({
  id,
  name,
  messages: Array.from({ length: messages }, (_, index) => ({ role: "user", content: `${name} ${index}` })),
});

const WHEN = Date.UTC(2026, 0, 5, 12);
const found = (chatId: string, name: string, index: number, extra: Partial<FoundMessage> = {}): FoundMessage => ({
  chat: chatId,
  name,
  archived: false,
  index,
  time: WHEN,
  snippet: [
    { text: "…la ", marked: false },
    { text: "Producción", marked: true },
    { text: ` sube ${index}`, marked: false },
  ],
  marks: ["Producción"],
  ...extra,
});
const answer = (chats: string[], messages: FoundMessage[] = [], more = false): SearchAnswer => ({ chats, messages, more });

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}
/** The person stops typing: the search is asked. */
const waitTyping = () => act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
const searches = () => bridge.calls.filter((call) => call.cmd === "vertex_search").map((call) => call.args);
async function reply(pending: Pending | undefined, with_: SearchAnswer) {
  pending!.resolve(with_);
  await settle();
}

const box = () => screen.getByRole("searchbox", { name: "Buscar chats" }) as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const section = (name: string) => screen.getByRole("button", { name: `Ordenar chats · ${name}` }).closest("details")!;
const rowNames = (element: Element) => Array.from(element.querySelectorAll(".conversation-name")).map((node) => node.textContent);
const inMessages = () => screen.queryByRole("region", { name: "En los mensajes" });
const foundRows = () => Array.from(document.querySelectorAll<HTMLElement>(".found-message"));
const results = () => Array.from(document.querySelectorAll<HTMLElement>("[data-result]"));
const label = (node: Element | null) => node?.querySelector(".conversation-name, .found-snippet")?.textContent ?? (node as HTMLElement | null)?.getAttribute("aria-label");

beforeEach(() => {
  vi.useFakeTimers();
  bridge.calls = [];
  bridge.searches = [];
  bridge.versions = [];
  bridge.snapshot = {
    selected: "a",
    conversations: [chat("a", "Informe de obra", 2), chat("b", "Notas", 3), chat("c", "Producción vieja"), chat("d", "Otra")],
    chat_metadata: { a: { updated: 30 }, b: { updated: 20, pinned: true }, c: { updated: 10, archived: true }, d: { updated: 5 } },
  };
  resetChatPin(undefined);
  useChatStore.setState({ data: undefined, error: "", pending: false });
  useWorkspaceStore.setState({ projects: [], view: "workbench" });
  useChatSearch.getState().clear();
  useFoundMarks.setState({ mark: undefined });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the chat list's search", () => {
  it("keeps in every section the chats found by name, archived ones too, lists the messages found below, and goes back as it was once cleared", async () => {
    render(<NavigationShell />);
    await settle();
    expect(section("Archivados").open).toBe(false);

    type("produc");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1));
    expect(searches()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(searches()).toEqual([{ query: "produc" }]);
    await reply(
      bridge.searches[0],
      answer(
        ["c"],
        [found("a", "Informe de obra", 1), found("a", "Informe de obra", 0, { time: null }), found("c", "Producción vieja", 0, { archived: true })],
      ),
    );

    expect([rowNames(section("Fijados")), rowNames(section("Recientes")), rowNames(section("Archivados"))]).toEqual([[], [], ["Producción vieja"]]);
    expect(section("Archivados").open).toBe(true);
    const groups = within(inMessages()!).getAllByRole("group");
    expect(
      groups.map((group) => ({
        chat: group.getAttribute("aria-label"),
        archived: within(group).queryByText("Archivado") !== null,
        rows: Array.from(group.querySelectorAll(".found-message")).map((row) => [
          row.querySelector("time")?.textContent ?? null,
          Array.from(row.querySelectorAll("mark")).map((mark) => mark.textContent),
          row.querySelector(".found-snippet")!.textContent,
        ]),
      })),
    ).toEqual([
      {
        chat: "Informe de obra",
        archived: false,
        rows: [
          [dateText(WHEN), ["Producción"], "…la Producción sube 1"],
          [null, ["Producción"], "…la Producción sube 0"],
        ],
      },
      { chat: "Producción vieja", archived: true, rows: [[dateText(WHEN), ["Producción"], "…la Producción sube 0"]] },
    ]);

    // Cleared: every chat at once, the archived section folded again, nothing asked.
    type("");
    expect([rowNames(section("Fijados")), rowNames(section("Recientes")), rowNames(section("Archivados"))]).toEqual([
      ["Notas"],
      ["Informe de obra", "Otra"],
      ["Producción vieja"],
    ]);
    expect(section("Archivados").open).toBe(false);
    expect(inMessages()).toBeNull();

    // Text without words is no search.
    type("  ¿? …  ");
    await waitTyping();
    expect(searches()).toHaveLength(1);
    expect(rowNames(section("Recientes"))).toEqual(["Informe de obra", "Otra"]);
  });

  it.each([
    ["nothing found", answer([]), true, false],
    ["a name found", answer(["b"]), false, false],
    ["a chat without messages found by its name", answer(["empty"]), true, false],
    ["a message found", answer([], [found("d", "Otra", 0)]), false, true],
  ])("tells when no chat and no message holds the words: %s", async (_case, given, nothing, messages) => {
    bridge.snapshot = { ...bridge.snapshot, conversations: [...(bridge.snapshot.conversations as unknown[]), chat("empty", "Vacío", 0)] };
    render(<NavigationShell />);
    await settle();
    type("palabras");
    await waitTyping();
    await reply(bridge.searches[0], given);
    expect({ nothing: screen.queryByText("Ningún chat ni mensaje contiene estas palabras.") !== null, messages: inMessages() !== null }).toEqual({ nothing, messages });
  });

  it("keeps showing the last answer until the latest text's comes, and drops answers to earlier texts", async () => {
    render(<NavigationShell />);
    await settle();
    type("not");
    await waitTyping();
    await reply(bridge.searches[0], answer(["b"]));
    expect(rowNames(section("Fijados"))).toEqual(["Notas"]);

    type("nota");
    await waitTyping();
    type("notas");
    // Asked and not answered, or still being typed: the list stays as it was.
    expect(rowNames(section("Fijados"))).toEqual(["Notas"]);
    expect(rowNames(section("Recientes"))).toEqual([]);
    await waitTyping();
    expect(searches().map((args) => args.query)).toEqual(["not", "nota", "notas"]);
    await reply(bridge.searches[2], answer(["d"]));
    await reply(bridge.searches[1], answer(["a"]));
    expect([rowNames(section("Fijados")), rowNames(section("Recientes"))]).toEqual([[], ["Otra"]]);

    // A refusal is shown as the back-end wrote it; the list stays.
    type("otra");
    await waitTyping();
    bridge.searches[3].reject(commandFailed("Límite de resultados no válido"));
    await settle();
    expect(useChatStore.getState().error).toBe("Límite de resultados no válido");
    expect(rowNames(section("Recientes"))).toEqual(["Otra"]);
  });

  it("asks for the next page with \"Mostrar más\", gives the focus to the first message it brings, and drops a page asked before the text changed", async () => {
    render(<NavigationShell />);
    await settle();
    const page = (from: number, count: number) => Array.from({ length: count }, (_, at) => found("a", "Informe de obra", 1000 - from - at));
    type("producción");
    await waitTyping();
    await reply(bridge.searches[0], answer([], page(0, SEARCH_PAGE), true));
    expect(foundRows()).toHaveLength(SEARCH_PAGE);

    const more = screen.getByRole("button", { name: "Mostrar más" });
    more.focus();
    fireEvent.click(more);
    expect(searches().at(-1)).toEqual({ query: "producción", offset: SEARCH_PAGE, limit: SEARCH_PAGE });
    await reply(bridge.searches[1], answer([], page(SEARCH_PAGE, 10), false));
    expect(foundRows()).toHaveLength(SEARCH_PAGE + 10);
    expect(screen.queryByRole("button", { name: "Mostrar más" })).toBeNull();
    expect(document.activeElement).toBe(foundRows()[SEARCH_PAGE]);

    type("obra");
    await waitTyping();
    await reply(bridge.searches[2], answer([], page(0, SEARCH_PAGE), true));
    fireEvent.click(screen.getByRole("button", { name: "Mostrar más" }));
    type("obras");
    await waitTyping();
    await reply(bridge.searches[3], answer([], page(SEARCH_PAGE, 10)));
    expect(foundRows()).toHaveLength(SEARCH_PAGE);
    await reply(bridge.searches[4], answer([], [found("d", "Otra", 0)]));
    expect(foundRows()).toHaveLength(1);
  });

  it("asks again when the chats change while it is shown, for as many messages as are shown", async () => {
    render(<NavigationShell />);
    await settle();
    type("obra");
    await waitTyping();
    await reply(bridge.searches[0], answer(["a"], [found("a", "Informe de obra", 1)], true));
    fireEvent.click(screen.getByRole("button", { name: "Mostrar más" }));
    await reply(bridge.searches[1], answer([], Array.from({ length: SEARCH_PAGE }, (_, at) => found("b", "Notas", at)), false));

    const renamed = (bridge.snapshot.conversations as Array<{ id: string; name: string }>).map((entry) => (entry.id === "a" ? { ...entry, name: "Obra nueva" } : entry));
    act(() => useChatStore.getState().keep(wholeRead({ ...bridge.snapshot, conversations: renamed } as Snapshot)));
    await waitTyping();
    expect(searches().at(-1)).toEqual({ query: "obra", limit: SEARCH_PAGE + 1 });
    // The list keeps the answer it shows until the new one comes.
    expect(foundRows()).toHaveLength(SEARCH_PAGE + 1);
  });

  it("is reached with Ctrl+K from anywhere, its results are one stop of Tab moved through with the arrows, Home and End, and Escape gives the focus back", async () => {
    drawEveryShownElement();
    render(
      <>
        <div className="composer">
          <textarea aria-label="Mensaje" />
        </div>
        <NavigationShell />
      </>,
    );
    await settle();
    const composer = screen.getByLabelText("Mensaje");
    composer.focus();
    type("vieja");
    const shortcut = new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      composer.dispatchEvent(shortcut);
    });
    expect(shortcut.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(box());
    expect([box().selectionStart, box().selectionEnd]).toEqual([0, "vieja".length]);

    await waitTyping();
    await reply(bridge.searches[0], answer(["b", "d"], [found("a", "Informe de obra", 1), found("c", "Producción vieja", 0, { archived: true })]));
    const stops = () => results().filter((node) => node.tabIndex === 0).map(label);
    expect(stops()).toEqual(["Notas"]);
    expect(Array.from(document.querySelectorAll<HTMLElement>(".conversation-options")).map((node) => node.tabIndex)).toEqual([-1, -1]);

    const steps: Array<[string, string | null | undefined]> = [
      ["ArrowDown", "Notas"],
      ["ArrowDown", "Otra"],
      ["ArrowDown", "…la Producción sube 1"],
      ["ArrowDown", "…la Producción sube 0"],
      ["ArrowDown", "…la Producción sube 0"],
      ["Home", "Notas"],
      ["End", "…la Producción sube 0"],
      ["ArrowUp", "…la Producción sube 1"],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect({ key, focused: label(document.activeElement) }).toEqual({ key, focused: expected });
    }
    // Tab reaches the list where the focus left it.
    expect(stops()).toEqual(["…la Producción sube 1"]);
    fireEvent.keyDown(document.activeElement!, { key: "Home" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(box());

    fireEvent.keyDown(box(), { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(box().value).toBe("");
    expect(inMessages()).toBeNull();
    expect(document.activeElement).toBe(composer);
    // With the search gone the list is one stop of Tab again: its own.
    expect(results().filter((node) => node.tabIndex === 0)).toHaveLength(1);
  });

  // Where the focus was as Ctrl+K took it: given back by Escape, before or after a search.
  it.each([
    ["the message box", "", "Mensaje"],
    ["a chat row", "", "Notas"],
    ["a chat row the search left out", "producción", "Notas"],
  ])("Ctrl+K then Escape from %s, a search typed: '%s', gives the focus back", async (_from, typed, back) => {
    drawEveryShownElement();
    render(
      <>
        <div className="composer">
          <textarea aria-label="Mensaje" />
        </div>
        <NavigationShell />
      </>,
    );
    await settle();
    const start = back === "Mensaje" ? screen.getByLabelText("Mensaje") : screen.getByRole("button", { name: back });
    start.focus();
    fireEvent.keyDown(start, { key: "k", code: "KeyK", ctrlKey: true });
    expect(document.activeElement).toBe(box());
    if (typed) {
      type(typed);
      await waitTyping();
      await reply(bridge.searches[0], answer(["c"]));
      expect(screen.queryByRole("button", { name: back })).toBeNull();
    }
    fireEvent.keyDown(box(), { key: "Escape" });
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(label(document.activeElement) ?? document.activeElement?.getAttribute("aria-label")).toBe(back);
  });

  it("opens a message found at that message: its chat selected, the chat view shown, the message asked into view with its words marked", async () => {
    render(<NavigationShell />);
    await settle();
    type("producción");
    await waitTyping();
    await reply(bridge.searches[0], answer([], [found("c", "Producción vieja", 0, { archived: true, marks: ["Producción", "producción"] }), found("a", "Informe de obra", 1)]));

    // Enter in the box opens the first result.
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => changeArgs(call.args))).toEqual([{ action: "select", id: "c", value: "" }]);
    expect(useChatStore.getState().data?.selected).toBe("c");
    expect(useWorkspaceStore.getState().view).toBe("chat");
    expect(useFoundMarks.getState().mark).toMatchObject({ chat: "c", index: 0, marks: ["Producción", "producción"], focus: true, lasting: false });

    fireEvent.click(foundRows()[1]);
    await settle();
    expect(useChatStore.getState().data?.selected).toBe("a");
    expect(useFoundMarks.getState().mark).toMatchObject({ chat: "a", index: 1, marks: ["Producción"] });
    // The search stays for the next result.
    expect(foundRows()).toHaveLength(2);
  });

  it("opens a message of a version set aside by choosing its versions one after the other, then the message", async () => {
    render(<NavigationShell />);
    await settle();
    type("producción");
    await waitTyping();
    const nested = found("b", "Notas", 2, { versions: [{ at: 0, version: 1 }, { at: 2, version: 1 }] });
    // The same place on the path shown and in a version: two results, each its own.
    await reply(bridge.searches[0], answer([], [found("b", "Notas", 2), nested]));
    expect(foundRows()).toHaveLength(2);
    expect(new Set(results().map((node) => node.dataset.result)).size).toBe(results().length);

    fireEvent.click(foundRows()[1]);
    await settle();
    const selects = () => bridge.calls.filter((call) => call.cmd === "vertex_manage" && call.args.action === "select");
    for (const [step, choice] of [{ at: 0, version: 1 }, { at: 2, version: 1 }].entries()) {
      // Each version chosen once the one before is shown; nothing selected or marked meanwhile.
      expect(bridge.versions).toHaveLength(step + 1);
      expect(bridge.versions[step].args).toMatchObject({ id: "b", ...choice });
      expect(selects()).toEqual([]);
      expect(useFoundMarks.getState().mark).toBeUndefined();
      bridge.versions[step].resolve();
      await settle();
    }
    expect(selects().map((call) => changeArgs(call.args))).toEqual([{ action: "select", id: "b", value: "" }]);
    expect(useChatStore.getState().data?.selected).toBe("b");
    expect(useWorkspaceStore.getState().view).toBe("chat");
    expect(useFoundMarks.getState().mark).toMatchObject({ chat: "b", index: 2, marks: ["Producción"], focus: true });
  });

  it("says why when a version of a message found cannot be chosen, and opens nothing", async () => {
    render(<NavigationShell />);
    await settle();
    type("producción");
    await waitTyping();
    await reply(bridge.searches[0], answer([], [found("b", "Notas", 1, { versions: [{ at: 0, version: 2 }] })]));
    fireEvent.click(foundRows()[0]);
    await settle();
    bridge.versions[0].reject(commandFailed("Esa versión no existe"));
    await settle();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_manage" && call.args.action === "select")).toEqual([]);
    expect(useFoundMarks.getState().mark).toBeUndefined();
    expect(useChatStore.getState().error).toContain("Esa versión no existe");
  });
});
