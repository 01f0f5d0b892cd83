// The events of a running turn, as the back-end reports them on the turn's channel.
import { createChannel, type ChannelReference } from "../bridge";
import { patchRun, revealMemory, setStreamText, type ProcessLine } from "../stores/chat";

type TurnEvent = Record<string, unknown>;
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

export function handleTurnEvent(chat: string, event: unknown, onVoiceReply?: (index: number) => void): void {
  if (!event || typeof event !== "object" || Array.isArray(event)) return;
  const message = event as TurnEvent;
  const stage = text(message.stage);
  if (stage === "voice_reply_ready" && typeof message.message_index === "number") {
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
  if (stage !== undefined) {
    const kind = text(message.kind);
    if (kind === "status") {
      patchRun(chat, { stage });
    } else {
      const line: ProcessLine = {
        text: stage,
        kind,
        timestamp: typeof message.timestamp === "number" ? message.timestamp : Date.now(),
        operation: text(message.operation_id),
        status: text(message.operation_status),
      };
      patchRun(chat, (run) => {
        const last = run.processEvents[run.processEvents.length - 1];
        const processEvents = last && last.text === line.text ? run.processEvents : [...run.processEvents, line];
        return kind === "narration" || kind === "step" ? { processEvents } : { processEvents, stage };
      });
    }
  }
  const piece = text(message.text);
  if (piece !== undefined) setStreamText(chat, (current) => current + piece);
}

export function openRunChannel(chat: string, onVoiceReply?: (index: number) => void): ChannelReference | null {
  return createChannel((event) => handleTurnEvent(chat, event, onVoiceReply));
}
