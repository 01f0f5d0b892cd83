// Reading messages aloud: the natural voice arrives from the back-end as 24 kHz PCM pieces on a
// channel and is played as it comes, segment after segment; the local voice is the web view's
// speech synthesis. One narration plays at a time in a window; a generation counter raised by
// every stop makes each superseded narration fade out without touching anything.
import { create } from "zustand";
import { createChannel, invokeCommand } from "../../bridge";
import { failureText } from "../../failure";
import type { SpeakStage } from "../../contract/backend";

export const NARRATION_RATE = 24000;
export const ENTRY_BYTES_LIMIT = 16_000_000;
export const CACHE_BYTES_LIMIT = 24_000_000;
export const QUEUE_AHEAD_SECONDS = 15;
export const PACING_MS = 200;
export const FIRST_AUDIO_TIMEOUT_MS = 15_000;
export const LOCAL_VOICE_CHUNK = 1100;

export const AUDIO_DEVICE_UNAVAILABLE = "AUDIO_DEVICE_UNAVAILABLE";
export const VOICE_FIRST_AUDIO_TIMEOUT = "VOICE_FIRST_AUDIO_TIMEOUT";
export const LOCAL_VOICE_UNAVAILABLE = "LOCAL_VOICE_UNAVAILABLE";
export const LOCAL_VOICE_FAILED = "LOCAL_VOICE_FAILED";
export const INVALID_PCM = "Invalid PCM";
export const INVALID_CHECKPOINT = "Invalid voice checkpoint";
export const NO_AUDIO = "No audio";
/** The stages of a message on a spoken segment's channel: its call started, a piece of its audio. */
const SEGMENT_READY = "segment_ready" satisfies SpeakStage;
const AUDIO = "audio" satisfies SpeakStage;

export type NarrationPhase = "idle" | "loading" | "playing" | "error";
export type LocalVoice = { name: string; lang: string; localService?: boolean };
type NarrationState = { key: string; phase: NarrationPhase; voices: LocalVoice[]; error: string };

export const useNarrationStore = create<NarrationState>()(() => ({ key: "", phase: "idle", voices: [], error: "" }));

/** The audio output as narration uses it: the part of an AudioContext it needs. */
export type AudioOutput = {
  readonly currentTime: number;
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  createBuffer(channels: number, length: number, rate: number): { getChannelData(channel: number): Float32Array };
  createBufferSource(): { buffer: unknown; connect(target: unknown): unknown; start(when: number): void };
  readonly destination: unknown;
};

type Utterance = { voice: unknown; lang: string; rate: number; pitch: number; onend: (() => void) | null; onerror: (() => void) | null };
export type SpeechOutput = {
  getVoices(): LocalVoice[];
  speak(utterance: Utterance): void;
  cancel(): void;
  makeUtterance(text: string): Utterance;
};

/** What the page offers; tests give their own. */
export type NarrationDevices = {
  openAudio: () => AudioOutput;
  speech: () => SpeechOutput | undefined;
  wait: (ms: number) => Promise<void>;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
};

const pageDevices: NarrationDevices = {
  openAudio: () => new AudioContext({ sampleRate: NARRATION_RATE }) as unknown as AudioOutput,
  speech: () => {
    if (typeof window === "undefined" || !("speechSynthesis" in window)) return undefined;
    const synth = window.speechSynthesis;
    return {
      getVoices: () => synth.getVoices(),
      speak: (utterance) => synth.speak(utterance as unknown as SpeechSynthesisUtterance),
      cancel: () => synth.cancel(),
      makeUtterance: (text) => new SpeechSynthesisUtterance(text) as unknown as Utterance,
    };
  },
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

let devices = pageDevices;
/** For tests: the audio, speech and clock the narration uses. */
export function setNarrationDevices(next?: NarrationDevices): void {
  devices = next ?? pageDevices;
}

type CacheEntry = { text: string; chunks: Float32Array[]; bytes: number };

let generation = 0;
let warmed: AudioOutput | undefined;
let playing: AudioOutput | undefined;
let inFlight: { id: string; index: number } | undefined;
const textMemory = new Map<string, string>();
/** Decoded audio kept for replay, oldest first. */
export const narrationCache = new Map<string, CacheEntry>();

const setStore = (fields: Partial<NarrationState>) => useNarrationStore.setState(fields);
const closeQuietly = (output: AudioOutput | undefined) => {
  try {
    void output?.close().catch(() => undefined);
  } catch {
    // Already gone.
  }
};

export function stopNarration(): void {
  generation += 1;
  if (inFlight) {
    void invokeCommand("vertex_speech_cancel", inFlight).catch(() => undefined);
    inFlight = undefined;
  }
  if (playing) {
    closeQuietly(playing);
    playing = undefined;
  }
  devices.speech()?.cancel();
  setStore({ key: "", phase: "idle", error: "" });
}

export function warmNarrationAudio(): void {
  if (warmed && warmed.state !== "closed") return;
  try {
    warmed = devices.openAudio();
    void warmed.resume().catch(() => undefined);
  } catch {
    warmed = undefined;
  }
}

export function rememberNarrationText(chat: string, index: number, text: string): void {
  if (textMemory.size > 16) textMemory.clear();
  const key = `${chat}:${index}`;
  textMemory.set(key, text);
  const entry = narrationCache.get(key);
  if (entry && entry.text === "") entry.text = text;
}

export function resetNarration(): void {
  closeQuietly(warmed);
  warmed = undefined;
  narrationCache.clear();
  textMemory.clear();
}

export function refreshLocalVoices(): void {
  const speech = devices.speech();
  setStore({ voices: speech ? speech.getVoices().filter((voice) => voice.localService === true) : [] });
}

/** One `vertex_speak` call on a fresh channel whose messages go to `handler`, in order. */
export function requestNarrationSegment(chat: string, index: number, offset: number, handler: (message: unknown) => void): Promise<unknown> {
  return invokeCommand("vertex_speak", { id: chat, index, offset, onEvent: createChannel(handler) });
}

/** Little-endian signed 16-bit PCM as floats; an odd byte count is refused. */
export function decodePcm(base64: string): Float32Array {
  const binary = atob(base64);
  if (binary.length % 2 !== 0) throw new Error(INVALID_PCM);
  const samples = new Float32Array(binary.length / 2);
  for (let i = 0; i < samples.length; i += 1) {
    const value = binary.charCodeAt(2 * i) | (binary.charCodeAt(2 * i + 1) << 8);
    samples[i] = (value >= 0x8000 ? value - 0x10000 : value) / 32768;
  }
  return samples;
}

/** Keeps a finished narration for replay within the per-entry and overall bounds. */
export function keepForReplay(key: string, text: string, chunks: Float32Array[], bytes: number): void {
  if (bytes > ENTRY_BYTES_LIMIT) return;
  narrationCache.delete(key);
  let held = [...narrationCache.values()].reduce((sum, entry) => sum + entry.bytes, 0);
  for (const [oldest, entry] of narrationCache) {
    if (held + bytes <= CACHE_BYTES_LIMIT) break;
    narrationCache.delete(oldest);
    held -= entry.bytes;
  }
  narrationCache.set(key, { text: textMemory.get(key) ?? text, chunks, bytes });
}

export async function playNarration(chat: string, index: number, text: string): Promise<void> {
  const key = `${chat}:${index}`;
  const state = useNarrationStore.getState();
  if (state.key === key && (state.phase === "loading" || state.phase === "playing")) {
    stopNarration();
    return;
  }
  stopNarration();
  const mine = generation;
  const current = () => generation === mine;

  let output: AudioOutput;
  try {
    output = warmed && warmed.state !== "closed" ? warmed : devices.openAudio();
    warmed = undefined;
    playing = output;
    await output.resume();
  } catch {
    if (!current()) return;
    setStore({ key, phase: "error", error: AUDIO_DEVICE_UNAVAILABLE });
    return;
  }
  if (!current()) return;

  let cursor = output.currentTime + 0.03;
  const schedule = (samples: Float32Array) => {
    if (!current()) return;
    const buffer = output.createBuffer(1, samples.length, NARRATION_RATE);
    buffer.getChannelData(0).set(samples);
    const source = output.createBufferSource();
    source.buffer = buffer;
    source.connect(output.destination);
    const start = Math.max(cursor, output.currentTime + 0.02);
    source.start(start);
    cursor = start + samples.length / NARRATION_RATE;
    setStore({ key, phase: "playing", error: "" });
  };
  const ending = async () => {
    await devices.wait(Math.max(0, (cursor - output.currentTime) * 1000) + 50);
    if (!current()) return;
    closeQuietly(output);
    if (playing === output) playing = undefined;
    setStore({ key: "", phase: "idle" });
  };
  setStore({ key, phase: "loading", error: "" });

  const kept = narrationCache.get(key);
  if (kept && kept.text === text) {
    for (const chunk of kept.chunks) schedule(chunk);
    await ending();
    return;
  }

  let offset = 0;
  const chunks: Float32Array[] = [];
  let bytes = 0;
  let anyAudio = false;
  try {
    for (;;) {
      while (cursor - output.currentTime > QUEUE_AHEAD_SECONDS && current()) await devices.wait(PACING_MS);
      if (!current()) return;
      inFlight = { id: chat, index };
      let callAudio = false;
      let timer: unknown;
      let failure: Error | undefined;
      const handler = (message: unknown) => {
        if (failure) return;
        const fields = message && typeof message === "object" ? (message as Record<string, unknown>) : {};
        if (fields.stage === SEGMENT_READY) {
          if (!callAudio && timer === undefined) {
            timer = devices.setTimer(() => {
              if (callAudio || !current()) return;
              stopNarration();
              setStore({ key, phase: "error", error: VOICE_FIRST_AUDIO_TIMEOUT });
            }, FIRST_AUDIO_TIMEOUT_MS);
          }
          return;
        }
        if (!current() || fields.stage !== AUDIO || fields.sample_rate !== NARRATION_RATE || typeof fields.data !== "string") return;
        callAudio = true;
        anyAudio = true;
        if (timer !== undefined) devices.clearTimer(timer);
        let samples: Float32Array;
        try {
          samples = decodePcm(fields.data);
        } catch (error) {
          failure = error as Error;
          if (current()) {
            stopNarration();
            setStore({ key, phase: "error", error: INVALID_PCM });
          }
          return;
        }
        schedule(samples);
        bytes += 4 * samples.length;
        if (bytes <= ENTRY_BYTES_LIMIT) chunks.push(samples);
      };
      let result: unknown;
      try {
        result = await requestNarrationSegment(chat, index, offset, handler);
      } finally {
        if (timer !== undefined) devices.clearTimer(timer);
      }
      if (failure) return;
      if (!current()) return;
      inFlight = undefined;
      const answer = result && typeof result === "object" ? (result as Record<string, unknown>) : {};
      if (answer.done === true) break;
      const next = answer.next_offset;
      if (typeof next !== "number" || !(next > offset)) throw INVALID_CHECKPOINT;
      offset = next;
    }
    if (!current()) return;
    if (!anyAudio) throw NO_AUDIO;
    keepForReplay(key, text, chunks, bytes);
  } catch (error) {
    if (!current()) return;
    stopNarration();
    setStore({ key, phase: "error", error: failureText(error) });
    return;
  }
  await ending();
}

/**
 * Cuts a text for the local voice, counting code points: each chunk ends after a sentence mark or
 * line break found in its last two thirds, else at the limit.
 */
export function splitForLocalVoice(text: string, limit = LOCAL_VOICE_CHUNK): string[] {
  const points = Array.from(text);
  const chunks: string[] = [];
  let start = 0;
  while (start < points.length) {
    let end = Math.min(points.length, start + limit);
    if (end < points.length) {
      for (let i = end - 1; i >= start + Math.floor(limit / 3) + 1; i -= 1) {
        if (".!?\n".includes(points[i])) {
          end = i + 1;
          break;
        }
      }
    }
    chunks.push(points.slice(start, end).join(""));
    start = end;
  }
  return chunks;
}

/** The installed voice for the page's language: a natural one first, then the exact language. */
export function chooseLocalVoice(voices: LocalVoice[], pageLang: string): LocalVoice | undefined {
  const lang = (pageLang || "es").toLowerCase();
  const primary = lang.split("-")[0];
  const candidates = voices.filter((voice) => voice.lang.toLowerCase().split("-")[0] === primary);
  return (
    candidates.find((voice) => /natural|neural/i.test(voice.name)) ??
    candidates.find((voice) => voice.lang.toLowerCase() === lang) ??
    candidates[0] ??
    voices[0]
  );
}

export function readWithLocalVoice(key: string, text: string): void {
  if (useNarrationStore.getState().key === key) {
    stopNarration();
    return;
  }
  stopNarration();
  const speech = devices.speech();
  const voice = chooseLocalVoice(useNarrationStore.getState().voices, document.documentElement.lang);
  if (!speech || !voice) {
    setStore({ key, phase: "error", error: LOCAL_VOICE_UNAVAILABLE });
    return;
  }
  const mine = generation;
  const chunks = splitForLocalVoice(text);
  setStore({ key, phase: "playing", error: "" });
  let next = 0;
  const speakNext = () => {
    if (generation !== mine) return;
    if (next >= chunks.length) {
      setStore({ key: "", phase: "idle" });
      return;
    }
    const utterance = speech.makeUtterance(chunks[next++]);
    utterance.voice = voice;
    utterance.lang = voice.lang;
    utterance.rate = 1;
    utterance.pitch = 1;
    utterance.onend = speakNext;
    utterance.onerror = () => {
      if (generation === mine) setStore({ key, phase: "error", error: LOCAL_VOICE_FAILED });
    };
    speech.speak(utterance);
  };
  speakNext();
}
