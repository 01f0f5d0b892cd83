// Sending from the composer: a new turn, a steering note for a running one, or a wait in the
// queue while every turn place is taken.
import { invokeCommand, type CallChannel } from "../bridge";
import { failureText } from "../failure";
import {
  allowFinalReveal,
  endRun,
  ensureChat,
  finishRun,
  keepUndeliveredSteering,
  markFinalRevealed,
  patchRun,
  runStart,
  startRun,
  takeUndeliveredSteering,
  useChatStore,
  useRunRegistry,
  type ChatMessage,
} from "../stores/chat";
import { chatRow } from "../stores/chatRows";
import { loadChatData } from "../stores/chatData";
import { useWorkspaceStore } from "../stores/workspace";
import { openRunChannel } from "./runChannel";
import { requestFollow } from "./followBottom";
import { failedAnswer } from "./versions";
import { keptStoppedWords } from "./StoppedMark";

export const QUEUE_NOTICE = "En cola: ya hay varios chats trabajando. Empiezo en cuanto termine uno.";
export const CANCELLED_BEFORE_START = "Mensaje cancelado antes de empezar.";
export const QUEUE_RETRY_MS = 3000;

export type SendHooks = {
  /** Called when the send fails while its chat is still shown: the text goes back to the composer. */
  restoreDraft?: (text: string) => void;
  /** Empties the composer once the message is on its way. */
  clearDraft?: () => void;
  wait?: (ms: number) => Promise<void>;
  /** A dictated message's one-use receipt: such a message is always sent, never steered. */
  dictation?: string;
  /** Called with the reply's message index when a dictated message's spoken reply can begin. */
  onVoiceReply?: (index: number) => void;
  /** The message sent is a new version of a turn of the chat, not a new turn. */
  replace?: TurnReplacement;
};

/**
 * A new version of the turn that starts at the person's message `edit` (stored at `previous`):
 * the message and everything after it are set aside, the new message keeps the files `keep`, and
 * the turn researches as the old one did.
 */
export type TurnReplacement = { edit: number; previous: number | null; keep: string[]; research: boolean };

/** Why a turn cannot be edited or regenerated while one runs in its chat. */
export const STOP_TO_CHANGE = "Detén la respuesta en curso para editar o regenerar";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Whether a message sent now is refused: a procedure that holds the window's chat takes none
 * (a turn under way takes one as a steering note). The composer shows its send dimmed meanwhile.
 */
export const sendRefused = (state: { pending: boolean }): boolean => state.pending;

export async function sendMessage(text: string, chat?: string, hooks: SendHooks = {}): Promise<void> {
  if (sendRefused(useChatStore.getState()) || !text.trim()) return;
  const wait = hooks.wait ?? sleep;
  let target = chat;
  if (target === undefined) {
    try {
      target = await ensureChat();
    } catch (error) {
      // The chat could not be made: the text stays in the composer and the reason shows.
      useChatStore.setState({ error: failureText(error) });
      return;
    }
  }
  if (!target) return;

  const replace = hooks.replace;
  if (useRunRegistry.getState().runs[target] && hooks.dictation === undefined) {
    // A version of a turn is never a steering note: it waits until the turn under way is stopped.
    if (replace) {
      showErrorOf(target, STOP_TO_CHANGE);
      hooks.restoreDraft?.(text);
      return;
    }
    hooks.clearDraft?.();
    try {
      await invokeCommand("vertex_steer", { id: target, message: text });
      await useChatStore.getState().refresh();
    } catch {
      keepUndeliveredSteering(target, text);
    }
    return;
  }

  startRun(target, { optimistic: text, ...(replace ? { requestStart: replace.edit, replaces: true } : {}) });
  requestFollow(target);
  hooks.clearDraft?.();
  allowFinalReveal(target);
  if (useChatStore.getState().data?.selected === target) useChatStore.setState({ error: "" });
  let returned: string[] = [];
  let failure: string | undefined;
  let stopped = false;
  try {
    for (;;) {
      try {
        const sending = invokeCommand("vertex_send", {
          id: target,
          message: text,
          dictation: hooks.dictation ?? null,
          onEvent: openRunChannel(target, hooks.dictation !== undefined ? hooks.onVoiceReply : undefined),
          research: replace?.research ?? false,
          // The turn's messages come with the store's read at its end: the answer names the notes not taken alone.
          record: false,
          ...(replace ? { edit: replace.edit, previous: replace.previous, keep: replace.keep } : {}),
        });
        // The turn's start, once saved, comes back as a change to the store, read then: the chat's
        // new name and message. A read here would come before it, for nothing.
        const result = await sending;
        const steering = result?.undelivered_steering;
        returned = Array.isArray(steering) ? steering.filter((s): s is string => typeof s === "string") : [];
        break;
      } catch (error) {
        const failure = failureText(error);
        if (useRunRegistry.getState().runs[target]?.stopped) throw failure;
        if (!replace && (failure.includes("en este chat") || failure.includes("misión activa de este chat"))) {
          await invokeCommand("vertex_steer", { id: target, message: text });
          break;
        }
        if (!["chats trabajando", "operación activa", "Otra misión"].some((mark) => failure.includes(mark))) throw failure;
        patchRun(target, { stage: QUEUE_NOTICE });
        await wait(QUEUE_RETRY_MS);
        if (useRunRegistry.getState().runs[target]?.stopped) throw failureText(new Error(CANCELLED_BEFORE_START));
      }
    }
  } catch (error) {
    failure = useChatStore.getState().data?.selected === target ? failureText(error) : undefined;
    stopped = useRunRegistry.getState().runs[target]?.stopped === true;
    // A version refused leaves the chat's last answer where it was: it is not typed out again.
    if (replace) markFinalRevealed(target);
  } finally {
    const start = runStart(target)?.requestStart ?? 0;
    await finishRun(target);
    // A stop that kept the words streamed shows them as the answer, marked as stopped: no failure
    // line beside them, and the composer stays as the send left it.
    if (failure !== undefined && !(stopped && turnKept(target, start, text, keptStoppedWords))) {
      if (shownChat() === target) useChatStore.setState({ error: failure });
      // A turn that failed once started is kept with its failed answer, which "Reintentar" sends
      // again: the text comes back only when nothing of the turn was kept.
      if (shownChat() === target && !turnKept(target, start, text, failedAnswer)) hooks.restoreDraft?.(text);
    }
    await loadChatData(target).catch(() => undefined);
    // The follow-up leaves the composer alone: the person may be typing the next message.
    const followUp = [...returned, ...takeUndeliveredSteering(target)];
    if (followUp.length > 0) void sendMessage(followUp.join("\n\n"), target, { restoreDraft: hooks.restoreDraft, wait: hooks.wait });
  }
}

/** Whether `chat` keeps the turn sent with `text` from message `start` on, its last message one that `ends`. */
function turnKept(chat: string, start: number, text: string, ends: (last: ChatMessage) => boolean): boolean {
  const messages = useChatStore.getState().data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
  const last = messages[messages.length - 1];
  return messages.length > start + 1 && messages[start]?.role === "user" && messages[start]?.content === text && !!last && ends(last);
}

const shownChat = () => useChatStore.getState().data?.selected;

/** Shows `error` on the error line while `chat` is the chat shown; another chat's line stays as it is. */
function showErrorOf(chat: string, error: string): void {
  if (shownChat() === chat) useChatStore.setState({ error });
}

/**
 * A turn that continues from the chat's messages: an answer to a question, or a resume. `call`
 * makes the command's call with the run's channel. The run is `chat`'s wherever the person goes
 * meanwhile: what it tells shows only while that chat is shown.
 */
async function continueTurn(
  chat: string,
  requestStart: number,
  call: (onEvent: CallChannel) => Promise<unknown>,
  started?: number,
): Promise<void> {
  startRun(chat, { requestStart, started });
  requestFollow(chat);
  allowFinalReveal(chat);
  showErrorOf(chat, "");
  try {
    await call(openRunChannel(chat));
  } catch (error) {
    showErrorOf(chat, failureText(error));
  } finally {
    await finishRun(chat);
    await loadChatData(chat).catch(() => undefined);
  }
}

/** Answers the assistant's question held by message `index` of the shown chat. */
export async function answerQuestion(index: number, answer: string): Promise<void> {
  const chat = shownChat();
  if (!chat) return;
  await continueTurn(chat, index, (onEvent) => invokeCommand("vertex_answer", { id: chat, index, answer, onEvent, record: false }));
}

/** Continues `chat`'s turn once its approvals were decided, whichever chat is shown by then. */
export async function resumeTurn(chat: string): Promise<void> {
  const data = useChatStore.getState().data;
  const conversation = data?.conversations?.find((candidate) => candidate.id === chat);
  // Its row's count: the chat may be held without its messages when another is shown.
  const count = conversation ? chatRow(data, conversation).count : 0;
  // The resumed turn is the run that proposed the operations just decided: it keeps that run's
  // start, so the outputs those operations wrote count as the run's own and open when it ends.
  await continueTurn(chat, Math.max(0, count - 1), (onEvent) => invokeCommand("vertex_resume", { id: chat, onEvent, record: false }), runStart(chat)?.started);
}

export const TRANSCRIBING = "Transcribiendo el dictado…";
export const DICTATION_NEEDS_CHAT = "Selecciona una conversación antes de grabar.";
const SLICE = 32768;

/** Base64 of raw bytes, built from slices so that no call takes too many arguments. */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE) {
    parts.push(String.fromCharCode(...bytes.subarray(start, start + SLICE)));
  }
  return btoa(parts.join(""));
}

export type DictationHooks = SendHooks & { setBusy: (busy: boolean) => void; setDraft: (text: string) => void };

/** Transcribes a recording and sends its text with the receipt, if its chat is still shown. */
export async function sendDictation(chat: string | undefined, bytes: Uint8Array, hooks: DictationHooks): Promise<void> {
  if (!chat || chat !== shownChat()) throw new Error(DICTATION_NEEDS_CHAT);
  hooks.setBusy(true);
  startRun(chat, { stage: TRANSCRIBING });
  try {
    const answer = await invokeCommand("vertex_dictate", { id: chat, audio: bytesToBase64(bytes) });
    endRun(chat);
    if (chat !== shownChat()) return;
    const text = typeof answer?.text === "string" ? answer.text : "";
    const receipt = typeof answer?.receipt === "string" ? answer.receipt : undefined;
    hooks.setDraft(text);
    await sendMessage(text, chat, { ...hooks, dictation: receipt });
  } finally {
    hooks.setBusy(false);
    endRun(chat);
  }
}

/**
 * "Detener": marks the run stopped and asks the back-end to cancel, without waiting. The agent's
 * stop also withdraws the operations that wait for the person: the chat's side data is read again
 * once it has, so that their cards go at once rather than at the next poll.
 */
export function stopChat(chat: string | undefined): void {
  if (!chat) return;
  patchRun(chat, { stopped: true });
  const ignore = () => undefined;
  invokeCommand("vertex_cancel", { id: chat }).catch(ignore);
  invokeCommand("agent_stop", { id: chat })
    .then(() => loadChatData(chat))
    .catch(ignore);
  invokeCommand("intake_cancel", { id: chat }).catch(ignore);
}

/** The chat view listens for drafts only while it is shown: it is shown first, then handed the text. */
export const DRAFT_DELAY_MS = 50;

/** Carries a text from any screen into the chat view's composer. */
export function handDraft(text: string): void {
  useWorkspaceStore.getState().update({ view: "chat" });
  setTimeout(() => window.dispatchEvent(new CustomEvent("kavro-draft", { detail: text })), DRAFT_DELAY_MS);
}
