// The scheduled-chat runner of the main window: every three seconds it claims a due task, sends
// its instruction as a chat message and reports the outcome. A claimed task is always finished.
import { errorText, invokeCommand } from "../bridge";
import { openRunChannel } from "../chat/runChannel";
import { finishRun, startRun, useChatStore } from "../stores/chat";
import { RUNNER_TICK_MS, runnerOutcome } from "./scheduleRules";

const showError = (error: unknown) => useChatStore.setState({ error: typeof error === "string" ? error : errorText(error) });

/** One tick: claim, send, finish. Failures go to the chat store's error line. */
export async function runScheduledTick(): Promise<void> {
  let claimed: unknown;
  try {
    claimed = await invokeCommand("vertex_schedule", { action: "claim", id: "", request: {} });
  } catch (error) {
    showError(error);
    return;
  }
  if (!claimed || typeof claimed !== "object") return;
  const task = claimed as { id?: unknown; chat?: unknown; message?: unknown };
  const id = String(task.id ?? "");
  const chat = String(task.chat ?? "");
  const message = String(task.message ?? "");
  startRun(chat, { optimistic: message, stage: "Ejecutando tarea programada" });
  let status = "FAILED";
  let sendFailure: unknown;
  try {
    const reply = await invokeCommand("vertex_send", { id: chat, message, research: false, onEvent: openRunChannel(chat) });
    status = runnerOutcome((reply as { verification?: unknown } | null)?.verification);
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
}

/** Starts the runner unless this is a chat window; returns its stop. */
export function startScheduledRunner(): () => void {
  if (typeof window !== "undefined" && window.__KAVRO_CHAT__ !== undefined) return () => {};
  let stopped = false;
  let running = false;
  const timer = setInterval(() => {
    if (stopped || running || useChatStore.getState().pending) return;
    running = true;
    void runScheduledTick().finally(() => {
      running = false;
    });
  }, RUNNER_TICK_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
