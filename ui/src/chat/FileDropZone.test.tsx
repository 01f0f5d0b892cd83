import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], drags: new Set<(event: unknown) => void>() }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve([{ id: "a1", name: "acta.txt" }]);
  }),
  subscribeFileDrags: (handler: (event: unknown) => void) => {
    bridge.drags.add(handler);
    return () => bridge.drags.delete(handler);
  },
}));

import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";
import { useChatStore } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { DROP_HERE, DROP_REFUSED, FileDropZone } from "./FileDropZone";
import { readFileDrag } from "./fileDrag";

const shell = (event: unknown) => act(() => bridge.drags.forEach((handler) => handler(event)));
const INSIDE = { x: 10, y: 10 };
const OUTSIDE = { x: 900, y: 10 };

// The chat's column holds the zone; what lies at a point is the column's text box inside, else the
// page's side list.
function scene(blocked = false) {
  const actions: unknown[] = [];
  const runAction = (work: () => Promise<unknown>) => work().then(() => undefined, (error) => void actions.push(error));
  const view = render(
    <div>
      <nav className="side">lista</nav>
      <div className="chat-column">
        <textarea />
        <FileDropZone blocked={blocked} runAction={runAction} />
      </div>
    </div>,
  );
  document.elementFromPoint = (x: number) =>
    x < 500 ? view.container.querySelector("textarea") : view.container.querySelector(".side");
  return { view, actions, zone: () => view.container.querySelector(".file-drop-zone") };
}

beforeAll(() => loadTexts());
beforeEach(() => {
  bridge.calls = [];
  useChatStore.setState({ data: { conversations: [{ id: "c1" }], selected: "c1" }, error: "" });
  useChatSideData.setState({ attachments: [] });
});
afterEach(() => setCatalogueLanguage("es"));

describe("the shell's drag reports", () => {
  it.each([
    [{ type: "over", position: { x: 3, y: 4 } }, { type: "over", position: { x: 3, y: 4 } }],
    [{ type: "leave" }, { type: "leave" }],
    [{ type: "drop", paths: ["/tmp/a b.txt", 7, ""], position: { x: 1, y: 2 } }, { type: "drop", paths: ["/tmp/a b.txt"], position: { x: 1, y: 2 } }],
    [{ type: "drop", paths: [], position: { x: 1, y: 2 } }, null],
    [{ type: "drop", paths: ["/tmp/a"] }, null],
    [{ type: "over", position: { x: "3", y: 4 } }, null],
    [{ type: "enter", position: { x: 3, y: 4 } }, null],
    ["drop", null],
    [null, null],
  ])("%j reads as %j", (report, read) => {
    expect(readFileDrag(report)).toEqual(read);
  });
});

describe("files dragged over the chat", () => {
  it("outlines the chat while the drag is over it, in the person's language, and not elsewhere", () => {
    setCatalogueLanguage("en");
    const { zone } = scene();
    shell({ type: "over", position: OUTSIDE });
    expect(zone()).toBeNull();
    shell({ type: "over", position: INSIDE });
    expect(zone()?.textContent).toBe("Drop here to attach the files to this chat");
    shell({ type: "over", position: OUTSIDE });
    expect(zone()).toBeNull();
    shell({ type: "over", position: INSIDE });
    shell({ type: "leave" });
    expect(zone()).toBeNull();
  });

  it("attaches what is dropped on the chat through the attach menu's command", async () => {
    const { zone } = scene();
    shell({ type: "over", position: INSIDE });
    shell({ type: "leave" });
    shell({ type: "drop", paths: ["/home/ana/acta.txt", "/home/ana/foto.png"], position: INSIDE });
    await vi.waitFor(() => expect(useChatSideData.getState().attachments).toEqual([{ id: "a1", name: "acta.txt" }]));
    expect(bridge.calls).toEqual([{ cmd: "intake_pick", args: { id: "c1", paths: ["/home/ana/acta.txt", "/home/ana/foto.png"] } }]);
    expect(zone()).toBeNull();
  });

  it("leaves alone a drop outside the chat", async () => {
    scene();
    shell({ type: "drop", paths: ["/home/ana/acta.txt"], position: OUTSIDE });
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
  });

  it("says why a drop is refused while the chat is busy, and attaches nothing", async () => {
    const { zone } = scene(true);
    shell({ type: "over", position: INSIDE });
    expect(zone()?.className).toBe("file-drop-zone refused");
    expect(zone()?.textContent).toBe(DROP_REFUSED);
    shell({ type: "drop", paths: ["/home/ana/acta.txt"], position: INSIDE });
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
    expect(zone()?.textContent ?? "").not.toBe(DROP_HERE);
  });

  it("stops listening once the chat is gone", () => {
    const { view } = scene();
    expect(bridge.drags.size).toBe(1);
    view.unmount();
    expect(bridge.drags.size).toBe(0);
  });
});
