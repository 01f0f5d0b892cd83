import { describe, expect, it } from "vitest";
import type { ChatMessage, Operation } from "../contract/records";
import { groupApprovals } from "./approvalTurns";
import { mergeAssistantMessages } from "./mergeMessages";

const waiting = (id: string, requested?: number): Operation => ({ id, status: "PENDING", requested });
const ask = (content: string): ChatMessage => ({ role: "user", content });
const answer = (started: number, finished: number | undefined, operations: string[] = []): ChatMessage => ({
  role: "assistant",
  content: "…",
  process_started: started,
  process_finished: finished,
  operations: operations.map((id) => ({ id })),
});

// Where each operation's card goes: the drawn message it follows, or "end".
const places = (messages: ChatMessage[], operations: Operation[], running = false) => {
  const groups = groupApprovals(messages, mergeAssistantMessages(messages), operations, running);
  const where: Record<string, number | "end"> = {};
  for (const [index, group] of groups.after) for (const operation of group) where[operation.id] = index;
  for (const operation of groups.end) where[operation.id] = "end";
  return where;
};

describe("the turn an approval card goes with", () => {
  // Turn one ran from 1,000 to 2,000 ms and left its reads waiting; turn two ran from 3,000 to 4,000.
  const twoTurns = [ask("Investiga"), answer(1000, 2000, ["listed"]), ask("Investiga otra vez"), answer(3000, 4000)];
  it.each<[string, ChatMessage[], Operation[], boolean, Record<string, number | "end">]>([
    ["an ended turn that later turns follow keeps its cards after its answer", twoTurns,
      [waiting("listed"), waiting("timed", 1500)], false, { listed: 1, timed: 1 }],
    ["the latest turn's cards close the list", twoTurns, [waiting("late", 3500)], false, { late: "end" }],
    ["a run under way follows the latest turn: its cards stay above it", twoTurns, [waiting("late", 3500)], true, { late: 3 }],
    ["a card asked by the run under way closes the list", twoTurns, [waiting("now", 5000)], true, { now: "end" }],
    ["a card asked between turns, or with no time, goes with no turn", twoTurns,
      [waiting("between", 2500), waiting("untimed")], false, { between: "end", untimed: "end" }],
    ["an answer resumed after a decision is drawn with its first part: the cards follow the merged one",
      [ask("Escribe"), answer(1000, 2000, ["first"]), answer(2100, 2600), ask("Y ahora")], [waiting("first"), waiting("resumed", 2300)], false,
      { first: 2, resumed: 2 }],
    ["a turn still open at its request holds it", [ask("Uno"), answer(1000, undefined), ask("Dos")], [waiting("open", 9000)], false, { open: 1 }],
  ])("%s", (_name, messages, operations, running, expected) => {
    expect(places(messages, operations, running)).toEqual(expected);
  });

  it("leaves decided operations out and keeps the journal's order within a turn", () => {
    const operations: Operation[] = [waiting("b", 1200), { id: "done", status: "COMPLETED", requested: 1100 }, waiting("a", 1300)];
    const groups = groupApprovals(twoTurns, mergeAssistantMessages(twoTurns), operations, false);
    expect([...groups.after.entries()].map(([index, group]) => [index, group.map((operation) => operation.id)])).toEqual([[1, ["b", "a"]]]);
    expect(groups.end).toEqual([]);
  });
});
