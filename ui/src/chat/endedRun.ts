// Once the shown chat's run has ended, its newest output and the managed reports of its answers
// open in the side panel by themselves, and its final answer is typed out; until they have, and the
// layout they cause has been drawn once, the view is still settling.
import { useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { runStart, useChatStore } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { list } from "../lists";
import { endedRunSettling, newestOutput, openReport, reportsToOpen, type AgentOperation } from "./agentControls";
import { openChatResult, setError } from "./chatActions";
import { useFinalAnswerTyping } from "./FinalAnswerReveal";

/**
 * Opens the ended run's newest output and its answers' reports, and tells whether the view is
 * still settling from them: an output or report of the run is still to open, a report's preview
 * has not answered yet, or the panel they opened has not been drawn for a frame. The panel narrows
 * the conversation and moves its controls: they take presses only once it has settled.
 *
 * A run has not ended while an operation it proposed waits for the person, nor while a change is
 * under way (`blocked`): a write allowed from one of several approval cards opens nothing (the
 * panel opening would move the other cards under the pointer).
 */
export function useOutputsOfEndedRun(chat: string | undefined, blocked: boolean): boolean {
  const operations = list<AgentOperation>(useChatSideData((state) => state.agent)?.operations);
  const messages = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat)?.messages) ?? [];
  const opened = useRef(new Set<string>());
  // Something was opened and has not been drawn for a frame yet; reports whose preview is still
  // read. Refs, not state: any drawing after an open reads them, whatever else caused it.
  const opening = useRef({ held: false, reading: 0 });
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const start = chat ? runStart(chat) : undefined;
  const waiting = !!start && operations.some((operation) => operation.status === "PENDING" && (operation.requested ?? 0) >= start.started);
  const pending = blocked || waiting;
  const completedOutputs = operations
    .filter((operation) => operation.status === "COMPLETED")
    .map((operation) => operation.id)
    .join(",");
  useEffect(() => {
    if (!chat || pending || !start) return;
    const output = newestOutput(operations, opened.current, chat, start.started);
    if (!output) return;
    opening.current.held = true;
    openChatResult(chat, { operation: output.id });
    redraw();
  }, [chat, pending, completedOutputs]);

  const lastArtifact = String((messages[messages.length - 1]?.generated_artifact as { sha256?: unknown } | undefined)?.sha256 ?? "");
  useEffect(() => {
    if (!chat || pending || !start) return;
    for (const index of reportsToOpen(messages, chat, start.requestStart, opened.current)) {
      opening.current.held = true;
      opening.current.reading += 1;
      openReport(chat, index, messages[index])
        .catch(setError)
        .finally(() => {
          opening.current.reading -= 1;
          redraw();
        });
    }
  }, [chat, pending, messages.length, lastArtifact]);

  // After each drawing while something opened is held: once a frame has laid that drawing out, the
  // view has settled (a later drawing asks for a frame again).
  useEffect(() => {
    if (!opening.current.held || opening.current.reading > 0) return;
    const frame = requestAnimationFrame(() => {
      opening.current.held = false;
      redraw();
    });
    return () => cancelAnimationFrame(frame);
  });

  // The answer typed out after the run: once whole, that drawing is laid out once before the
  // controls take presses (drawn again before the frame is painted).
  const typing = useFinalAnswerTyping(chat);
  const typed = useRef(false);
  useLayoutEffect(() => {
    if (typed.current && !typing) {
      opening.current.held = true;
      redraw();
    }
    typed.current = typing;
  }, [typing]);

  const toOpen = !!chat && !pending && !!start && endedRunSettling(operations, messages, opened.current, chat, start);
  return toOpen || typing || opening.current.held;
}
