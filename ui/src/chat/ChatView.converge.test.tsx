import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commandFailed } from "../testing/failures";

// A small back-end behind the page's bridge that answers late and out of order: every answer is
// held until the test lets it go. Commands the back-end runs on its main thread read its state as
// they arrive; its tasks act at any time before they answer: the undo as it answers, a file's read
// as it arrives or as it answers.
type Held = { release: () => void; pace: number };
const backEnd = vi.hoisted(() => ({
  held: [] as Held[],
  chat: "",
  file: undefined as string | undefined,
  written: false,
  requested: 0,
  status: "COMPLETED",
  random: Math.random,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: () => ({ $channel: "run" }),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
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
}));

const PATH = "nota.md";
const ASK = "Escribe la nota";
const ANSWER = { role: "assistant", content: "Listo.", operations: [{ id: "w1" }] };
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
    case "vertex_snapshot": {
      const messages = [{ role: "user", content: ASK }, ...(backEnd.written ? [ANSWER] : [])];
      return { conversations: [{ id: chat, name: "Nota", messages }], selected: chat, consent: true };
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

import { resetChatPin, useChatMemory, useChatStore, useRunRegistry } from "../stores/chat";
import { resetChatData } from "../stores/chatData";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { FILE_GONE } from "./openResult";
import { ChatView } from "./ChatView";
import { sendMessage } from "./send";

const draw = (text: string) => <p className="md">{text}</p>;

/** A seeded random source: the same seed plays the same round again. */
function randomFrom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Lets one held answer go, picked at random by its pace. */
async function releaseOne(random: () => number) {
  let left = random() * backEnd.held.reduce((sum, held) => sum + held.pace, 0);
  let index = backEnd.held.findIndex((held) => (left -= held.pace) <= 0);
  if (index < 0) index = backEnd.held.length - 1;
  const [answer] = backEnd.held.splice(index, 1);
  await act(async () => {
    answer?.release();
    await vi.advanceTimersByTimeAsync(0);
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** One round: a turn writes the file while the answers come late and out of order, as the seed plays it. */
async function playRound(round: number) {
  const seed = 1000 + round;
  const random = randomFrom(seed);
  backEnd.held = [];
  backEnd.random = random;
  backEnd.chat = `c${round}`;
  backEnd.file = undefined;
  backEnd.written = false;
  backEnd.status = "COMPLETED";
  resetChatPin(undefined);
  useChatMemory.setState({ runStarts: {} });
  resetChatData(undefined);
  useChatStore.setState({ data: undefined, error: "", pending: false, stage: "" });
  useRunRegistry.setState({ runs: {}, elsewhere: [] });
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
  const view = render(<ChatView renderMarkdown={draw} />);
  const tool = (text: string) =>
    [...view.container.querySelectorAll<HTMLButtonElement>(".operation-tools button")].find((node) => node.textContent === text && !node.disabled);

  // A turn writes the file; as it ends, the file opens by itself. The person opens it again and
  // undoes the write whenever each can be pressed, while the answers come late and out of
  // order and the polls go on.
  await act(async () => {
    void sendMessage(ASK, backEnd.chat);
  });
  // Some rounds leave the write as it is.
  const undoes = random() < 0.7;
  let opened = false;
  let undone = false;
  for (let step = 0; step < 400 && !(undoes ? undone : opened && step > 40); step += 1) {
    const choice = random();
    if (choice < 0.55 && backEnd.held.length > 0) await releaseOne(random);
    else if (choice < 0.75) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(Math.floor(random() * 700));
      });
    } else if (!opened && tool("Abrir archivo")) {
      opened = true;
      await act(async () => fireEvent.click(tool("Abrir archivo")!));
    } else if (undoes && opened && !undone && tool("Deshacer")) {
      undone = true;
      await act(async () => fireEvent.click(tool("Deshacer")!));
    }
  }
  // The answers stop: every one still held comes, in any order, and the window draws its next
  // frame (what opened by itself as the turn ended has been laid out); nothing more is asked of
  // the clock. A poll that the frame let run is answered in the same way.
  do {
    while (backEnd.held.length > 0) await releaseOne(random);
    await act(async () => {
      vi.advanceTimersToNextFrame();
      await vi.advanceTimersByTimeAsync(0);
    });
  } while (backEnd.held.length > 0);

  const card = view.container.querySelector(".operation-trace small") as HTMLElement | null;
  const tab = useResourceTabs.getState().tabs.find((entry) => entry.path === PATH);
  const shown = {
    state: card?.dataset.state,
    undo: !!tool("Deshacer"),
    tab: tab ? (tab.error ?? (tab.preview as { text?: string } | undefined)?.text) : "none",
  };
  const journal = {
    state: backEnd.status,
    undo: backEnd.status === "COMPLETED",
    tab: !tab ? "none" : backEnd.file === undefined ? FILE_GONE : backEnd.file,
  };
  expect(shown, `seed ${seed} (opened ${opened}, undone ${undone})`).toEqual(journal);
  view.unmount();
}

// 150 seeded rounds, one to a test: each plays in well under a second, and a failing round is
// named by the test that plays it.
const ROUNDS = 150;
const rounds = Array.from({ length: ROUNDS }, (_, index) => index);

describe("ChatView with answers late and out of order", () => {
  it.each(rounds)("shows the journal and the file as they are once the answers stop, however they came (round %i)", async (round) => {
    await playRound(round);
  });
});
