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
import { droppedPaths, intakeMegabytes, PASTE_TOO_LARGE, pasteImage, pastedFiles, pastedImage } from "./composerIntake";

beforeEach(() => {
  bridge.calls = [];
  useChatStore.setState({ data: { conversations: [{ id: "c1" }], selected: "c1" }, error: "" });
  useChatSideData.setState({ attachments: [] });
});

describe("pasted images", () => {
  it("takes the first image of a paste and leaves text pastes alone", () => {
    const text = new File(["x"], "a.txt", { type: "text/plain" });
    const image = new File(["x"], "", { type: "image/png" });
    expect(pastedImage([text, image])).toBe(image);
    expect(pastedImage([text])).toBeUndefined();
  });

  it("sends an image under 8 MB as Base64 with a default name", async () => {
    await pasteImage(new File([new Uint8Array([1, 2, 3])], "", { type: "image/png" }));
    expect(bridge.calls).toEqual([{ cmd: "intake_paste", args: { id: "c1", name: "imagen.png", data: "AQID" } }]);
    expect(useChatSideData.getState().attachments).toEqual([{ id: "a1", name: "imagen.png" }]);
  });

  it("shows the notice for an image over 8 MB and sends nothing", async () => {
    await pasteImage(new File([new Uint8Array(9_000_000)], "foto.png", { type: "image/png" }));
    expect(bridge.calls).toEqual([]);
    expect(useChatStore.getState().error).toBe(PASTE_TOO_LARGE);
  });
});

describe("what a paste attaches", () => {
  const png = new File([new Uint8Array([137, 80, 78, 71])], "image.png", { type: "image/png" });
  const text = new File(["x"], "a.txt", { type: "text/plain" });
  // A paste's clipboard data as the engine gives it: its texts by type, its files and its items.
  const clipboard = (texts: Record<string, string>, files: File[] = [], items: File[] = []) => ({
    getData: (type: string) => texts[type] ?? "",
    files,
    items: items.map((file) => ({ kind: "file" as const, getAsFile: () => file })),
  });
  it.each([
    ["a text", clipboard({ "text/plain": "hola" }), undefined],
    ["a file manager's list of addresses", clipboard({ "text/uri-list": "file:///home/ana/foto%201.png\r\n", "text/plain": "/home/ana/foto 1.png" }, [png]),
     { paths: ["/home/ana/foto 1.png"] }],
    ["GNOME's copied files", clipboard({ "x-special/gnome-copied-files": "copy\nfile:///home/ana/a.pdf\nfile:///home/ana/b.csv" }),
     { paths: ["/home/ana/a.pdf", "/home/ana/b.csv"] }],
    ["a program's image among the files", clipboard({}, [text, png]), { image: png }],
    ["a program's image among the items", clipboard({ "text/html": "<img>" }, [], [png]), { image: png }],
    ["addresses that are not local files", clipboard({ "text/uri-list": "https://example.org/a.png" }), undefined],
    ["nothing", null, undefined],
  ])("%s", (_what, data, attached) => {
    expect(pastedFiles(data)).toEqual(attached);
  });
});

describe("dropped files", () => {
  it.each([
    ["file:///home/ana/Informe%20final.pdf\r\nfile:///tmp/a.csv", ["/home/ana/Informe final.pdf", "/tmp/a.csv"]],
    ["# comentario\nfile://localhost/tmp/b.txt", ["/tmp/b.txt"]],
    ["https://example.org/a.pdf\nfile://otra-maquina/tmp/c.txt\nnada", []],
    ["", []],
  ])("%j gives %j", (list, paths) => {
    expect(droppedPaths(list)).toEqual(paths);
  });
});

describe("intake figures", () => {
  it("rounds megabytes", () => {
    expect(intakeMegabytes(1_499_999, 12_500_000)).toBe("1 / 13 MB");
    expect(intakeMegabytes(undefined, 0)).toBe("0 / 0 MB");
  });
});
