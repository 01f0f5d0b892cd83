// What the chat view's buttons do around their change: the busy state meanwhile and the chat's
// data afterwards, the error shown when it fails, and opening a result or a source of the chat.
import { useState } from "react";
import { flushSync } from "react-dom";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import { useChatStore, type Snapshot } from "../stores/chat";
import { loadChatData, useChatSideData } from "../stores/chatData";
import type { SourceEntry } from "../activity/sources";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { list } from "../lists";
import { openResult } from "./openResult";
import { analyseReference, type AgentOperation } from "./agentControls";
import { asImageRecord } from "./ChatFiles";

export type RunAction = (work: () => Promise<unknown>) => Promise<void>;
export type RunStored = (work: () => Promise<Snapshot>) => Promise<void>;

export const setError = (error: unknown) => useChatStore.setState({ error: failureText(error) });

/** Every button that changes something: busy meanwhile, then the chat and its side data again. */
export function useRunAction(): [boolean, RunAction, (busy: boolean) => void, RunStored] {
  const [busy, setBusy] = useState(false);
  // A change whose answer is the whole conversation and touches nothing else (a rating): the answer
  // and the freed buttons are drawn together, so a button never shows its new state while it still
  // refuses the next press.
  const runStored: RunStored = async (work) => {
    setBusy(true);
    try {
      const snapshot = await work();
      flushSync(() => {
        useChatStore.getState().keep(snapshot);
        setBusy(false);
      });
    } catch (error) {
      setError(error);
      setBusy(false);
    }
  };
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      await useChatStore.getState().refresh();
      await loadChatData();
      useChatStore.setState({ error: "" });
    } catch (error) {
      setError(error);
    } finally {
      setBusy(false);
    }
  };
  return [busy, run, setBusy, runStored];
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
