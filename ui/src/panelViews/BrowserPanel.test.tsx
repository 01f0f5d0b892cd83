import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  refuse: "" as string,
  hold: undefined as Promise<null> | undefined,
  browserHandler: undefined as ((payload: unknown) => void) | undefined,
}));
vi.mock("../bridge", async (original) => {
  const fake = (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (bridge.hold && cmd === "browser_open") return bridge.hold;
    return bridge.refuse && cmd === "browser_open" ? Promise.reject(bridge.refuse) : Promise.resolve(null);
  });
  return {
    ...(await original<typeof import("../bridge")>()),
    invokeCommand: fake,
    invokeSerialized: fake,
    subscribeBrowserEvents: (handler: (payload: unknown) => void) => {
      bridge.browserHandler = handler;
      return () => (bridge.browserHandler = undefined);
    },
  };
});

import { useResourceTabs, type ResourceTab } from "../sidePanel/resourceTabs";
import { BrowserPanel } from "./BrowserPanel";

let size = { width: 400, height: 300 };
const tab = (fields: Partial<ResourceTab> = {}): ResourceTab => ({ id: "b1", chat: "c1", title: "Navegador", kind: "browser", url: "https://example.org/", ...fields });
const commands = () => bridge.calls.map((call) => [call.cmd, call.args.visible ?? call.args.action ?? null]);

describe("BrowserPanel", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.refuse = "";
    bridge.hold = undefined;
    size = { width: 400, height: 300 };
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ x: 10, y: 20, width: size.width, height: size.height, top: 20, left: 10, right: 10 + size.width, bottom: 20 + size.height }) as DOMRect,
    );
    useResourceTabs.setState({ tabs: [tab()], selected: "b1", visible: true, overlay: 0 });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [{ width: 79, height: 400 }, false],
    [{ width: 80, height: 50 }, true],
  ])("a surface of %j shows the page view: %s", async (surface, shown) => {
    size = surface;
    render(<BrowserPanel tab={tab()} blocked={false} />);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    expect(bridge.calls.some((call) => call.cmd === "browser_open")).toBe(shown);
  });

  it("opens, hides while blocked, shows again with layout, and hides when unmounted", async () => {
    const view = render(<BrowserPanel tab={tab()} blocked={false} />);
    await waitFor(() => expect(commands()).toEqual([["browser_open", null]]));
    expect(bridge.calls[0].args).toEqual({ id: "b1", chat: "c1", address: "https://example.org/", area: { x: 10, y: 20, width: 400, height: 300 } });
    view.rerender(<BrowserPanel tab={tab()} blocked />);
    await waitFor(() => expect(commands().at(-1)).toEqual(["browser_layout", false]));
    view.rerender(<BrowserPanel tab={tab()} blocked={false} />);
    await waitFor(() => expect(commands().at(-1)).toEqual(["browser_layout", true]));
    view.unmount();
    expect(commands().at(-1)).toEqual(["browser_layout", false]);
  });

  it("a refused address keeps the tab's address and shows the refusal; the page's reports update the tab", async () => {
    useResourceTabs.setState({ tabs: [tab({ url: "" })] });
    render(<BrowserPanel tab={tab({ url: "" })} blocked={false} />);
    expect(screen.getByText("Nueva pestaña")).toBeTruthy();
    bridge.refuse = "Dirección local no permitida en el navegador";
    fireEvent.change(screen.getByLabelText("Dirección o búsqueda"), { target: { value: "http://127.0.0.1/" } });
    fireEvent.click(screen.getByRole("button", { name: "Abrir página" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Dirección local no permitida en el navegador"));
    expect(useResourceTabs.getState().tabs[0].url).toBe("");
    bridge.refuse = "";
    fireEvent.change(screen.getByLabelText("Dirección o búsqueda"), { target: { value: "gatos negros" } });
    fireEvent.click(screen.getByRole("button", { name: "Abrir página" }));
    await waitFor(() => expect(useResourceTabs.getState().tabs[0].title).toBe("gatos negros"));
    act(() => bridge.browserHandler?.({ id: "b1", url: "https://search.example/?q=gatos", title: "Gatos" }));
    expect(useResourceTabs.getState().tabs[0]).toMatchObject({ url: "https://search.example/?q=gatos", title: "Gatos" });
    expect((screen.getByLabelText("Dirección o búsqueda") as HTMLInputElement).value).toBe("https://search.example/?q=gatos");
    act(() => bridge.browserHandler?.({ id: "other", title: "Otro" }));
    expect(useResourceTabs.getState().tabs[0].title).toBe("Gatos");
  });

  it("the page's reports that come before the open's answer load it once and keep its own title", async () => {
    useResourceTabs.setState({ tabs: [tab({ url: "" })] });
    const view = render(<BrowserPanel tab={tab({ url: "" })} blocked={false} />);
    let answer: (value: null) => void = () => undefined;
    bridge.hold = new Promise((resolve) => (answer = resolve));
    fireEvent.change(screen.getByLabelText("Dirección o búsqueda"), { target: { value: "pages.example.org" } });
    fireEvent.click(screen.getByRole("button", { name: "Abrir página" }));
    act(() => bridge.browserHandler?.({ id: "b1", url: "https://pages.example.org/" }));
    act(() => bridge.browserHandler?.({ id: "b1", title: "Página uno" }));
    view.rerender(<BrowserPanel tab={useResourceTabs.getState().tabs[0]} blocked={false} />);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    await act(async () => answer(null));
    view.rerender(<BrowserPanel tab={useResourceTabs.getState().tabs[0]} blocked={false} />);
    // The layout pass that waited shows the view where the surface is.
    await waitFor(() => expect(commands()).toEqual([["browser_open", null], ["browser_layout", true]]));
    expect(useResourceTabs.getState().tabs[0]).toMatchObject({ url: "https://pages.example.org/", title: "Página uno" });
  });
});
