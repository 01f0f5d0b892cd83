// A small back-end behind the page's bridge that answers late and out of order: every answer is
// held until the test lets it go. Commands the back-end runs on its main thread read its state as
// they arrive; its tasks act at any time before they answer: the undo as it answers, a file's read
// as it arrives or as it answers. A test file puts it behind the bridge with
//   vi.mock("../bridge", async (original) => ({ ...(await original()), ...(await import("../testing/lateBackEnd")).lateBridge }));
// It imports nothing that reaches the bridge, so the mock's factory can load it.
import { commandFailed } from "./failures";
import { fakeInvoke } from "./fakeInvoke";
import { wholeRead } from "./storeReads";

/** An answer the back-end holds: `pace` weighs how soon it is let go. */
export type Held = { release: () => void; pace: number };

/** The back-end's state, set afresh by each round. */
export const backEnd = {
  held: [] as Held[],
  chat: "",
  file: undefined as string | undefined,
  written: false,
  requested: 0,
  status: "COMPLETED",
  random: Math.random,
};

export const PATH = "nota.md";
export const ASK = "Escribe la nota";
const ANSWER = { role: "assistant" as const, content: "Listo.", operations: [{ id: "w1" }] };
const operation = () => ({
  id: "w1",
  status: backEnd.status,
  root: "/w",
  requested: backEnd.requested,
  duration_ms: 20,
  before_hash: null,
  proposal: { capability: "write_file", path: PATH },
  ...(backEnd.status === "COMPLETED" ? { checkpoint: "w1" } : {}),
});

/** What a command run on the back-end's main thread answers, read as it arrives. */
function readNow(cmd: string): unknown {
  const chat = backEnd.chat;
  switch (cmd) {
    case "vertex_changes": {
      // Numbered as it arrives, as the back-end numbers the store it reads.
      const messages = [{ role: "user" as const, content: ASK }, ...(backEnd.written ? [ANSWER] : [])];
      return wholeRead({ conversations: [{ id: chat, name: "Nota", messages }], selected: chat, consent: true });
    }
    case "agent_snapshot": {
      const events = [{ event_id: !backEnd.written ? 0 : backEnd.status === "COMPLETED" ? 1 : 2 }];
      return { root: "/w", mode: "Ask", operations: backEnd.written ? [operation()] : [], events, missions: [] };
    }
    case "intake_progress":
      return { status: "IDLE" };
    case "vertex_running":
    case "intake_snapshot":
    case "intake_references":
      return [];
    case "vertex_context":
      return { active_tokens: 10 };
    default:
      return undefined;
  }
}

/** What a task answers, done as it answers. */
function actNow(cmd: string, args: Record<string, unknown>): unknown {
  if (cmd === "vertex_send") {
    backEnd.written = true;
    backEnd.requested = Date.now();
    backEnd.file = "# Nota\n\nHecho.\n";
    return ANSWER;
  }
  if (cmd === "agent_undo") {
    if (backEnd.status !== "COMPLETED") throw commandFailed("Sin checkpoint reversible");
    backEnd.status = "REVERTED";
    backEnd.file = undefined;
    return operation();
  }
  if (cmd === "agent_preview") {
    if (args.path !== PATH) throw commandFailed("LINK_DENIED");
    if (backEnd.file === undefined) throw commandFailed("LINK_DENIED");
    return { title: PATH, kind: "text", text: backEnd.file };
  }
  return null;
}

/** The bridge's calls as this back-end answers them. */
export const lateBridge = {
  createChannel: () => ({ $channel: "run" }),
  invokeCommand: fakeInvoke((cmd, args) => {
    const run = (): { value?: unknown; error?: unknown } => {
      try {
        return { value: readNow(cmd) ?? actNow(cmd, args) };
      } catch (error) {
        return { error };
      }
    };
    const onMainThread = readNow(cmd) !== undefined;
    const early = onMainThread || (cmd === "agent_preview" && backEnd.random() < 0.5) ? run() : undefined;
    return new Promise((resolve, reject) => {
      // Some answers come at once, some far later than answers asked after them.
      backEnd.held.push({
        pace: backEnd.random() ** 4,
        release: () => {
          const done = early ?? run();
          if ("error" in done) reject(done.error);
          else resolve(done.value);
        },
      });
    });
  }),
};
