// The events of a running turn, as the back-end reports them on the turn's channel.
import { createChannel, type ChannelReference } from "../bridge";
import type { TurnEvent } from "../contract/backend";
import { appendStreamText, patchRun, revealMemory, setStreamText, type ProcessLine } from "../stores/chat";
import { appendDocument, setDocument, useResourceTabs } from "../sidePanel/resourceTabs";

type AnyKey<T> = T extends unknown ? keyof T : never;
type ValueAt<T, K extends PropertyKey> = T extends unknown ? (K extends keyof T ? T[K] : never) : never;
/** A turn's message read key by key: every key some message has, each possibly absent. */
export type TurnEventFields = { [K in AnyKey<TurnEvent>]?: ValueAt<TurnEvent, K> };
/** The stage of the message that says a reply's voice is ready. */
const VOICE_REPLY_READY = "voice_reply_ready" satisfies Extract<TurnEvent, { message_index: number }>["stage"];
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const record = (value: unknown): Record<string, unknown> | undefined =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

/** A document event's object when it names its document. */
function documentEvent(value: unknown): (Record<string, unknown> & { id: string }) | undefined {
  const fields = record(value);
  return fields && typeof fields.id === "string" && fields.id !== "" ? (fields as Record<string, unknown> & { id: string }) : undefined;
}

function handleDocumentEvents(chat: string, message: TurnEventFields): void {
  const tabs = useResourceTabs.getState();
  const start = documentEvent(message.document_start);
  if (start) {
    const title = text(start.title) ?? "";
    setDocument(start.id, "");
    patchRun(chat, { document: { id: start.id, title, writing: true } });
    tabs.put({ id: `document-${start.id}`, chat, title, kind: "file", liveDocument: start.id });
  }
  const delta = documentEvent(message.document_delta);
  if (delta && typeof delta.text === "string") appendDocument(delta.id, delta.text);
  const reset = documentEvent(message.document_reset);
  if (reset) setDocument(reset.id, "");
  const failed = documentEvent(message.document_failed);
  if (failed) {
    tabs.close(`document-${failed.id}`);
    patchRun(chat, { document: undefined });
  }
  const done = documentEvent(message.document_done);
  if (done) {
    const title = text(done.title) ?? "";
    const full = text(done.text) ?? "";
    setDocument(done.id, full);
    patchRun(chat, { document: { id: done.id, title, writing: false } });
    tabs.update(`document-${done.id}`, {
      title,
      preview: { title, kind: "markdown", text: full, sha256: text(done.sha256) },
    });
  }
}

export function handleTurnEvent(chat: string, event: unknown, onVoiceReply?: (index: number) => void): void {
  if (!event || typeof event !== "object" || Array.isArray(event)) return;
  const message = event as TurnEventFields;
  const stage = text(message.stage);
  if (stage === VOICE_REPLY_READY && typeof message.message_index === "number") {
    onVoiceReply?.(message.message_index);
    return;
  }
  if (Array.isArray(message.plan)) patchRun(chat, { plan: message.plan });
  if (typeof message.usage === "number") patchRun(chat, { tokens: message.usage });
  if (message.media && typeof message.media === "object") patchRun(chat, (run) => ({ media: [...run.media, message.media] }));
  if (message.stream_reset === true) {
    revealMemory(chat).text = "";
    setStreamText(chat, () => "");
  }
  const replacement = text(message.stream_replace);
  if (replacement !== undefined) setStreamText(chat, () => replacement);
  handleDocumentEvents(chat, message);
  if (stage !== undefined) {
    const kind = typeof message.kind === "string" ? message.kind : undefined;
    if (kind === "status") {
      patchRun(chat, { stage });
    } else {
      const line: ProcessLine = {
        text: stage,
        kind,
        timestamp: typeof message.timestamp === "number" ? message.timestamp : Date.now(),
        operation: text(message.operation_id),
        status: typeof message.operation_status === "string" ? message.operation_status : undefined,
      };
      patchRun(chat, (run) => {
        const last = run.processEvents[run.processEvents.length - 1];
        const processEvents = last && last.text === line.text ? run.processEvents : [...run.processEvents, line];
        return kind === "narration" || kind === "step" ? { processEvents } : { processEvents, stage };
      });
    }
  }
  const piece = text(message.text);
  if (piece !== undefined) appendStreamText(chat, piece);
}

export function openRunChannel(chat: string, onVoiceReply?: (index: number) => void): ChannelReference | null {
  return createChannel((event) => handleTurnEvent(chat, event, onVoiceReply));
}
