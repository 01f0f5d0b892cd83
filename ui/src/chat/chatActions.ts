// What the chat view's buttons do around their change: the busy state meanwhile and the chat's
// data afterwards, the error shown when it fails, and opening a result or a source of the chat.
import { useRef, useState } from "react";
import { flushSync } from "react-dom";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import { useChatStore, type StoreRead } from "../stores/chat";
import { loadChatData, useChatSideData } from "../stores/chatData";
import type { SourceEntry } from "../activity/sources";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { list } from "../lists";
import { openResult } from "./openResult";
import { analyseReference, type AgentOperation } from "./agentControls";
import { asImageRecord } from "./ChatFiles";

export type RunAction = (work: () => Promise<unknown>) => Promise<void>;
export type RunStored = (work: () => Promise<StoreRead>) => Promise<void>;

export const setError = (error: unknown) => useChatStore.setState({ error: failureText(error) });

/**
 * Every button that changes something: busy meanwhile, then the chat and its side data again. The
 * view is busy while a change started in the chat it shows is under way (`chat`): a change started
 * in another chat, which goes on after the person has left it, leaves this chat's controls free.
 */
export function useRunAction(chat: string | undefined): [boolean, RunAction, (busy: boolean) => void, RunStored] {
  // How many changes are under way, by the chat that was shown as each started.
  const [underWay, setUnderWay] = useState<Record<string, number>>({});
  const shown = useRef(chat ?? "");
  shown.current = chat ?? "";
  /** Counts a change of the shown chat as under way; answers its end. */
  const begin = () => {
    const at = shown.current;
    setUnderWay((counts) => ({ ...counts, [at]: (counts[at] ?? 0) + 1 }));
    return () =>
      setUnderWay((counts) => {
        const { [at]: count = 1, ...others } = counts;
        return count > 1 ? { ...others, [at]: count - 1 } : others;
      });
  };
  const held = useRef<(() => void) | null>(null);
  const setBusy = (busy: boolean) => {
    if (busy && !held.current) held.current = begin();
    else if (!busy && held.current) {
      held.current();
      held.current = null;
    }
  };
  // A change whose answer is the whole conversation and touches nothing else (a rating): the answer
  // and the freed buttons are drawn together, so a button never shows its new state while it still
  // refuses the next press.
  const runStored: RunStored = async (work) => {
    const end = begin();
    try {
      const read = await work();
      flushSync(() => {
        useChatStore.getState().keep(read);
        end();
      });
    } catch (error) {
      setError(error);
      end();
    }
  };
  const run = async (work: () => Promise<unknown>) => {
    const end = begin();
    try {
      await work();
      await useChatStore.getState().refresh();
      await loadChatData();
      useChatStore.setState({ error: "" });
    } catch (error) {
      setError(error);
    } finally {
      end();
    }
  };
  return [(underWay[chat ?? ""] ?? 0) > 0, run, setBusy, runStored];
}

/** Opens a result of the shown chat, with the operations and folder its side data holds. */
export function openChatResult(chat: string | undefined, target: { href?: string; operation?: string }): void {
  const agent = useChatSideData.getState().agent;
  void openResult(chat, target, list<AgentOperation>(agent?.operations), agent?.root);
}

/** A source of the rail: a page in the browser tab, an image in the editor tab, a file analysed. */
export async function openSource(chat: string | undefined, source: SourceEntry): Promise<void> {
  if (!chat) return;
  if (source.url) {
    openChatResult(chat, { href: source.url });
    return;
  }
  if (!source.attachment) return;
  if ((source.mime ?? "").startsWith("image/")) {
    const image = asImageRecord(await invokeCommand("intake_image_preview", { id: chat, attachment: source.attachment }));
    useResourceTabs.getState().put({ id: `image-${chat}-${source.attachment}`, chat, title: source.title, kind: "image", image });
    return;
  }
  await analyseReference(chat, source.attachment);
}
