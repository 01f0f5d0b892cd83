// The scheduled-chat runner of the main window: every three seconds it claims a due task, sends
// its instruction as a chat message and reports the outcome. A claimed task is always finished.
import { invokeCommand } from "../bridge";
import { failureCode, failureText } from "../failure";
import { openRunChannel } from "../chat/runChannel";
import type { ScheduleRunStatus } from "../contract/backend";
import { finishRun, startRun, useChatStore } from "../stores/chat";
import { RUNNER_TICK_MS, runnerOutcome } from "./scheduleRules";

const showError = (error: unknown) => useChatStore.setState({ error: failureText(error) });

/**
 * One tick: claim, send, finish. Failures go to the chat store's error line. Answers false when
 * this build's back-end cannot schedule at all, so no later tick can claim anything.
 */
export async function runScheduledTick(): Promise<boolean> {
  let claimed: unknown;
  try {
    claimed = await invokeCommand("vertex_schedule", { action: "claim", id: "", request: {} });
  } catch (error) {
    if (failureCode(error) === "COMMAND_NOT_BUILT") return false;
    showError(error);
    return true;
  }
  if (!claimed || typeof claimed !== "object") return true;
  const task = claimed as { id?: unknown; chat?: unknown; message?: unknown };
  const id = String(task.id ?? "");
  const chat = String(task.chat ?? "");
  const message = String(task.message ?? "");
  startRun(chat, { optimistic: message, stage: "Ejecutando tarea programada" });
  let status: ScheduleRunStatus = "FAILED";
  let sendFailure: unknown;
  try {
    const reply = await invokeCommand("vertex_send", { id: chat, message, research: false, onEvent: openRunChannel(chat) });
    status = runnerOutcome(reply?.verification);
  } catch (error) {
    sendFailure = error;
  }
  try {
    await invokeCommand("vertex_schedule", { action: "finish", id, request: { status } });
  } catch (error) {
    showError(error);
  }
  await finishRun(chat);
  await useChatStore.getState().refresh();
  if (sendFailure !== undefined) showError(sendFailure);
  return true;
}

/**
 * Starts the runner unless this is a chat window; returns its stop. A back-end without schedules
 * stops it for the page's life instead of putting the same refusal on the error line every tick.
 */
export function startScheduledRunner(): () => void {
  if (typeof window !== "undefined" && window.__KAVRO_CHAT__ !== undefined) return () => {};
  let stopped = false;
  let running = false;
  const stop = () => {
    stopped = true;
    clearInterval(timer);
  };
  const timer = setInterval(() => {
    if (stopped || running || useChatStore.getState().pending) return;
    running = true;
    void runScheduledTick()
      .then((available) => {
        if (!available) stop();
      })
      .finally(() => {
        running = false;
      });
  }, RUNNER_TICK_MS);
  return stop;
}
