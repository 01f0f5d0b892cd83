// The rounds of the chat view with answers late and out of order (lateBackEnd.ts): each plays one
// turn that writes a file, as a seed plays it, and checks what the view shows once the answers
// stop against the back-end's journal. The rounds are shared among several test files
// (chat/ChatView.converge.*.test.tsx), each of which puts lateBackEnd behind the bridge, so that
// they run side by side.
import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetChatPin, useChatMemory, useChatStore, useRunRegistry } from "../stores/chat";
import { resetChatData } from "../stores/chatData";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { FILE_GONE } from "../chat/openResult";
import { ChatView } from "../chat/ChatView";
import { sendMessage } from "../chat/send";
import { ASK, PATH, backEnd } from "./lateBackEnd";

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

/** The seeded rounds, and the test files that share them: ChatView.converge.1.test.tsx and on. */
const ROUNDS = 150;
const SHARES = 5;

/**
 * Plays the rounds of one share (1 to SHARES), one round to a test: each plays in well under a
 * second, and a failing round is named by the test that plays it.
 */
export function playShare(share: number) {
  const size = ROUNDS / SHARES;
  const rounds = Array.from({ length: size }, (_, index) => (share - 1) * size + index);
  describe("ChatView with answers late and out of order", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it.each(rounds)("shows the journal and the file as they are once the answers stop, however they came (round %i)", async (round) => {
      await playRound(round);
    });
  });
}
