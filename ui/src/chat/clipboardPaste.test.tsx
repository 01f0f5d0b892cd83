import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], pastes: new Set<(event: unknown) => void>() }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve([{ id: "a1", name: String(args.name ?? "acta.txt") }]);
  }),
  subscribePastes: (handler: (event: unknown) => void) => {
    bridge.pastes.add(handler);
    return () => bridge.pastes.delete(handler);
  },
}));

import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";
import { useChatStore } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { readClipboardPaste, useClipboardPastes } from "./clipboardPaste";

const shell = (event: unknown) => act(() => bridge.pastes.forEach((handler) => handler(event)));

function Box({ blocked }: { blocked: boolean }) {
  const box = useRef<HTMLTextAreaElement>(null);
  const runAction = (work: () => Promise<unknown>) => work().then(() => undefined);
  useClipboardPastes(box, blocked, runAction);
  return (
    <>
      <textarea ref={box} aria-label="composer" />
      <input aria-label="search" />
    </>
  );
}

function scene(blocked = false) {
  const view = render(<Box blocked={blocked} />);
  return { view, composer: view.getByLabelText("composer"), search: view.getByLabelText("search") };
}

beforeAll(() => loadTexts());
beforeEach(() => {
  bridge.calls = [];
  useChatStore.setState({ data: { conversations: [{ id: "c1" }], selected: "c1" }, error: "" });
  useChatSideData.setState({ attachments: [] });
});
afterEach(() => setCatalogueLanguage("es"));

describe("the shell's paste reports", () => {
  it.each([
    [{ type: "files", paths: ["/tmp/a b.png", 3, ""] }, { type: "files", paths: ["/tmp/a b.png"] }],
    [{ type: "files", paths: [] }, null],
    [{ type: "image", mime: "image/jpeg", data: "AQID" }, { type: "image", mime: "image/jpeg", data: "AQID" }],
    [{ type: "image", mime: "image/gif", data: "AQID" }, null],
    [{ type: "image", mime: "image/png", data: "" }, null],
    [{ type: "too-large" }, { type: "too-large" }],
    [{ type: "text", text: "hola" }, null],
    [null, null],
  ])("%j reads as %j", (report, read) => {
    expect(readClipboardPaste(report)).toEqual(read);
  });
});

describe("a paste into the composer", () => {
  it.each([
    ["an image program's PNG", { type: "image", mime: "image/png", data: "AQID" }, { cmd: "intake_paste", args: { id: "c1", name: "imagen.png", data: "AQID" } }],
    ["a JPEG", { type: "image", mime: "image/jpeg", data: "/9j/" }, { cmd: "intake_paste", args: { id: "c1", name: "imagen.jpg", data: "/9j/" } }],
    ["a file manager's copied files", { type: "files", paths: ["/home/ana/plano.png", "/home/ana/acta.txt"] },
     { cmd: "intake_pick", args: { id: "c1", paths: ["/home/ana/plano.png", "/home/ana/acta.txt"] } }],
  ])("attaches %s as the attach menu would", async (_what, report, call) => {
    const { composer } = scene();
    composer.focus();
    shell(report);
    await vi.waitFor(() => expect(useChatSideData.getState().attachments).toHaveLength(1));
    expect(bridge.calls).toEqual([call]);
  });

  it("says an image is too large in the person's language and attaches nothing", () => {
    setCatalogueLanguage("en");
    const { composer } = scene();
    composer.focus();
    shell({ type: "too-large" });
    expect(bridge.calls).toEqual([]);
    expect(useChatStore.getState().error).toBe("Pasted images can be up to 8 MB. Use Attach for files of up to 500 MB with local processing.");
  });

  it("leaves alone a paste into another field", async () => {
    const { search } = scene();
    search.focus();
    shell({ type: "image", mime: "image/png", data: "AQID" });
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
  });

  it("refuses with a sentence while the chat takes no files", async () => {
    setCatalogueLanguage("pt-BR");
    const { composer } = scene(true);
    composer.focus();
    shell({ type: "files", paths: ["/home/ana/acta.txt"] });
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
    expect(useChatStore.getState().error).toBe("Agora não é possível anexar arquivos: espere terminar o que está em andamento");
  });

  it("stops listening once the composer is gone", () => {
    const { view } = scene();
    expect(bridge.pastes.size).toBe(1);
    view.unmount();
    expect(bridge.pastes.size).toBe(0);
  });
});
