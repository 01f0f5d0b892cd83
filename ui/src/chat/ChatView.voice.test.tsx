import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  handlers: [] as Array<(message: unknown) => void>,
  snapshot: {} as Record<string, unknown>,
  control: {} as Record<string, unknown>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: (handler: (message: unknown) => void) => {
    bridge.handlers.push(handler);
    return { $channel: `ch${bridge.handlers.length}` };
  },
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(bridge.snapshot);
    if (cmd === "vertex_dictate") return Promise.resolve({ text: "Resume el acta", receipt: "rcpt-1" });
    if (cmd === "vertex_send") {
      bridge.handlers.at(-1)!({ stage: "voice_reply_ready", message_index: 1 });
      bridge.snapshot = {
        ...bridge.snapshot,
        conversations: [{ id: "c1", name: "Voz", messages: [{ role: "user", content: "Resume el acta" }, { role: "assistant", content: "El acta dice…" }] }],
      };
      return Promise.resolve({ role: "assistant", content: "El acta dice…" });
    }
    if (cmd === "vertex_running" || cmd === "intake_snapshot" || cmd === "intake_references") return Promise.resolve([]);
    if (cmd === "intake_progress") return Promise.resolve({ status: "IDLE" });
    return Promise.resolve(null);
  }),
}));
// The microphone itself is the control's own business (tested with it): here it is a stand-in
// that shows what the composer hands it.
vi.mock("./voice/DictationControl", () => ({
  DictationControl: (props: Record<string, unknown>) => {
    bridge.control = props;
    return null;
  },
}));
vi.mock("./voice/narration", async (original) => ({
  ...(await original<typeof import("./voice/narration")>()),
  playNarration: vi.fn(async () => undefined),
  warmNarrationAudio: vi.fn(),
  rememberNarrationText: vi.fn(),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { ChatView } from "./ChatView";
import { playNarration, rememberNarrationText, warmNarrationAudio } from "./voice/narration";

beforeEach(() => {
  bridge.calls = [];
  bridge.handlers = [];
  resetChatPin(undefined);
  bridge.snapshot = { conversations: [{ id: "c1", name: "Voz", messages: [] }], selected: "c1", consent: true };
  useChatStore.setState({ data: undefined, error: "", pending: false });
});

describe("ChatView's spoken road", () => {
  it("on Send while listening asks the control for its recording; the transcript goes out with its receipt and the reply is read aloud", async () => {
    const view = render(<ChatView renderMarkdown={(text) => <p>{text}</p>} />);
    await act(async () => undefined);
    const listening = bridge.control.onListening as (listening: boolean, ready: boolean) => void;
    act(() => listening(true, false));
    const send = view.container.querySelector<HTMLButtonElement>(".composer .send")!;
    expect(send.disabled).toBe(false);
    await act(async () => fireEvent.click(send));
    expect(warmNarrationAudio).toHaveBeenCalledTimes(1);
    expect(bridge.control.commit).toBe(1);
    expect(bridge.calls.filter((call) => call.cmd === "vertex_send")).toEqual([]);

    const recorded = bridge.control.onRecorded as (name: string, bytes: Uint8Array) => Promise<void>;
    await act(async () => recorded("KAVRO-voz.wav", new Uint8Array([82, 73, 70, 70])));
    expect(bridge.calls.find((call) => call.cmd === "vertex_dictate")!.args).toEqual({ id: "c1", audio: "UklGRg==" });
    const sent = bridge.calls.find((call) => call.cmd === "vertex_send")!.args;
    expect(sent).toMatchObject({ id: "c1", message: "Resume el acta", dictation: "rcpt-1" });
    expect(playNarration).toHaveBeenCalledWith("c1", 1, "");
    expect(rememberNarrationText).toHaveBeenCalledWith("c1", 1, "El acta dice…");
  });
});
