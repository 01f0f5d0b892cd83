import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A chat whose messages each case sets, answered as the real bridge does.
const chat = vi.hoisted(() => ({ messages: [] as Array<Record<string, unknown>> }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(async (cmd) => {
    const snapshot = { conversations: [{ id: "c1", name: "Parada", messages: chat.messages }], selected: "c1", consent: true };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return structuredClone(snapshot);
    return cmd === "vertex_running" ? [] : null;
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";
import { ChatView } from "./ChatView";

const STOP_TEXT = "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.";
const question = { role: "user", content: "Cuéntame una historia larga", status: "ERROR_NO_AUTO_RETRY" };
const stoppedFailure = { role: "assistant", verification: "PARTIAL_OBSERVED_FAILURE", error: "Generación detenida" };

describe("an answer the person stopped while it streamed", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    loadTexts();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "" });
  });
  afterEach(() => {
    vi.useRealTimers();
    setCatalogueLanguage("es");
  });

  const shown = async (messages: Array<Record<string, unknown>>) => {
    chat.messages = messages;
    const view = render(<ChatView renderMarkdown={(text) => <p className="md">{text}</p>} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const answers = [...view.container.querySelectorAll("article.message.assistant")];
    const user = view.container.querySelector("article.message.user");
    return {
      words: answers.map((node) => node.querySelector(".message-body")?.textContent),
      marks: answers.map((node) => node.querySelector(".message-stopped")?.textContent ?? null),
      userMark: !!user?.querySelector(".message-stopped"),
      // the notice stands under the words
      under: answers.every((node) => {
        const mark = node.querySelector(".message-stopped");
        const body = node.querySelector(".message-body");
        return !mark || !!(body && body.compareDocumentPosition(mark) & Node.DOCUMENT_POSITION_FOLLOWING);
      }),
    };
  };

  it.each([
    ["es", "Respuesta detenida"],
    ["en", "Answer stopped"],
    ["pt-BR", "Resposta interrompida"],
  ])("keeps its words with the notice under them (%s)", async (language, notice) => {
    setCatalogueLanguage(language as "es");
    const drawn = await shown([question, { ...stoppedFailure, content: "Había una vez un faro ", stopped: true }]);
    expect(drawn).toEqual({ words: ["Había una vez un faro "], marks: [notice], userMark: false, under: true });
  });

  it.each([
    ["a stop before any word, told by the stop text", { ...stoppedFailure, content: STOP_TEXT }, [STOP_TEXT]],
    ["a finished answer", { role: "assistant", content: "Fin de la historia." }, ["Fin de la historia."]],
    ["a mark that is not true", { ...stoppedFailure, content: "Había una vez", stopped: "true" }, ["Había una vez"]],
  ])("shows no notice for %s", async (_, answer, words) => {
    const drawn = await shown([question, answer]);
    expect(drawn).toEqual({ words, marks: [null], userMark: false, under: true });
  });

  it("never marks the person's own message", async () => {
    const drawn = await shown([{ ...question, stopped: true }, { role: "assistant", content: "Hola." }]);
    expect(drawn.userMark).toBe(false);
    expect(drawn.marks).toEqual([null]);
  });
});
