import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], answers: {} as Record<string, (args: Record<string, unknown>) => unknown> }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    const key = cmd === "vertex_schedule" ? `${cmd}:${args.action}` : cmd;
    try {
      return Promise.resolve(bridge.answers[key]?.(args) ?? null);
    } catch (error) {
      return Promise.reject(error);
    }
  }),
}));

import { setCatalogueLanguage, translateText, type Locale } from "../i18n";
import { loadTexts } from "../texts";
import { useChatStore, useRunRegistry } from "../stores/chat";
import { ScheduledTasksPanel } from "./ScheduledTasksPanel";
import { runScheduledTick, startScheduledRunner } from "./scheduledRunner";
import { localTimeMs, runnerOutcome } from "./scheduleRules";
import { firstRunValue, hourChoices, minuteChoices, typedNumber, withChoice, type FirstRunPart, type FirstRunParts } from "./firstRunParts";
import { commandFailed, NOT_BUILT } from "../testing/failures";

const scheduleCalls = () => bridge.calls.filter((call) => call.cmd === "vertex_schedule" && call.args.action !== "list").map((call) => call.args);
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
/**
 * A first-run choice by its name. Found by its label rather than by its role: a role query weighs
 * every element's style, which costs the form's many choices far more than the test itself.
 */
const firstRunChoice = (scope: HTMLElement, name: string) => within(scope).getByLabelText<HTMLSelectElement>(name, { selector: "select" });
/** Chooses the first run's day, month, year, hour and minute as a person does, by the parts' names. */
const chooseFirstRun = (scope: HTMLElement, [year, month, day, hour, minute]: number[], names = ["Año", "Mes", "Día", "Hora", "Minuto"]) =>
  [year, month, day, hour, minute].forEach((value, index) => fireEvent.change(firstRunChoice(scope, names[index]), { target: { value: String(value) } }));

it.each([
  ["PENDING_USER_APPROVAL", "WAITING_APPROVAL"],
  ["PARTIAL_UNRESOLVED_EVIDENCE", "PARTIAL"],
  ["PENDING_USER_INPUT", "PARTIAL"],
  ["VERIFIED", "COMPLETED"],
  [undefined, "COMPLETED"],
])("a send verified %s finishes as %s", (verification, outcome) => {
  expect(runnerOutcome(verification)).toBe(outcome);
});

it.each([
  [{ year: 2027, month: 1, day: 31, hour: 9, minute: 5 }, "month", 2, ""],
  [{ year: 2028, month: 1, day: 29, hour: 9, minute: 5 }, "month", 2, "2028-02-29T09:05"],
  [{ year: 2028, month: 2, day: 29, hour: 9, minute: 5 }, "year", 2027, ""],
  [{ year: 2027, month: 3, day: 4, hour: 0, minute: 0 }, "minute", undefined, ""],
  [{ year: 2027, month: 3, day: 4, hour: 23, minute: 0 }, "minute", 59, "2027-03-04T23:59"],
] as [FirstRunParts, FirstRunPart, number | undefined, string][])("from %j, choosing the %s %s gives the first run %j", (parts, part, value, first) => {
  expect(firstRunValue(withChoice(parts, part, value))).toBe(first);
});

it.each([
  ["", "0", { typed: "0", value: 0 }],
  ["0", "9", { typed: "09", value: 9 }],
  ["2", "1", { typed: "21", value: 21 }],
  ["2", "5", { typed: "5", value: 5 }],
  ["21", "3", { typed: "13", value: 13 }],
  ["", "9", { typed: "9", value: 9 }],
])("after %j, the digit %s typed on the hour gives %j", (typed, digit, result) => {
  expect(typedNumber(typed, digit, hourChoices("en"))).toEqual(result);
});

it("types a minute of two digits, and a listed single digit after one that makes no minute", () => {
  expect(typedNumber("0", "5", minuteChoices())).toEqual({ typed: "05", value: 5 });
  expect(typedNumber("6", "0", minuteChoices())).toEqual({ typed: "0", value: 0 });
});

it("reads the first-run field as local time", () => {
  expect(localTimeMs("2027-03-04T05:06")).toBe(new Date(2027, 2, 4, 5, 6).getTime());
  expect(localTimeMs("mañana")).toBeUndefined();
});

describe("the runner", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.calls = [];
    bridge.answers = { vertex_changes: () => ({ conversations: [], selected: "" }) };
    useChatStore.setState({ error: "", pending: false, data: undefined });
    useRunRegistry.setState({ runs: {}, elsewhere: [] });
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__KAVRO_CHAT__;
  });

  it("finishes a claimed task as FAILED when the send fails, then shows the send's failure", async () => {
    bridge.answers["vertex_schedule:claim"] = () => ({ id: "t1", chat: "c1", message: "Resume el día" });
    bridge.answers.vertex_send = () => {
      throw commandFailed("Conecta Google antes de enviar");
    };
    await runScheduledTick();
    expect(bridge.calls.find((call) => call.cmd === "vertex_send")?.args).toMatchObject({ id: "c1", message: "Resume el día", research: false });
    expect(scheduleCalls()).toEqual([
      { action: "claim", id: "", request: {} },
      { action: "finish", id: "t1", request: { status: "FAILED" } },
    ]);
    expect(useChatStore.getState().error).toBe("Conecta Google antes de enviar");
    expect(useRunRegistry.getState().runs).toEqual({});
  });

  it("ticks every three seconds in the main window only", async () => {
    bridge.answers["vertex_schedule:claim"] = () => null;
    const stop = startScheduledRunner();
    await act(async () => void (await vi.advanceTimersByTimeAsync(2999)));
    expect(scheduleCalls()).toEqual([]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(scheduleCalls()).toHaveLength(1);
    stop();
    window.__KAVRO_CHAT__ = "c1";
    const none = startScheduledRunner();
    await act(async () => void (await vi.advanceTimersByTimeAsync(9000)));
    expect(scheduleCalls()).toHaveLength(1);
    none();
  });

  it("stops for good, showing nothing, when the back-end cannot schedule; other refusals show each tick", async () => {
    bridge.answers["vertex_schedule:claim"] = () => {
      throw commandFailed("Estado ocupado");
    };
    const stop = startScheduledRunner();
    await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    expect(scheduleCalls()).toHaveLength(2);
    expect(useChatStore.getState().error).toBe("Estado ocupado");
    stop();
    bridge.calls = [];
    useChatStore.setState({ error: "" });
    bridge.answers["vertex_schedule:claim"] = () => {
      throw NOT_BUILT;
    };
    const unavailable = startScheduledRunner();
    await act(async () => void (await vi.advanceTimersByTimeAsync(12000)));
    expect(scheduleCalls()).toHaveLength(1);
    expect(useChatStore.getState().error).toBe("");
    unavailable();
  });
});

describe("ScheduledTasksPanel", () => {
  beforeAll(() => loadTexts());
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 11, 15, 12, 0));
    bridge.calls = [];
    bridge.answers = {
      "vertex_schedule:list": () => ({
        tasks: [
          { id: "t1", chat: "c1", message: "x".repeat(200), next: 0, status: "RUNNING", background: false },
          { id: "t2", chat: "c1", message: "Informe", next: new Date(2026, 11, 21, 9, 0).getTime(), status: "READY", background: true, last_status: "COMPLETED" },
        ],
        authorized: ["t2"],
        supervisor: { registered: true },
      }),
    };
  });
  afterEach(() => {
    vi.useRealTimers();
    setCatalogueLanguage("es");
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it("lists tasks with their states and locks a running one", async () => {
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    const [running, ready] = screen.getAllByRole("listitem");
    expect(running.querySelector("strong")!.textContent).toHaveLength(140);
    const buttons = within(running).getAllByRole("button") as HTMLButtonElement[];
    expect(buttons.map((button) => button.disabled)).toEqual([true, true, true, true, false]);
    expect(ready.textContent).toContain("21 dic 2026, 9:00 · Lista · Autorizada también con KAVRO cerrado · Última ejecución: Completada");
    expect(within(ready).getByRole("button", { name: "Solo con KAVRO abierto" })).toBeTruthy();
    expect(screen.getByText(/Supervisor del sistema/).textContent).toBe("Supervisor del sistema: activo, cada 15 minutos");
    fireEvent.click(within(ready).getByRole("button", { name: "Solo con KAVRO abierto" }));
    await settle();
    expect(scheduleCalls()).toEqual([{ action: "authorize", id: "t2", request: { background: false } }]);
  });

  it.each([
    ["en", "Dec 21, 2026, 9:00 AM · Ready · Authorized also with KAVRO closed · Last run: Completed"],
    ["pt-BR", "21 de dez. de 2026, 09:00 · Pronta · Autorizada também com o KAVRO fechado · Última execução: Concluída"],
  ] as [Locale, string][])("writes a task's time and states in %s", async (locale, line) => {
    setCatalogueLanguage(locale);
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    expect(screen.getAllByRole("listitem")[1].querySelector("span")!.textContent).toBe(line);
  });

  it.each([
    ["es", "", [], "Escribe qué debe hacer KAVRO.", "Qué debe hacer KAVRO"],
    ["es", "   ", [2027, 1, 2, 8, 30], "Escribe qué debe hacer KAVRO.", "Qué debe hacer KAVRO"],
    ["es", "Resume mis correos", [], "Elige la fecha y la hora de la primera ejecución.", "Día"],
    ["es", "Resume mis correos", [2027, 1, 2, 8], "Elige la fecha y la hora de la primera ejecución.", "Día"],
    ["en", "", [], "Write what KAVRO should do.", "What KAVRO should do"],
    ["en", "Resume mis correos", [], "Choose the date and time of the first run.", "Month"],
    ["pt-BR", "Resume mis correos", [], "Escolha a data e a hora da primeira execução.", "Dia"],
  ] as [Locale, string, number[], string, string][])(
    "in %s answers a create with %j and the first run %j itself, creating nothing",
    async (locale, message, first, alert, focused) => {
      setCatalogueLanguage(locale);
      const { container } = render(<ScheduledTasksPanel chat="c1" />);
      await settle();
      const form = container.querySelector("form")!;
      fireEvent.change(form.querySelector("textarea")!, { target: { value: message } });
      const names = ["Año", "Mes", "Día", "Hora", "Minuto"].map((name) => translateText(name));
      first.forEach((value, index) => fireEvent.change(firstRunChoice(form, names[index]), { target: { value: String(value) } }));
      fireEvent.submit(form);
      await settle();
      expect(scheduleCalls()).toEqual([]);
      expect(screen.getByRole("alert").textContent).toBe(alert);
      expect(document.activeElement).toBe(within(form).getByLabelText(focused));
    },
  );

  it("names the first run's parts in the interface language, in its order, and shows them empty", async () => {
    const seen = (locale: Locale) => {
      setCatalogueLanguage(locale);
      const { container, unmount } = render(<ScheduledTasksPanel chat="c1" />);
      const selects = [...container.querySelectorAll<HTMLSelectElement>(".schedule-first select")];
      const shown = selects.map((select) => select.selectedOptions[0].textContent);
      const months = [...selects.find((select) => select.getAttribute("aria-label") === translateText("Mes"))!.options].map((option) => option.textContent);
      unmount();
      return { shown, september: months[9] };
    };
    expect(seen("es")).toEqual({ shown: ["Día", "Mes", "Año", "Hora", "Minuto"], september: "septiembre" });
    expect(seen("en")).toEqual({ shown: ["Month", "Day", "Year", "Hour", "Minute"], september: "September" });
    expect(seen("pt-BR")).toEqual({ shown: ["Dia", "Mês", "Ano", "Hora", "Minuto"], september: "setembro" });
  });

  it("makes one task per press: the button refuses while the creation runs, a double click's second click is no new press, and the new task is brought into view", async () => {
    const shown = vi.fn();
    Element.prototype.scrollIntoView = shown;
    let answer: (value: unknown) => void = () => undefined;
    const listed = bridge.answers["vertex_schedule:list"]!;
    bridge.answers["vertex_schedule:create"] = (args) =>
      new Promise((resolve) => {
        const request = args.request as { id: string; message: string };
        bridge.answers["vertex_schedule:list"] = () => {
          const list = listed({}) as { tasks: object[] };
          return { ...list, tasks: [...list.tasks, { id: request.id, chat: "c1", message: request.message, next: 0, status: "READY", background: false }] };
        };
        answer = resolve;
      });
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    fireEvent.change(screen.getByLabelText("Qué debe hacer KAVRO"), { target: { value: "Resume mis correos" } });
    chooseFirstRun(screen.getByRole("group", { name: "Primera ejecución" }), [2027, 1, 2, 8, 30]);
    const submit = screen.getByRole<HTMLButtonElement>("button", { name: "Crear tarea autorizada" });
    fireEvent.click(submit, { detail: 1 });
    expect(submit.disabled).toBe(true);
    fireEvent.click(submit, { detail: 1 });
    await act(async () => answer(null));
    await settle();
    expect(submit.disabled).toBe(false);
    const made = screen.getAllByRole("listitem").at(-1)!;
    expect(made.querySelector("strong")!.textContent).toBe("Resume mis correos");
    expect(shown.mock.contexts).toEqual([made]);
    // The second click of a double click, on the form's button or on a task's, once the first
    // one's work is done.
    fireEvent.click(submit, { detail: 2 });
    fireEvent.click(within(made).getByRole("button", { name: "Pausar" }), { detail: 2 });
    await settle();
    expect(scheduleCalls().map((call) => call.action)).toEqual(["create"]);
    fireEvent.click(within(made).getByRole("button", { name: "Pausar" }), { detail: 1 });
    await settle();
    expect(scheduleCalls().map((call) => call.action)).toEqual(["create", "pause"]);
  });

  it.each([
    ["closed", undefined],
    ["with its list opened by a press", (choice: HTMLElement) => fireEvent.mouseDown(choice, { button: 0 })],
    ["with its list opened by Space", (choice: HTMLElement) => fireEvent.keyDown(choice, { key: " " })],
  ] as [string, ((choice: HTMLElement) => void) | undefined][])("picks the number that digits typed on a first-run choice %s name", async (_, open) => {
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    // The choice, the digits typed, the value they pick and the entry the open list marks.
    const typed: [string, string, string, string][] = [
      ["Hora", "09", "9", "9"],
      ["Hora", "21", "21", "21"],
      ["Día", "09", "9", "9"],
      ["Minuto", "5", "5", "05"],
    ];
    for (const [name, digits, value, entry] of typed) {
      const choice = firstRunChoice(document.body, name);
      act(() => choice.focus());
      open?.(choice);
      for (const digit of digits) fireEvent.keyDown(choice, { key: digit });
      expect(choice.value).toBe(value);
      const list = screen.queryByRole("listbox", { name });
      expect(list && within(list).getByRole("option", { selected: true }).textContent).toBe(open ? entry : null);
      fireEvent.keyDown(choice, { key: "Escape" });
      expect(screen.queryByRole("listbox")).toBeNull();
    }
  });

  it("opens a typed choice's own list, picks an entry by a click and closes it as the choice's list does", async () => {
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    const hour = firstRunChoice(document.body, "Hora");
    const opened = () => screen.queryByRole("listbox", { name: "Hora" });
    expect(fireEvent.mouseDown(hour, { button: 0 })).toBe(false);
    expect(document.activeElement).toBe(hour);
    expect(hour.getAttribute("aria-expanded")).toBe("true");
    expect(within(opened()!).getAllByRole("option")).toHaveLength(24);
    fireEvent.click(within(opened()!).getByRole("option", { name: "13" }));
    expect([hour.value, opened(), document.activeElement]).toEqual(["13", null, hour]);
    // Enter and a press on the choice open and close it; Escape and leaving the choice close it.
    const closings: [string, () => void][] = [
      ["Enter", () => fireEvent.keyDown(hour, { key: "Enter" })],
      ["a press", () => fireEvent.mouseDown(hour, { button: 0 })],
      ["Escape", () => fireEvent.keyDown(hour, { key: "Escape" })],
      ["leaving", () => act(() => screen.getByLabelText("Qué debe hacer KAVRO").focus())],
    ];
    for (const [how, close] of closings) {
      act(() => hour.focus());
      fireEvent.keyDown(hour, { key: "Enter" });
      expect(opened(), how).not.toBeNull();
      close();
      expect(opened(), how).toBeNull();
    }
    expect(hour.value).toBe("13");
    // The month's names are no typed digits: its list is the toolkit's own.
    expect(fireEvent.mouseDown(firstRunChoice(document.body, "Mes"), { button: 0 })).toBe(true);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([
    ["es", "Fecha futura requerida, máximo un año"],
    ["en", "A future date is required, at most one year ahead"],
    ["pt-BR", "É necessária uma data futura, no máximo daqui a um ano"],
  ] as [Locale, string][])("in %s tells the back-end's refusal of a past first run as %j", async (locale, alert) => {
    setCatalogueLanguage(locale);
    bridge.answers["vertex_schedule:create"] = () => {
      throw commandFailed("Fecha futura requerida, máximo un año");
    };
    const { container } = render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    const form = container.querySelector("form")!;
    fireEvent.change(form.querySelector("textarea")!, { target: { value: "Resume mis correos" } });
    chooseFirstRun(form, [2026, 12, 15, 8, 30], ["Año", "Mes", "Día", "Hora", "Minuto"].map((name) => translateText(name)));
    fireEvent.submit(form);
    await settle();
    expect(scheduleCalls()).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe(alert);
  });

  it("creates a task twice with new ids, keeping the form, and shows a refusal", async () => {
    render(<ScheduledTasksPanel chat="c1" />);
    await settle();
    fireEvent.change(screen.getByLabelText("Qué debe hacer KAVRO"), { target: { value: "Resume mis correos" } });
    chooseFirstRun(screen.getByRole("group", { name: "Primera ejecución" }), [2027, 1, 2, 8, 30]);
    fireEvent.change(screen.getByLabelText("Repetir"), { target: { value: "86400000" } });
    const submit = screen.getByRole("button", { name: "Crear tarea autorizada" });
    fireEvent.click(submit);
    await settle();
    fireEvent.click(submit);
    await settle();
    const [one, two] = scheduleCalls();
    expect(one.request).toMatchObject({ chat: "c1", message: "Resume mis correos", cadence: 86400000, background: false, next: new Date(2027, 0, 2, 8, 30).getTime() });
    expect((one.request as { id: string }).id).not.toBe((two.request as { id: string }).id);
    bridge.answers["vertex_schedule:create"] = () => {
      throw commandFailed("Máximo cien tareas");
    };
    fireEvent.click(submit);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Máximo cien tareas");
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
  });
});
