// Consecutive assistant messages drawn as one: the later one's text, both runs' operations and
// sources, and the earlier text kept as progress.
import type { ChatMessage } from "../stores/chat";

export type MergedMessage = { index: number; message: ChatMessage };

type Identified = { id?: unknown };
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function unionById(earlier: unknown, later: unknown): unknown[] {
  const out: unknown[] = [];
  const at = new Map<unknown, number>();
  for (const item of [...list(earlier), ...list(later)]) {
    const id = item && typeof item === "object" ? (item as Identified).id : undefined;
    if (id !== undefined && at.has(id)) {
      out[at.get(id)!] = item;
      continue;
    }
    if (id !== undefined) at.set(id, out.length);
    out.push(item);
  }
  return out;
}

// Each merged message by its later message, with the earlier one it was merged with: the same
// pair gives the same object, so that a message drawn from it is not drawn again.
const mergedPairs = new WeakMap<ChatMessage, { earlier: ChatMessage; message: ChatMessage }>();

function mergePair(earlier: ChatMessage, message: ChatMessage): ChatMessage {
  const held = mergedPairs.get(message);
  if (held && held.earlier === earlier) return held.message;
  const earlierText = typeof earlier.content === "string" && earlier.content ? [earlier.content] : [];
  const merged = {
    ...message,
    operations: unionById(earlier.operations, message.operations),
    grounding: [...list(earlier.grounding), ...list(message.grounding)],
    public_progress: [...list(earlier.public_progress), ...earlierText, ...list(message.public_progress)],
  };
  mergedPairs.set(message, { earlier, message: merged });
  return merged;
}

export function mergeAssistantMessages(messages: ChatMessage[]): MergedMessage[] {
  const merged: MergedMessage[] = [];
  messages.forEach((message, index) => {
    const last = merged[merged.length - 1];
    if (message.role === "assistant" && last && last.message.role === "assistant") {
      merged[merged.length - 1] = { index, message: mergePair(last.message, message) };
      return;
    }
    merged.push({ index, message });
  });
  return merged;
}
