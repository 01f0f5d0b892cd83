import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCatalogueLanguage } from "./i18n";
import { commandFailed } from "./testing/failures";

type Call = { cmd: string; args: Record<string, unknown> };
const tab = { id: "t1", chat: "c1" };

// The bridge reads the shell marker once when its module loads, so each case loads it afresh.
async function loadBridge(shell: Window["__KAVRO_IPC__"]) {
  vi.resetModules();
  window.__KAVRO_IPC__ = shell;
  const i18n = await import("./i18n");
  return { bridge: await import("./bridge"), i18n };
}

function fakeShell(answer: (call: Call) => Promise<unknown>) {
  const calls: Call[] = [];
  const shell = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      return answer({ cmd, args });
    },
    channel: () => ({ $channel: "c" }),
    listen: vi.fn(),
  };
  return { shell, calls };
}

describe("invokeCommand", () => {
  beforeEach(() => setCatalogueLanguage("es"));
  afterEach(() => {
    delete window.__KAVRO_IPC__;
  });

  it("adds the interface language last, replacing a caller's own", async () => {
    const { shell, calls } = fakeShell(async () => "ok");
    const { bridge } = await loadBridge(shell as never);
    // The types keep `locale` out of a caller's arguments; the bridge replaces one all the same.
    await bridge.invokeCommand("agent_snapshot", { locale: "en", id: "c1" } as { id: string });
    await bridge.invokeCommand("vertex_running");
    expect(calls[0].args).toEqual({ id: "c1", locale: "es" });
    expect(Object.keys(calls[0].args)).toEqual(["id", "locale"]);
    expect(calls[1].args).toEqual({ locale: "es" });
  });

  it("follows a change of language on the next call", async () => {
    const { shell, calls } = fakeShell(async () => null);
    const { bridge, i18n } = await loadBridge(shell as never);
    i18n.setCatalogueLanguage("pt-BR");
    await bridge.invokeCommand("vertex_running");
    expect(calls[0].args.locale).toBe("pt-BR");
  });

  it("passes the command's failure through unchanged", async () => {
    const failure = commandFailed("Estado ocupado");
    const { shell } = fakeShell(async () => Promise.reject(failure));
    const { bridge } = await loadBridge(shell as never);
    await expect(bridge.invokeCommand("vertex_running")).rejects.toBe(failure);
  });

  it("outside the shell calls nothing and rejects with NATIVE_APP_REQUIRED", async () => {
    const { bridge } = await loadBridge(undefined);
    await expect(bridge.invokeCommand("vertex_running")).rejects.toThrow("NATIVE_APP_REQUIRED");
    await expect(bridge.invokeSerialized("browser_action", { ...tab, action: "close" })).rejects.toThrow("NATIVE_APP_REQUIRED");
    const unsubscribe = bridge.subscribeComputerEvents(() => {});
    expect(unsubscribe()).toBeUndefined();
  });
});

describe("invokeSerialized", () => {
  afterEach(() => {
    delete window.__KAVRO_IPC__;
  });

  it("keeps issue order and goes on after a failure", async () => {
    const started: string[] = [];
    const pending: Array<() => void> = [];
    const { shell } = fakeShell(
      ({ cmd }) =>
        new Promise((resolve, reject) => {
          started.push(cmd);
          pending.push(() => (cmd === "browser_open" ? reject(commandFailed("NO_TAB")) : resolve(cmd)));
        }),
    );
    const { bridge } = await loadBridge(shell as never);
    const first = bridge.invokeSerialized("browser_open", { ...tab, address: "https://ine.es", area: { x: 0, y: 0, width: 640, height: 480 } });
    const second = bridge.invokeSerialized("browser_layout", { ...tab, visible: true });
    const third = bridge.invokeSerialized("browser_action", { ...tab, action: "close" });
    await Promise.resolve();
    expect(started).toEqual(["browser_open"]); // the second waits for the first to settle
    pending.shift()!();
    await expect(first).rejects.toEqual(commandFailed("NO_TAB"));
    await vi.waitFor(() => expect(started).toEqual(["browser_open", "browser_layout"]));
    pending.shift()!();
    await expect(second).resolves.toBe("browser_layout");
    await vi.waitFor(() => expect(started.length).toBe(3));
    pending.shift()!();
    await expect(third).resolves.toBe("browser_action");
  });
});

describe("subscribeComputerEvents", () => {
  afterEach(() => {
    delete window.__KAVRO_IPC__;
  });

  it("removes a subscription that was cancelled before the shell confirmed it", async () => {
    let confirm: (remove: () => Promise<void>) => void = () => {};
    const remove = vi.fn(async () => {});
    const shell = {
      invoke: vi.fn(),
      channel: vi.fn(),
      listen: vi.fn(() => new Promise<() => Promise<void>>((resolve) => (confirm = resolve))),
    };
    const { bridge } = await loadBridge(shell as never);
    const unsubscribe = bridge.subscribeComputerEvents(() => {});
    unsubscribe();
    expect(remove).not.toHaveBeenCalled();
    confirm(remove);
    await vi.waitFor(() => expect(remove).toHaveBeenCalledTimes(1));
  });

  it("hands the handler each event's payload", async () => {
    let deliver: (event: { event: string; payload: unknown }) => void = () => {};
    const shell = {
      invoke: vi.fn(),
      channel: vi.fn(),
      listen: vi.fn(async (_event: string, handler: typeof deliver) => {
        deliver = handler;
        return async () => {};
      }),
    };
    const { bridge } = await loadBridge(shell as never);
    const got: unknown[] = [];
    bridge.subscribeComputerEvents((payload) => got.push(payload));
    deliver({ event: "kavro-computer", payload: { step: 1 } });
    expect(got).toEqual([{ step: 1 }]);
    expect(shell.listen.mock.calls[0][0]).toBe("kavro-computer");
  });
});
