// Sending from the composer: a new turn, a steering note for a running one, or a wait in the
// queue while every turn place is taken.
import { errorText, invokeCommand } from "../bridge";
import {
  ensureChat,
  finishRun,
  patchRun,
  startRun,
  undeliveredSteering,
  useChatStore,
  useRunRegistry,
} from "../stores/chat";
import { openRunChannel } from "./runChannel";
import { allowFinalReveal } from "./revealMarks";

export const QUEUE_NOTICE = "En cola: ya hay varios chats trabajando. Empiezo en cuanto termine uno.";
export const CANCELLED_BEFORE_START = "Mensaje cancelado antes de empezar.";
export const QUEUE_RETRY_MS = 3000;

export type SendHooks = {
  /** Called when the send fails while its chat is still shown: the text goes back to the composer. */
  restoreDraft?: (text: string) => void;
  wait?: (ms: number) => Promise<void>;
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const failureText = (error: unknown) => (typeof error === "string" ? error : errorText(error));

function rememberUndelivered(chat: string, text: string): void {
  undeliveredSteering.set(chat, [...(undeliveredSteering.get(chat) ?? []), text]);
}

export async function sendMessage(text: string, chat?: string, hooks: SendHooks = {}): Promise<void> {
  if (useChatStore.getState().pending || !text.trim()) return;
  const wait = hooks.wait ?? sleep;
  const target = chat ?? (await ensureChat());
  if (!target) return;

  if (useRunRegistry.getState().runs[target]) {
    try {
      await invokeCommand("vertex_steer", { id: target, message: text });
      await useChatStore.getState().refresh();
    } catch {
      rememberUndelivered(target, text);
    }
    return;
  }

  startRun(target, { optimistic: text });
  allowFinalReveal(target);
  if (useChatStore.getState().data?.selected === target) useChatStore.setState({ error: "" });
  let returned: string[] = [];
  try {
    for (;;) {
      try {
        const sending = invokeCommand<{ undelivered_steering?: unknown } | null>("vertex_send", {
          id: target,
          message: text,
          dictation: null,
          onEvent: openRunChannel(target),
          research: false,
        });
        void useChatStore.getState().refresh();
        const result = await sending;
        const steering = result?.undelivered_steering;
        returned = Array.isArray(steering) ? steering.filter((s): s is string => typeof s === "string") : [];
        break;
      } catch (error) {
        const failure = failureText(error);
        if (useRunRegistry.getState().runs[target]?.stopped) throw failure;
        if (failure.includes("en este chat") || failure.includes("misión activa de este chat")) {
          await invokeCommand("vertex_steer", { id: target, message: text });
          break;
        }
        if (!["chats trabajando", "operación activa", "Otra misión"].some((mark) => failure.includes(mark))) throw failure;
        patchRun(target, { stage: QUEUE_NOTICE });
        await wait(QUEUE_RETRY_MS);
        if (useRunRegistry.getState().runs[target]?.stopped) throw errorText(new Error(CANCELLED_BEFORE_START));
      }
    }
  } catch (error) {
    if (useChatStore.getState().data?.selected === target) {
      useChatStore.setState({ error: failureText(error) });
      hooks.restoreDraft?.(text);
    }
  } finally {
    await finishRun(target);
    const followUp = [...returned, ...(undeliveredSteering.get(target) ?? [])];
    undeliveredSteering.delete(target);
    if (followUp.length > 0) void sendMessage(followUp.join("\n\n"), target, hooks);
  }
}

/** "Detener": marks the run stopped and asks the back-end to cancel, without waiting. */
export function stopChat(chat: string | undefined): void {
  if (!chat) return;
  patchRun(chat, { stopped: true });
  for (const command of ["vertex_cancel", "agent_stop", "intake_cancel"]) {
    invokeCommand(command, { id: chat }).catch(() => undefined);
  }
}
