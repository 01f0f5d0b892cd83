import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[] }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve([{ id: "a1", name: String(args.name ?? "x") }]);
  }),
}));

import { useChatStore } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { intakeMegabytes, PASTE_TOO_LARGE, pasteImage, pasteTooLarge } from "./composerIntake";

beforeEach(() => {
  bridge.calls = [];
  useChatStore.setState({ data: { conversations: [{ id: "c1" }], selected: "c1" }, error: "" });
  useChatSideData.setState({ attachments: [] });
});

describe("pasted images", () => {
  it.each([
    ["image/png", "imagen.png"],
    ["image/jpeg", "imagen.jpg"],
  ])("sends a pasted %s as its Base64 bytes under its name", async (mime, name) => {
    await pasteImage(mime, "AQID");
    expect(bridge.calls).toEqual([{ cmd: "intake_paste", args: { id: "c1", name, data: "AQID" } }]);
    expect(useChatSideData.getState().attachments).toEqual([{ id: "a1", name }]);
  });

  it("shows the notice for an image too large and sends nothing", () => {
    pasteTooLarge();
    expect(bridge.calls).toEqual([]);
    expect(useChatStore.getState().error).toBe(PASTE_TOO_LARGE);
  });
});

describe("intake figures", () => {
  it("rounds megabytes", () => {
    expect(intakeMegabytes(1_499_999, 12_500_000)).toBe("1 / 13 MB");
    expect(intakeMegabytes(undefined, 0)).toBe("0 / 0 MB");
  });
});
