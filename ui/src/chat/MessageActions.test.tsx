import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FeedbackVote } from "../contract/backend";

vi.mock("./voice/narration", async (original) => ({
  ...(await original<typeof import("./voice/narration")>()),
  playNarration: vi.fn(async () => undefined),
  readWithLocalVoice: vi.fn(),
}));

import { clipboard, MessageActions, QuestionCard, type Question } from "./MessageActions";
import { playNarration, readWithLocalVoice, useNarrationStore } from "./voice/narration";

const noop = () => undefined;

beforeEach(() => {
  useNarrationStore.setState({ key: "", phase: "idle", voices: [], error: "" });
  vi.mocked(playNarration).mockClear();
});
afterEach(() => vi.useRealTimers());

describe("MessageActions", () => {
  it("sends the vote a rating button asks for, and shows no rating under the person's own messages", () => {
    const rows: Array<[FeedbackVote | undefined, string, string]> = [
      ["up", "Me gusta; valoración local", "none"],
      ["up", "No me gusta; valoración local", "down"],
      [undefined, "Me gusta; valoración local", "up"],
      ["down", "No me gusta; valoración local", "none"],
    ];
    for (const [vote, button, sent] of rows) {
      const votes: string[] = [];
      const view = render(<MessageActions chat="c1" index={1} text="Hola" assistant vote={vote} disabled={false} onVote={(v) => votes.push(v)} onFork={noop} />);
      fireEvent.click(view.getByLabelText(button));
      expect(votes, `${vote} ${button}`).toEqual([sent]);
      view.unmount();
    }
    const user = render(<MessageActions chat="c1" index={0} text="Hola" assistant={false} disabled={false} onVote={noop} onFork={noop} />);
    expect(user.queryByLabelText("Me gusta; valoración local")).toBeNull();
    expect(user.getByLabelText("Copiar")).toBeTruthy();
    expect(user.getByLabelText("Escuchar con voz natural de Google")).toBeTruthy();
    expect(user.getByLabelText("Más opciones")).toBeTruthy();
  });

  it("keeps the voice of the message being read stoppable while a turn runs, and only that one", () => {
    useNarrationStore.setState({ key: "c1:2", phase: "playing" });
    const reading = render(<MessageActions chat="c1" index={2} text="Leída" assistant disabled onVote={noop} onFork={noop} />);
    const stop = reading.getByLabelText("Detener lectura") as HTMLButtonElement;
    expect(stop.disabled).toBe(false);
    expect(stop.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(stop);
    expect(playNarration).toHaveBeenCalledWith("c1", 2, "Leída");
    reading.unmount();
    const other = render(<MessageActions chat="c1" index={3} text="Otra" assistant disabled onVote={noop} onFork={noop} />);
    expect((other.getByLabelText("Escuchar con voz natural de Google") as HTMLButtonElement).disabled).toBe(true);
    expect((other.getByLabelText("Me gusta; valoración local") as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the narration's phases and one notice for any failure", () => {
    const view = render(<MessageActions chat="c1" index={4} text="t" assistant={false} disabled={false} onVote={noop} onFork={noop} />);
    act(() => useNarrationStore.setState({ key: "c1:4", phase: "loading" }));
    expect(view.getByRole("status").textContent).toBe("Preparando voz natural…");
    act(() => useNarrationStore.setState({ key: "c1:4", phase: "error", error: "VOICE_FIRST_AUDIO_TIMEOUT" }));
    expect(view.getByRole("status").textContent).toBe("No se pudo reproducir la voz. Puedes reintentar o elegir una voz local en Más opciones.");
  });

  it("offers the local voice only when one is installed, and forks from the menu", () => {
    let forks = 0;
    const view = render(<MessageActions chat="c1" index={5} text="Texto" assistant disabled={false} onVote={noop} onFork={() => (forks += 1)} />);
    fireEvent.click(view.getByLabelText("Más opciones"));
    expect((view.getByText("Leer con una voz instalada en este equipo") as HTMLButtonElement).disabled).toBe(true);
    act(() => useNarrationStore.setState({ voices: [{ name: "Kal", lang: "en-US", localService: true }] }));
    fireEvent.click(view.getByText("Leer con una voz instalada en este equipo"));
    expect(readWithLocalVoice).toHaveBeenCalledWith("c1:5", "Texto");
    expect(view.container.querySelector(".message-more-menu")).toBeNull();
    fireEvent.click(view.getByLabelText("Más opciones"));
    fireEvent.click(view.getByText("Seguir desde aquí en un nuevo chat"));
    expect(forks).toBe(1);
    fireEvent.click(view.getByLabelText("Más opciones"));
    fireEvent.keyDown(view.getByText("Seguir desde aquí en un nuevo chat"), { key: "Escape" });
    expect(view.container.querySelector(".message-more-menu")).toBeNull();
    expect(document.activeElement).toBe(view.getByLabelText("Más opciones"));
  });

  it("shows Copiado for 1800 ms after a copy, and a refusal's notice", async () => {
    vi.useFakeTimers();
    const write = vi.spyOn(clipboard, "write").mockResolvedValue(undefined);
    const view = render(<MessageActions chat="c1" index={6} text="Cópiame" assistant disabled={false} onVote={noop} onFork={noop} />);
    await act(async () => fireEvent.click(view.getByLabelText("Copiar")));
    expect(write).toHaveBeenCalledWith("Cópiame");
    expect(view.getByRole("status").textContent).toBe("Copiado");
    await act(async () => vi.advanceTimersByTime(1799));
    expect(view.queryByLabelText("Copiado")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(view.queryByLabelText("Copiado")).toBeNull();
    write.mockRejectedValue(new Error("denied"));
    await act(async () => fireEvent.click(view.getByLabelText("Copiar")));
    expect(view.getByRole("status").textContent).toBe("No se pudo copiar el mensaje.");
    write.mockRestore();
  });
});

describe("QuestionCard", () => {
  const question: Question = { status: "WAITING_ANSWER", prompt: "¿Qué formato?", options: ["PDF", "Word", "Excel"], recommended: 1 };

  it("opens on the recommended option, sends an own answer as typed and never a blank one", () => {
    document.title = "KAVRO";
    const answers: string[] = [];
    const view = render(<QuestionCard question={question} disabled={false} onAnswer={(answer) => answers.push(answer)} />);
    expect(document.title).toBe("KAVRO · El asistente tiene una pregunta");
    const radios = [...view.container.querySelectorAll<HTMLInputElement>("input[type=radio]")];
    expect(radios.map((radio) => radio.checked)).toEqual([false, true, false, false]);
    expect(view.container.textContent).toContain("Word · Recomendada");
    fireEvent.click(view.getByText("Responder y continuar"));
    expect(answers).toEqual(["Word"]);
    fireEvent.click(view.getByLabelText("Escribir otra respuesta"));
    const box = view.container.querySelector("textarea")!;
    expect(document.activeElement).toBe(box);
    fireEvent.change(box, { target: { value: "   " } });
    expect((view.getByText("Responder y continuar") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(box, { target: { value: " sí " } });
    fireEvent.click(view.getByText("Responder y continuar"));
    expect(answers).toEqual(["Word", " sí "]);

    view.rerender(<QuestionCard question={{ ...question, status: "ANSWERED", answer: " sí " }} disabled={false} onAnswer={noop} />);
    expect(view.container.textContent).toBe("Tu respuesta:  sí ");
    expect(document.title).toBe("KAVRO");
  });

  it("keeps the answer button disabled while the view is busy", () => {
    const view = render(<QuestionCard question={question} disabled onAnswer={noop} />);
    expect((view.getByText("Responder y continuar") as HTMLButtonElement).disabled).toBe(true);
  });
});
