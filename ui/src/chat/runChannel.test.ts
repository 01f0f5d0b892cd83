import { beforeEach, describe, expect, it, vi } from "vitest";
import { startRun, endRun, finishRun, revealMemory, useRunRegistry, useStreamTextStore } from "../stores/chat";
import { handleTurnEvent } from "./runChannel";
import { useLiveDocuments, useResourceTabs } from "../sidePanel/resourceTabs";

const run = () => useRunRegistry.getState().runs.c1;
const streamed = () => useStreamTextStore.getState().texts.c1;
/** Streamed pieces reach the store as the next frame begins. */
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

beforeEach(() => {
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false });
  useRunRegistry.setState({ runs: {}, elsewhere: [] });
  startRun("c1", { requestStart: 0 });
});

describe("handleTurnEvent", () => {
  it("appends text, drops it on reset and replaces it, an empty replacement included", async () => {
    handleTurnEvent("c1", { text: "Hola" });
    handleTurnEvent("c1", { text: " mundo" });
    await nextFrame();
    expect(streamed()).toBe("Hola mundo");
    revealMemory("c1").text = "Hola";
    handleTurnEvent("c1", { stream_reset: true, text: "Nuevo" });
    await nextFrame();
    expect(streamed()).toBe("Nuevo");
    expect(revealMemory("c1").text).toBe("");
    handleTurnEvent("c1", { stream_replace: "" });
    expect(streamed()).toBe("");
  });

  it("changes the store once for the pieces arriving between two frames, in their order, around resets", async () => {
    const changes = vi.fn();
    const stop = useStreamTextStore.subscribe(changes);
    const pieces = Array.from({ length: 500 }, (_, index) => `${index},`);
    for (const piece of pieces) handleTurnEvent("c1", { text: piece });
    expect(changes).not.toHaveBeenCalled();
    await nextFrame();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(streamed()).toBe(pieces.join(""));
    // A reset or a replacement takes the place of what arrived before it, waiting or not.
    handleTurnEvent("c1", { text: "perdido" });
    handleTurnEvent("c1", { stream_replace: "Otra" });
    handleTurnEvent("c1", { text: " versión" });
    handleTurnEvent("c1", { text: " final" });
    await nextFrame();
    expect(streamed()).toBe("Otra versión final");
    handleTurnEvent("c1", { text: "tarde" });
    await finishRun("c1");
    await nextFrame();
    expect(streamed()).toBeUndefined();
    stop();
  });

  it("keeps status lines as the stage only and collapses consecutive repeats", () => {
    handleTurnEvent("c1", { stage: "Buscando fuentes", kind: "status" });
    expect(run().stage).toBe("Buscando fuentes");
    expect(run().processEvents).toEqual([]);
    handleTurnEvent("c1", { stage: "Leo la página", kind: "narration", timestamp: 5 });
    handleTurnEvent("c1", { stage: "Leo la página", kind: "narration", timestamp: 6 });
    handleTurnEvent("c1", { stage: "Paso 1", kind: "step", operation_id: "op-1", operation_status: "RUNNING", timestamp: 7 });
    handleTurnEvent("c1", { stage: "Leo la página", kind: "narration", timestamp: 8 });
    expect(run().stage).toBe("Buscando fuentes");
    expect(run().processEvents.map((line) => [line.text, line.timestamp])).toEqual([
      ["Leo la página", 5],
      ["Paso 1", 7],
      ["Leo la página", 8],
    ]);
    expect(run().processEvents[1]).toMatchObject({ operation: "op-1", status: "RUNNING", kind: "step" });
    handleTurnEvent("c1", { stage: "Escribiendo el informe", kind: "progress" });
    expect(run().stage).toBe("Escribiendo el informe");
  });

  it("records plan, usage and media; a voice-reply marker changes nothing", () => {
    const onVoice = vi.fn();
    handleTurnEvent("c1", { plan: [{ title: "a" }], usage: 1200, media: { id: "m1" } });
    handleTurnEvent("c1", { media: { id: "m2" } });
    const before = run();
    handleTurnEvent("c1", { stage: "voice_reply_ready", message_index: 4, text: "ignored" }, onVoice);
    expect(onVoice).toHaveBeenCalledWith(4);
    expect(run()).toBe(before);
    expect(run()).toMatchObject({ plan: [{ title: "a" }], tokens: 1200, media: [{ id: "m1" }, { id: "m2" }] });
  });

  it.each([null, 7, "texto", [], { unknown: 1 }, { stage: 5, text: 3 }])("ignores %j", (event) => {
    const before = run();
    handleTurnEvent("c1", event);
    expect(run()).toBe(before);
  });

  it("after the run ended, changes no record but still streams text", async () => {
    endRun("c1");
    handleTurnEvent("c1", { stage: "Tarde", kind: "status", usage: 9, text: "x" });
    await nextFrame();
    expect(useRunRegistry.getState().runs.c1).toBeUndefined();
    expect(streamed()).toBe("x");
  });

  it("writes a long document live in its own tab and hands over the finished one with its digest", async () => {
    const documentText = () => useLiveDocuments.getState().documents.d1;
    const tab = () => useResourceTabs.getState().tabs.find((entry) => entry.id === "document-d1");
    handleTurnEvent("c1", { document_start: { id: "d1", title: "Informe" } });
    expect(tab()).toEqual({ id: "document-d1", chat: "c1", title: "Informe", kind: "file", liveDocument: "d1" });
    expect(useResourceTabs.getState()).toMatchObject({ selected: "document-d1", visible: true });
    expect(run().document).toEqual({ id: "d1", title: "Informe", writing: true });
    handleTurnEvent("c1", { document_delta: { id: "d1", text: "# Infor" } });
    handleTurnEvent("c1", { document_delta: { id: "d1", text: "me" } });
    expect(documentText()).toBe("# Informe");
    handleTurnEvent("c1", { document_reset: { id: "d1" }, text: "Escribo el informe." });
    expect(documentText()).toBe("");
    await nextFrame();
    expect(streamed()).toBe("Escribo el informe.");
    handleTurnEvent("c1", { document_done: { id: "d1", title: "Informe final", text: "# Final", sha256: "ab12" } });
    expect(documentText()).toBe("# Final");
    expect(run().document).toEqual({ id: "d1", title: "Informe final", writing: false });
    expect(tab()).toMatchObject({
      title: "Informe final",
      liveDocument: "d1",
      preview: { title: "Informe final", kind: "markdown", text: "# Final", sha256: "ab12" },
    });
  });

  it("closes an abandoned document's tab and clears the run's card", () => {
    handleTurnEvent("c1", { document_start: { id: "d2", title: "Borrador" } });
    handleTurnEvent("c1", { document_failed: { id: "d2" } });
    expect(useResourceTabs.getState().tabs).toEqual([]);
    expect(useResourceTabs.getState().visible).toBe(false);
    expect(run().document).toBeUndefined();
  });

  it.each([{ document_start: { title: "sin id" } }, { document_delta: { id: "", text: "x" } }, { document_done: "d1" }])(
    "ignores a document event without its id: %j",
    (event) => {
      const before = run();
      handleTurnEvent("c1", event);
      expect(run()).toBe(before);
      expect(useResourceTabs.getState().tabs).toEqual([]);
    },
  );
});

