// The composer's microphone: one spoken message captured at a time for the chat shown, encoded in
// the page by the dictation recorder and handed to the composer on Send. A generation counter and
// the shown chat make every late continuation harmless: a stale capture may stop itself but never
// changes what the control shows.
import { useEffect, useRef, useState } from "react";
import { translateText as t } from "../../i18n";
import { backEndText } from "../../backEndWords";
import { DictationRecorder, recordingName } from "./DictationRecorder";

export const MIC_UNAVAILABLE = "El micrófono no está disponible en este entorno.";
export const MIC_FAILED = "No se pudo iniciar el micrófono. Revisa el permiso del sistema.";
export const AUDIO_FAILED = "No se pudo preparar el audio. Vuelve a grabar.";
export const SEND_FAILED = "No se pudo enviar el dictado.";
export const CAPTURE_LIMIT_MS = 60_000;
export const TICK_MS = 500;

type Phase = "idle" | "requesting" | "recording" | "ready" | "attaching" | "error";
type Recording = { name: string; bytes: Uint8Array };

type Node = { connect(target: unknown): unknown; disconnect(): void };
type Processor = Node & { onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null };
type Track = { stop(): void; onended: (() => void) | null };
type Stream = { getTracks(): Track[]; getAudioTracks?(): Track[] };
type Context = {
  readonly sampleRate: number;
  readonly state: string;
  readonly destination: unknown;
  resume(): Promise<void>;
  close(): Promise<void>;
  createMediaStreamSource(stream: Stream): Node;
  createScriptProcessor(size: number, inputs: number, outputs: number): Processor;
  createGain(): Node & { gain: { value: number } };
};

/** The page's microphone and audio; tests give their own. */
export type CaptureDevices = {
  available: () => boolean;
  openContext: () => Context;
  getMicrophone: () => Promise<Stream>;
};

const pageDevices: CaptureDevices = {
  available: () =>
    typeof navigator !== "undefined" && !!navigator.mediaDevices?.getUserMedia && typeof window !== "undefined" && "AudioContext" in window,
  openContext: () => new AudioContext() as unknown as Context,
  getMicrophone: () =>
    navigator.mediaDevices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      video: false,
    }) as unknown as Promise<Stream>,
};

type Capture = {
  id: string;
  generation: number;
  stopped: boolean;
  context?: Context;
  stream?: Stream;
  encoder?: DictationRecorder;
  source?: Node;
  processor?: Processor;
  mute?: Node & { gain: { value: number } };
  timeout?: ReturnType<typeof setTimeout>;
  ticker?: ReturnType<typeof setInterval>;
};

export function stopCapture(capture: Capture): void {
  capture.stopped = true;
  clearTimeout(capture.timeout);
  clearInterval(capture.ticker);
  if (capture.processor) capture.processor.onaudioprocess = null;
  for (const track of capture.stream?.getTracks() ?? []) {
    track.onended = null;
    track.stop();
  }
  for (const node of [capture.source, capture.processor, capture.mute]) {
    try {
      node?.disconnect();
    } catch {
      // Never connected.
    }
  }
  if (capture.context && capture.context.state !== "closed") {
    try {
      void capture.context.close().catch(() => undefined);
    } catch {
      // Already closing.
    }
  }
}

type DictationControlProps = {
  conversationId?: string;
  disabled: boolean;
  commit: number;
  onRecorded: (name: string, bytes: Uint8Array) => Promise<unknown>;
  onListening: (listening: boolean, ready: boolean) => void;
  devices?: CaptureDevices;
};

export function DictationControl({ conversationId, disabled, commit, onRecorded, onListening, devices = pageDevices }: DictationControlProps) {
  const [phase, setPhaseState] = useState<Phase>("idle");
  const [seconds, setSeconds] = useState(0);
  const [error, setError] = useState("");
  const [permissionPending, setPermissionPending] = useState(false);
  const generation = useRef(0);
  const mounted = useRef(true);
  const shown = useRef(conversationId);
  shown.current = conversationId;
  const capture = useRef<Capture | undefined>(undefined);
  const held = useRef<Recording | undefined>(undefined);
  const lastCommit = useRef(commit);
  const phaseRef = useRef<Phase>("idle");
  const listening = useRef(onListening);
  listening.current = onListening;

  const setPhase = (next: Phase) => {
    phaseRef.current = next;
    setPhaseState(next);
    listening.current(next === "recording" || next === "ready", next === "ready");
  };
  const valid = (entry: Capture) => mounted.current && entry.generation === generation.current && entry.id === shown.current;
  const forget = (entry: Capture) => {
    if (capture.current === entry) capture.current = undefined;
  };

  const endCapture = async (keep: boolean, sendNow = true) => {
    const entry = capture.current;
    if (!entry || entry.stopped) {
      if (!keep) {
        held.current = undefined;
        setPhase("idle");
      }
      return;
    }
    stopCapture(entry);
    if (!keep || !entry.encoder || !valid(entry)) {
      forget(entry);
      if (valid(entry)) setPhase("idle");
      return;
    }
    try {
      setPhase("attaching");
      const bytes = entry.encoder.finish();
      if (!valid(entry)) return;
      const name = recordingName();
      if (!sendNow) {
        held.current = { name, bytes };
        setPhase("ready");
        return;
      }
      await onRecorded(name, bytes);
      if (valid(entry)) {
        setPhase("idle");
        setSeconds(0);
      }
    } catch {
      if (valid(entry)) {
        setError(t(AUDIO_FAILED));
        setPhase("error");
      }
    } finally {
      forget(entry);
    }
  };

  const startCapture = async () => {
    if (disabled || !conversationId || capture.current || permissionPending || phaseRef.current === "attaching") return;
    if (!devices.available()) {
      setError(t(MIC_UNAVAILABLE));
      setPhase("error");
      return;
    }
    const entry: Capture = { id: conversationId, generation: generation.current, stopped: false };
    capture.current = entry;
    setPhase("requesting");
    setError("");
    setSeconds(0);
    try {
      entry.context = devices.openContext();
      const resuming = entry.context.resume();
      resuming.catch(() => undefined);
      setPermissionPending(true);
      try {
        entry.stream = await devices.getMicrophone();
      } finally {
        if (mounted.current) setPermissionPending(false);
      }
      if (entry.stopped || !valid(entry)) {
        stopCapture(entry);
        return;
      }
      try {
        // A context started before the microphone was granted can stay suspended, its first
        // resume waiting for a gesture the web view's autoplay rules ask for; once the page
        // captures it may start, so it is asked again.
        if (entry.context.state === "running") await resuming;
        else await entry.context.resume();
      } catch {
        throw new Error("Audio context unavailable");
      }
      if (entry.stopped || !valid(entry)) {
        stopCapture(entry);
        return;
      }
      const context = entry.context;
      entry.encoder = new DictationRecorder(context.sampleRate);
      entry.source = context.createMediaStreamSource(entry.stream);
      entry.processor = context.createScriptProcessor(4096, 1, 1);
      entry.mute = context.createGain();
      entry.mute.gain.value = 0;
      entry.source.connect(entry.processor);
      entry.processor.connect(entry.mute);
      entry.mute.connect(context.destination);
      entry.processor.onaudioprocess = (event) => {
        if (entry.stopped || !valid(entry)) return;
        if (entry.encoder!.push(event.inputBuffer.getChannelData(0))) void endCapture(true, false);
      };
      for (const track of entry.stream.getTracks()) track.onended = () => void endCapture(true, false);
      entry.timeout = setTimeout(() => void endCapture(true, false), CAPTURE_LIMIT_MS);
      entry.ticker = setInterval(() => {
        if (valid(entry)) setSeconds(entry.encoder!.seconds);
      }, TICK_MS);
      setPhase("recording");
    } catch {
      stopCapture(entry);
      forget(entry);
      if (valid(entry)) {
        setError(t(MIC_FAILED));
        setPhase("error");
      }
    }
  };

  // The shown chat changed: everything of the previous chat is dropped.
  useEffect(() => {
    generation.current += 1;
    if (capture.current) stopCapture(capture.current);
    capture.current = undefined;
    held.current = undefined;
    setPhase("idle");
    setSeconds(0);
    setError("");
  }, [conversationId]);

  // Disabled while a capture runs: the capture goes; a held recording stays.
  useEffect(() => {
    if (!disabled || !capture.current || capture.current.stopped) return;
    generation.current += 1;
    stopCapture(capture.current);
    capture.current = undefined;
    setPhase("idle");
    setSeconds(0);
  }, [disabled]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      generation.current += 1;
      if (capture.current) stopCapture(capture.current);
    };
  }, []);

  // Send asks for what the control holds.
  useEffect(() => {
    if (commit === lastCommit.current) return;
    lastCommit.current = commit;
    if (phaseRef.current === "recording") {
      void endCapture(true, true);
    } else if (phaseRef.current === "ready" && held.current) {
      const recording = held.current;
      held.current = undefined;
      const mine = generation.current;
      const chat = shown.current;
      setPhase("attaching");
      onRecorded(recording.name, recording.bytes).then(
        () => {
          if (mounted.current && mine === generation.current && chat === shown.current) setPhase("idle");
        },
        () => {
          if (!mounted.current || mine !== generation.current || chat !== shown.current) return;
          setError(t(SEND_FAILED));
          setPhase("error");
        },
      );
    }
  }, [commit]);

  const pressed = phase === "requesting" || phase === "recording" || phase === "ready";
  const label = t(pressed ? "Cancelar dictado" : "Dictar mensaje");
  const status =
    phase === "requesting" ? "Esperando permiso del micrófono…" : phase === "ready" ? "Dictado listo para enviar" : "Escuchando…";
  return (
    <div className="voice-controls inline-dictation">
      <button
        type="button"
        className="dictation-button"
        aria-pressed={pressed}
        aria-label={label}
        title={label}
        disabled={disabled || !conversationId || phase === "attaching" || (!pressed && permissionPending)}
        onClick={() => (pressed ? void endCapture(false) : void startCapture())}
      >
        <svg viewBox="0 0 24 24" width={18} height={18} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round">
          <rect x={9} y={3} width={6} height={12} rx={3} />
          <path d="M5 11a7 7 0 0 0 14 0M12 18v3M8 21h8" />
        </svg>
      </button>
      {pressed && (
        <span className="listening-status" role="status">
          {t(status)} {Math.floor(seconds)} s
        </span>
      )}
      {phase === "attaching" && (
        <span className="listening-status" role="status">
          {t("Transcribiendo el dictado…")}
        </span>
      )}
      {error && (
        <p className="dictation-error" role="alert">
          {backEndText(error)}
        </p>
      )}
    </div>
  );
}
