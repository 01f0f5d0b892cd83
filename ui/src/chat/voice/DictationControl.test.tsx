import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUDIO_FAILED, DictationControl, MIC_FAILED, MIC_UNAVAILABLE, SEND_FAILED, type CaptureDevices } from "./DictationControl";

/** A microphone and audio graph the test drives: grants, blocks of samples, a track that ends. */
class FakeMicrophone {
  rate = 48000;
  grant: ((stream: unknown) => void) | undefined;
  refuse: ((error: unknown) => void) | undefined;
  processor: { onaudioprocess: ((event: unknown) => void) | null } | undefined;
  track = { stopped: false, onended: null as (() => void) | null, stop() { this.stopped = true; } };
  contexts = 0;
  closed = 0;
  /** As the web view's autoplay rules do without a gesture: the context stays suspended and a
   * resume asked before the microphone is granted never settles. */
  suspendedUntilCapture = false;
  devices(available = true): CaptureDevices {
    return {
      available: () => available,
      openContext: () => {
        this.contexts += 1;
        const node = () => ({ connect: () => undefined, disconnect: () => undefined });
        const context = {
          sampleRate: this.rate,
          state: this.suspendedUntilCapture ? "suspended" : "running",
          destination: {},
          resume: () => {
            if (context.state === "running") return Promise.resolve();
            if (!this.grant) return new Promise<void>(() => undefined);
            context.state = "running";
            return Promise.resolve();
          },
          close: () => {
            this.closed += 1;
            return Promise.resolve();
          },
          createMediaStreamSource: node,
          createScriptProcessor: () => (this.processor = { ...node(), onaudioprocess: null }) as never,
          createGain: () => ({ ...node(), gain: { value: 1 } }),
        };
        return context as never;
      },
      getMicrophone: () =>
        new Promise((resolve, reject) => {
          this.track = { stopped: false, onended: null, stop() { this.stopped = true; } };
          this.grant = resolve as never;
          this.refuse = reject;
        }),
    };
  }
  stream() {
    return { getTracks: () => [this.track] };
  }
  speak(samples: number, value = 0.5) {
    this.processor!.onaudioprocess!({ inputBuffer: { getChannelData: () => new Float32Array(samples).fill(value) } });
  }
}

let mic: FakeMicrophone;
let handed: Array<{ name: string; bytes: Uint8Array }>;
let listening: Array<[boolean, boolean]>;
let failHandOver = false;
const onRecorded = async (name: string, bytes: Uint8Array) => {
  handed.push({ name, bytes: bytes.slice() });
  if (failHandOver) throw new Error("Conecta Google antes de dictar");
};

beforeEach(() => {
  mic = new FakeMicrophone();
  handed = [];
  listening = [];
  failHandOver = false;
});
afterEach(() => vi.useRealTimers());

function control(props: Partial<{ chat: string; disabled: boolean; commit: number; devices: CaptureDevices }> = {}) {
  return (
    <DictationControl
      conversationId={props.chat ?? "c1"}
      disabled={props.disabled ?? false}
      commit={props.commit ?? 0}
      onRecorded={onRecorded}
      onListening={(l, r) => listening.push([l, r])}
      devices={props.devices ?? mic.devices()}
    />
  );
}
const button = (view: ReturnType<typeof render>) => view.container.querySelector<HTMLButtonElement>(".dictation-button")!;
const status = (view: ReturnType<typeof render>) => view.container.querySelector(".listening-status")?.textContent ?? "";
const alert = (view: ReturnType<typeof render>) => view.container.querySelector(".dictation-error")?.textContent ?? "";

async function startRecording(view: ReturnType<typeof render>) {
  await act(async () => fireEvent.click(button(view)));
  expect(status(view)).toBe("Esperando permiso del micrófono… 0 s");
  await act(async () => mic.grant!(mic.stream()));
}

describe("DictationControl", () => {
  it("hands the recording over as a WAV when Send is pressed while it listens", async () => {
    vi.useFakeTimers();
    const view = render(control());
    await startRecording(view);
    expect(button(view).getAttribute("aria-pressed")).toBe("true");
    expect(button(view).getAttribute("aria-label")).toBe("Cancelar dictado");
    mic.speak(48000);
    await act(async () => vi.advanceTimersByTime(500));
    expect(status(view)).toBe("Escuchando… 1 s");
    view.rerender(control({ commit: 1 }));
    await act(async () => undefined);
    expect(handed).toHaveLength(1);
    expect(handed[0].name).toMatch(/^KAVRO-voz-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.wav$/);
    expect(handed[0].bytes.length).toBe(44 + 2 * 16000);
    expect(String.fromCharCode(...handed[0].bytes.subarray(0, 4))).toBe("RIFF");
    expect(button(view).getAttribute("aria-pressed")).toBe("false");
    expect(mic.track.stopped).toBe(true);
    expect(mic.closed).toBe(1);
    expect(listening.at(-1)).toEqual([false, false]);
  });

  it("starts recording when the audio context could start only once the microphone was granted", async () => {
    mic.suspendedUntilCapture = true;
    const view = render(control());
    await startRecording(view);
    expect(status(view)).toBe("Escuchando… 0 s");
    mic.speak(4096);
    view.rerender(control({ commit: 1 }));
    await act(async () => undefined);
    expect(handed).toHaveLength(1);
  });

  it("waits in ready after the track ends and hands the held recording over on Send", async () => {
    const view = render(control());
    await startRecording(view);
    mic.speak(4096);
    await act(async () => mic.track.onended!());
    expect(status(view)).toBe("Dictado listo para enviar 0 s");
    expect(listening.at(-1)).toEqual([true, true]);
    expect(handed).toEqual([]);
    view.rerender(control({ commit: 1 }));
    await act(async () => undefined);
    expect(handed).toHaveLength(1);
    expect(status(view)).toBe("");
  });

  it("shows each failure's own text and hands nothing over", async () => {
    const rows: Array<{ name: string; run: (view: ReturnType<typeof render>) => Promise<void>; text: string; handed: number }> = [
      { name: "no microphone", run: async (view) => void (await act(async () => fireEvent.click(button(view)))), text: MIC_UNAVAILABLE, handed: 0 },
      {
        name: "a capture at 8 kHz",
        run: async (view) => {
          mic.rate = 8000;
          await act(async () => fireEvent.click(button(view)));
          await act(async () => mic.grant!(mic.stream()));
        },
        text: MIC_FAILED,
        handed: 0,
      },
      {
        name: "refused permission",
        run: async (view) => {
          await act(async () => fireEvent.click(button(view)));
          await act(async () => mic.refuse!(new Error("NotAllowedError")));
        },
        text: MIC_FAILED,
        handed: 0,
      },
      {
        name: "Send before any sample",
        run: async (view) => {
          await startRecording(view);
          view.rerender(control({ commit: 1 }));
          await act(async () => undefined);
        },
        text: AUDIO_FAILED,
        handed: 0,
      },
      {
        name: "the composer could not send the held recording",
        run: async (view) => {
          await startRecording(view);
          mic.speak(4096);
          await act(async () => mic.track.onended!());
          failHandOver = true;
          view.rerender(control({ commit: 1 }));
          await act(async () => undefined);
        },
        text: SEND_FAILED,
        handed: 1,
      },
    ];
    for (const row of rows) {
      mic = new FakeMicrophone();
      handed = [];
      failHandOver = false;
      const view = render(control({ devices: mic.devices(row.name !== "no microphone") }));
      await row.run(view);
      expect(alert(view), row.name).toBe(row.text);
      expect(handed, row.name).toHaveLength(row.handed);
      expect(mic.track.stopped || mic.contexts === 0 || row.name === "refused permission", row.name).toBe(true);
      view.unmount();
    }
  });

  it("drops everything when the chat changes, whether recording or holding a recording", async () => {
    const view = render(control());
    await startRecording(view);
    mic.speak(4096);
    view.rerender(control({ chat: "c2" }));
    await act(async () => undefined);
    expect(mic.track.stopped).toBe(true);
    expect(status(view)).toBe("");
    view.rerender(control({ chat: "c2", commit: 1 }));
    await act(async () => undefined);
    expect(handed).toEqual([]);

    await startRecording(view);
    mic.speak(4096);
    await act(async () => mic.track.onended!());
    view.rerender(control({ chat: "c3", commit: 1 }));
    await act(async () => undefined);
    view.rerender(control({ chat: "c3", commit: 2 }));
    await act(async () => undefined);
    expect(handed).toEqual([]);
    expect(button(view).getAttribute("aria-pressed")).toBe("false");
  });

  it("goes idle at once when cancelled during the permission request, and stops the stream granted later", async () => {
    const view = render(control());
    await act(async () => fireEvent.click(button(view)));
    await act(async () => fireEvent.click(button(view)));
    expect(button(view).getAttribute("aria-pressed")).toBe("false");
    expect(status(view)).toBe("");
    const late = mic.track;
    await act(async () => mic.grant!(mic.stream()));
    expect(late.stopped).toBe(true);
    expect(alert(view)).toBe("");
    expect(mic.processor).toBeUndefined();
  });

  it("drops a running capture when it becomes disabled, but keeps a held recording", async () => {
    const view = render(control());
    await startRecording(view);
    mic.speak(4096);
    view.rerender(control({ disabled: true }));
    await act(async () => undefined);
    expect(mic.track.stopped).toBe(true);
    view.rerender(control({ disabled: false, commit: 1 }));
    await act(async () => undefined);
    expect(handed).toEqual([]);

    await startRecording(view);
    mic.speak(4096);
    await act(async () => mic.track.onended!());
    view.rerender(control({ disabled: true, commit: 1 }));
    view.rerender(control({ disabled: false, commit: 2 }));
    await act(async () => undefined);
    expect(handed).toHaveLength(1);
  });
});
