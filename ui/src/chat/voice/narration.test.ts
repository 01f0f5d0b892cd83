import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../../testing/fakeInvoke";

type Segment = { messages: unknown[]; result?: unknown; error?: string; hold?: boolean };
const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  segments: [] as Segment[],
  handlers: new Map<string, (message: unknown) => void>(),
  next: 0,
  held: [] as Array<() => void>,
}));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  createChannel: (handler: (message: unknown) => void) => {
    const name = `ch${bridge.next++}`;
    bridge.handlers.set(name, handler);
    return { $channel: name };
  },
  invokeCommand: (await import("../../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd !== "vertex_speak") return Promise.resolve(null);
    const segment = bridge.segments.shift();
    if (!segment) return Promise.reject(commandFailed("sin segmentos"));
    const handler = bridge.handlers.get((args.onEvent as { $channel: string }).$channel)!;
    for (const message of segment.messages) handler(message);
    if (segment.error) return Promise.reject(segment.error);
    if (segment.hold) return new Promise((resolve) => bridge.held.push(() => resolve(segment.result)));
    return Promise.resolve(segment.result);
  }),
}));

import {
  chooseLocalVoice,
  keepForReplay,
  narrationCache,
  playNarration,
  readWithLocalVoice,
  rememberNarrationText,
  resetNarration,
  setNarrationDevices,
  splitForLocalVoice,
  stopNarration,
  useNarrationStore,
  type AudioOutput,
  type LocalVoice,
} from "./narration";
import { commandFailed } from "../../testing/failures";

const made = new Map<string, string>();
/** PCM of n samples at one value, in Base64, as the back-end sends it. */
function pcm(n: number, value = 1000): string {
  const known = made.get(`${n}:${value}`);
  if (known) return known;
  const bytes = new Uint8Array(2 * n);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < n; i += 1) view.setInt16(2 * i, value, true);
  let binary = "";
  for (let start = 0; start < bytes.length; start += 30000) binary += String.fromCharCode(...bytes.subarray(start, start + 30000));
  const text = btoa(binary);
  made.set(`${n}:${value}`, text);
  return text;
}
const audio = (n: number, value?: number) => ({ stage: "audio", sample_rate: 24000, data: pcm(n, value) });

/** An audio output whose clock moves only when the narration waits. */
class FakeOutput {
  currentTime = 0;
  state = "running";
  started: Array<{ at: number; samples: number }> = [];
  destination = {};
  failResume = false;
  resume() {
    return this.failResume ? Promise.reject(new Error("no device")) : Promise.resolve();
  }
  close() {
    this.state = "closed";
    return Promise.resolve();
  }
  createBuffer(_channels: number, length: number) {
    const data = new Float32Array(length);
    return { getChannelData: () => data };
  }
  createBufferSource() {
    const source = { buffer: null as unknown, connect: () => source, start: (at: number) => this.started.push({ at, samples: (source.buffer as { getChannelData: () => Float32Array }).getChannelData().length }) };
    return source;
  }
}

let outputs: FakeOutput[] = [];
let timers: Array<{ run: () => void; cleared: boolean }> = [];
let spoken: string[] = [];
let voices: LocalVoice[] = [];

beforeEach(() => {
  bridge.calls = [];
  bridge.segments = [];
  bridge.held = [];
  outputs = [];
  timers = [];
  spoken = [];
  voices = [];
  setNarrationDevices({
    openAudio: () => {
      const output = new FakeOutput();
      outputs.push(output);
      return output as unknown as AudioOutput;
    },
    speech: () => ({
      getVoices: () => voices,
      cancel: () => undefined,
      makeUtterance: (text: string) => ({ text, voice: null, lang: "", rate: 0, pitch: 0, onend: null, onerror: null }),
      speak: (utterance) => {
        spoken.push((utterance as unknown as { text: string }).text + ` [${(utterance.voice as LocalVoice).name}]`);
        queueMicrotask(() => utterance.onend?.());
      },
    }),
    wait: async (ms) => {
      for (const output of outputs) output.currentTime += ms / 1000;
    },
    setTimer: (run) => {
      const timer = { run, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => {
      (timer as { cleared: boolean }).cleared = true;
    },
  });
  resetNarration();
  stopNarration();
  bridge.calls = [];
});
afterEach(() => setNarrationDevices());

const speakCalls = () => bridge.calls.filter((call) => call.cmd === "vertex_speak").map((call) => call.args.offset);
const cancels = () => bridge.calls.filter((call) => call.cmd === "vertex_speech_cancel").map((call) => call.args);

describe("natural narration", () => {
  it("plays three segments back to back, each asked at the last one's checkpoint, then replays from memory", async () => {
    bridge.segments = [
      { messages: [{ stage: "segment_ready" }, audio(2400), audio(2400)], result: { done: false, next_offset: 120 } },
      { messages: [{ stage: "segment_ready" }, audio(4800)], result: { done: false, next_offset: 260 } },
      { messages: [audio(1200)], result: { done: true } },
    ];
    await playNarration("c1", 3, "Hola");
    expect(speakCalls()).toEqual([0, 120, 260]);
    const starts = outputs[0].started;
    expect(starts.map((entry) => entry.samples)).toEqual([2400, 2400, 4800, 1200]);
    // Each block starts where the previous one ends: no gap, no overlap.
    for (let i = 1; i < starts.length; i += 1) expect(starts[i].at).toBeCloseTo(starts[i - 1].at + starts[i - 1].samples / 24000, 9);
    expect(starts[0].at).toBeCloseTo(0.03, 9);
    expect(useNarrationStore.getState()).toMatchObject({ key: "", phase: "idle" });
    expect(timers.every((timer) => timer.cleared)).toBe(true);

    bridge.calls = [];
    await playNarration("c1", 3, "Hola");
    expect(bridge.calls.filter((call) => call.cmd === "vertex_speak")).toEqual([]);
    expect(outputs[1].started.map((entry) => entry.samples)).toEqual([2400, 2400, 4800, 1200]);
    // A changed text is fetched again.
    bridge.segments = [{ messages: [audio(10)], result: { done: true } }];
    await playNarration("c1", 3, "Hola de nuevo");
    expect(speakCalls()).toEqual([0]);
  });

  it("asks for the next segment only while less than 15 s are queued", async () => {
    const twenty = 24000 * 20;
    bridge.segments = [
      { messages: [audio(twenty)], result: { done: false, next_offset: 10 } },
      { messages: [audio(10)], result: { done: true } },
    ];
    let queuedAtSecondCall = 0;
    const original = bridge.segments[1];
    Object.defineProperty(original, "messages", {
      get: () => {
        queuedAtSecondCall = outputs[0].started[0].at + 20 - outputs[0].currentTime;
        return [audio(10)];
      },
    });
    await playNarration("c1", 1, "largo");
    expect(speakCalls()).toEqual([0, 10]);
    expect(queuedAtSecondCall).toBeLessThanOrEqual(15);
    expect(queuedAtSecondCall).toBeGreaterThan(14.7);
  });

  it("stops on a second press of the same message and cancels the call in flight; another message takes over", async () => {
    bridge.segments = [{ messages: [{ stage: "segment_ready" }, audio(100)], hold: true, result: { done: true } }];
    const first = playNarration("c1", 2, "uno");
    await vi.waitFor(() => expect(useNarrationStore.getState()).toMatchObject({ key: "c1:2", phase: "playing" }));
    await playNarration("c1", 2, "uno");
    expect(useNarrationStore.getState()).toMatchObject({ key: "", phase: "idle" });
    expect(cancels()).toEqual([{ id: "c1", index: 2 }]);
    bridge.held.forEach((release) => release());
    await first;
    expect(useNarrationStore.getState()).toMatchObject({ key: "", phase: "idle" });

    bridge.segments = [
      { messages: [audio(100)], hold: true, result: { done: true } },
      { messages: [audio(100)], hold: true, result: { done: true } },
    ];
    const second = playNarration("c1", 4, "dos");
    await vi.waitFor(() => expect(useNarrationStore.getState().key).toBe("c1:4"));
    const third = playNarration("c1", 5, "tres");
    await vi.waitFor(() => expect(useNarrationStore.getState().key).toBe("c1:5"));
    expect(cancels()).toContainEqual({ id: "c1", index: 4 });
    bridge.held.forEach((release) => release());
    await Promise.all([second, third]);
  });

  it("ends in the error phase with the stored reason for every failure, cancelling the back-end's call", async () => {
    const rows: Array<{ name: string; segments: Segment[]; error: string; fire?: boolean; noDevice?: boolean }> = [
      { name: "odd PCM", segments: [{ messages: [{ stage: "audio", sample_rate: 24000, data: btoa("abc") }], result: { done: true } }], error: "Invalid PCM" },
      { name: "checkpoint", segments: [{ messages: [audio(10)], result: { done: false, next_offset: 0 } }], error: "Invalid voice checkpoint" },
      { name: "silence", segments: [{ messages: [{ stage: "audio", sample_rate: 16000, data: pcm(10) }], result: { done: true } }], error: "No audio" },
      {
        name: "refusal",
        segments: [{ messages: [], error: "Espera a que termine o se detenga la voz anterior" }],
        error: "Espera a que termine o se detenga la voz anterior",
      },
      { name: "first audio late", segments: [{ messages: [{ stage: "segment_ready" }], hold: true, result: { done: true } }], error: "VOICE_FIRST_AUDIO_TIMEOUT", fire: true },
      { name: "no device", segments: [], error: "AUDIO_DEVICE_UNAVAILABLE", noDevice: true },
    ];
    for (const row of rows) {
      stopNarration();
      bridge.calls = [];
      timers = [];
      bridge.segments = row.segments;
      if (row.noDevice) outputs = [];
      const devicesBefore = outputs.length;
      const playing = playNarration("c9", 7, "texto");
      if (row.noDevice) outputs[devicesBefore]?.close();
      if (row.fire) {
        await vi.waitFor(() => expect(timers).toHaveLength(1));
        timers[0].run();
        expect(cancels(), row.name).toEqual([{ id: "c9", index: 7 }]);
        bridge.held.forEach((release) => release());
      }
      await playing;
      if (row.noDevice) continue;
      expect(useNarrationStore.getState(), row.name).toMatchObject({ key: "c9:7", phase: "error", error: row.error });
    }
  });

  it("keeps a voice reply started with an empty text under the reply's final text", async () => {
    bridge.segments = [{ messages: [audio(50)], result: { done: true } }];
    await playNarration("c2", 1, "");
    rememberNarrationText("c2", 1, "La respuesta final.");
    expect(narrationCache.get("c2:1")?.text).toBe("La respuesta final.");
    bridge.calls = [];
    await playNarration("c2", 1, "La respuesta final.");
    expect(speakCalls()).toEqual([]);

    // Remembered first, played after: the entry still takes the final text.
    rememberNarrationText("c2", 5, "Otra respuesta.");
    bridge.segments = [{ messages: [audio(50)], result: { done: true } }];
    await playNarration("c2", 5, "");
    expect(narrationCache.get("c2:5")?.text).toBe("Otra respuesta.");
  });

  it("keeps at most 16,000,000 bytes per narration and drops the oldest entries past 24,000,000 in all", () => {
    const rows: Array<[string, number, string[]]> = [
      ["c3:1", 16_000_000, ["c3:1"]],
      ["c3:2", 16_000_004, ["c3:1"]],
      ["c3:3", 8_000_000, ["c3:1", "c3:3"]],
      ["c3:4", 4, ["c3:3", "c3:4"]],
      ["c3:3", 1_000, ["c3:4", "c3:3"]],
    ];
    for (const [key, bytes, held] of rows) {
      keepForReplay(key, "t", [], bytes);
      expect([...narrationCache.keys()], `${key} ${bytes}`).toEqual(held);
    }
  });
});

describe("local voice", () => {
  it("cuts a text after a sentence mark found past its first 367 code points, else at 1100", () => {
    const sentence = "a".repeat(399) + ".";
    const text = sentence.repeat(5);
    expect(splitForLocalVoice(text).map((chunk) => chunk.length)).toEqual([800, 800, 400]);
    // A mark at index 366 of the chunk is too early; one at index 367 counts.
    expect(splitForLocalVoice("b".repeat(366) + "." + "c".repeat(1200))[0]).toHaveLength(1100);
    expect(splitForLocalVoice("b".repeat(367) + "." + "c".repeat(1200))[0]).toHaveLength(368);
    // Code points, not UTF-16 units.
    expect(splitForLocalVoice("😀".repeat(1101)).map((chunk) => Array.from(chunk).length)).toEqual([1100, 1]);
  });

  it("chooses a natural voice of the page's language, else the exact language, else any", () => {
    const v = (name: string, lang: string): LocalVoice => ({ name, lang, localService: true });
    const rows: Array<[LocalVoice[], string, string | undefined]> = [
      [[v("Jorge", "es-ES"), v("Helena Neural", "es-MX")], "es-ES", "Helena Neural"],
      [[v("Jorge", "es-MX"), v("Lucía", "es-ES")], "es-es", "Lucía"],
      [[v("Kal", "en-US"), v("Jorge", "es-MX")], "es", "Jorge"],
      [[v("Kal", "en-US")], "pt-BR", "Kal"],
      [[], "es", undefined],
    ];
    for (const [list, lang, expected] of rows) expect(chooseLocalVoice(list, lang)?.name, lang).toBe(expected);
  });

  it("reads the chunks in order with the chosen voice, and reports when no voice is installed", async () => {
    useNarrationStore.setState({ voices: [{ name: "Kal", lang: "en-US", localService: true }] });
    readWithLocalVoice("c1:0", "Uno. " + "x".repeat(1200));
    await vi.waitFor(() => expect(useNarrationStore.getState().phase).toBe("idle"));
    expect(spoken).toEqual(["Uno. " + "x".repeat(1095) + " [Kal]", "x".repeat(105) + " [Kal]"]);
    useNarrationStore.setState({ voices: [] });
    readWithLocalVoice("c1:0", "Hola");
    expect(useNarrationStore.getState()).toMatchObject({ key: "c1:0", phase: "error", error: "LOCAL_VOICE_UNAVAILABLE" });
  });
});
